/*
 * Stores one rotation, which can also be set from an axis and an angle in radians.
 */
#pragma once

#include <Inventor/SbRotation.h>
#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFRotation : public SoSFieldValue<SbRotation> {
    STANDIN_SFIELD_HEADER(SoSFRotation, SbRotation);

public:
    void setValue(const SbVec3f& axis, float radians) { setValue(SbRotation(axis, radians)); }
};
