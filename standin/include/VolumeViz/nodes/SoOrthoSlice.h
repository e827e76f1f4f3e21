#pragma once

#include <Inventor/fields/SoSFEnum.h>
#include <Inventor/fields/SoSFUInt32.h>
#include <Inventor/nodes/SoShape.h>

// An axis-aligned slice through the current volume data, at a voxel layer. Rendering
// records a SliceDraw on the render action (see SoGLRenderAction).
class INVENTOR_API SoOrthoSlice : public SoShape {
public:
    enum Axis { X = 0, Y = 1, Z = 2 };
    enum Interpolation { NEAREST = 0, LINEAR = 1 };

    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoOrthoSlice();

    SoSFUInt32 sliceNumber; // default 0
    SoSFEnum axis;          // default Z
    SoSFEnum interpolation; // default LINEAR

    void GLRender(SoGLRenderAction* action) override;

protected:
    ~SoOrthoSlice() override;
    static const SoFieldData** getFieldDataPtr();
    // The slice's rectangle inside the current volume's box.
    void computeBBox(SoAction* action, SbBox3f& box, SbVec3f& center) override;

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
