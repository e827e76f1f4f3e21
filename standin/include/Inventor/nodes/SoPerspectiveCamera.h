/*
 * Describes a view that widens with distance: at distance 5 the default angle spans 2 * 5 * tan(pi
 * / 8), about 4.14 units of height.
 */
#pragma once

#include <Inventor/nodes/SoCamera.h>

class INVENTOR_API SoPerspectiveCamera : public SoCamera {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoPerspectiveCamera();

    SoSFFloat heightAngle; // full vertical angle in radians, default pi / 4

    // Pure in SoCamera, so this override makes the class instantiable.
    SbViewVolume getViewVolume(float useAspectRatio = 0.0f) const override;

protected:
    ~SoPerspectiveCamera() override;
    static const SoFieldData** getFieldDataPtr();

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
