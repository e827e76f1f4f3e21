/*
 * Stores one float vector; the three-number setter replaces all components in one change.
 */
#pragma once

#include <Inventor/SbVec3f.h>
#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFVec3f : public SoSFieldValue<SbVec3f> {
    STANDIN_SFIELD_HEADER(SoSFVec3f, SbVec3f);

public:
    void setValue(float x, float y, float z) { setValue(SbVec3f(x, y, z)); }
};
