/*
 * Describes a view box of constant size at every distance: height 2 with aspect ratio 1.5 makes it
 * 3 wide.
 */
#pragma once

#include <Inventor/nodes/SoCamera.h>

class INVENTOR_API SoOrthographicCamera : public SoCamera {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoOrthographicCamera();

    SoSFFloat height; // height of the view box, default 2

    // An argument of 0 or less leaves the inherited aspectRatio field in force.
    SbViewVolume getViewVolume(float useAspectRatio = 0.0f) const override;

protected:
    ~SoOrthographicCamera() override;
    static const SoFieldData** getFieldDataPtr();

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
