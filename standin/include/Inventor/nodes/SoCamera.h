#pragma once

#include <Inventor/SbViewVolume.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/fields/SoSFRotation.h>
#include <Inventor/fields/SoSFVec3f.h>
#include <Inventor/nodes/SoNode.h>

// The base of the cameras (registered as an abstract type "Camera"). A camera sets the
// current view volume for every action; it is placed in world space by its own fields
// alone (transformations above it do not move it).
class INVENTOR_API SoCamera : public SoNode {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoSFVec3f position;       // default (0, 0, 1)
    SoSFRotation orientation; // default identity: looking down -z with +y up
    SoSFFloat aspectRatio;    // width / height, default 1
    SoSFFloat nearDistance;   // default 1
    SoSFFloat farDistance;    // default 10
    SoSFFloat focalDistance;  // default 5

    // Turns the camera to look at the point, keeping +y up where it can.
    void pointAt(const SbVec3f& targetPoint);
    // useAspectRatio > 0 replaces the aspectRatio field.
    virtual SbViewVolume getViewVolume(float useAspectRatio = 0.0f) const = 0;

    void doAction(SoAction* action) override;

protected:
    SoCamera();
    ~SoCamera() override;
    static const SoFieldData** getFieldDataPtr();

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
