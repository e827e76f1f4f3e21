#pragma once

#include <Inventor/fields/SoSFEnum.h>
#include <Inventor/fields/SoSFPlane.h>
#include <Inventor/nodes/SoShape.h>

// A slice through the current volume data along any plane (object coordinates).
// Rendering records a SliceDraw on the render action.
class INVENTOR_API SoObliqueSlice : public SoShape {
public:
    enum Interpolation { NEAREST = 0, LINEAR = 1 };

    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoObliqueSlice();

    SoSFPlane plane;        // default normal (0, 0, 1) through the origin
    SoSFEnum interpolation; // default LINEAR

    void GLRender(SoGLRenderAction* action) override;

protected:
    ~SoObliqueSlice() override;
    static const SoFieldData** getFieldDataPtr();
    // The current volume's box.
    void computeBBox(SoAction* action, SbBox3f& box, SbVec3f& center) override;

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
