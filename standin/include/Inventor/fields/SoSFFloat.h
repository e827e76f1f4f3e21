/*
 * Stores one float; reading it first pulls from a connected master.
 */
#pragma once

#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFFloat : public SoSFieldValue<float> {
    STANDIN_SFIELD_HEADER(SoSFFloat, float);
};
