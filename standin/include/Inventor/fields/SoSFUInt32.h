/*
 * Stores one unsigned 32-bit integer; an SoSFInt32 cannot be its master.
 */
#pragma once

#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFUInt32 : public SoSFieldValue<uint32_t> {
    STANDIN_SFIELD_HEADER(SoSFUInt32, uint32_t);
};
