/*
 * Stores one plane; assigning an SbPlane also marks the field as set.
 */
#pragma once

#include <Inventor/SbPlane.h>
#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFPlane : public SoSFieldValue<SbPlane> {
    STANDIN_SFIELD_HEADER(SoSFPlane, SbPlane);
};
