/*
 * Stores one signed 32-bit integer; a connection needs a master of this same type.
 */
#pragma once

#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFInt32 : public SoSFieldValue<int32_t> {
    STANDIN_SFIELD_HEADER(SoSFInt32, int32_t);
};
