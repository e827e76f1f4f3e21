#pragma once

#include <Inventor/SbBox3f.h>
#include <Inventor/nodes/SoNode.h>

// The base of drawable nodes (registered as an abstract type "Shape").
class INVENTOR_API SoShape : public SoNode {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    // Whether a render traversal should draw the shape now: false while the current draw
    // style is INVISIBLE, true otherwise.
    virtual bool shouldGLRender(SoGLRenderAction* action, bool isPointsOrLines = false);

    // Extends the action's box by computeBBox's box in the current model space.
    void getBoundingBox(SoGetBoundingBoxAction* action) override;

protected:
    SoShape();
    ~SoShape() override;
    static const SoFieldData** getFieldDataPtr();
    // The shape's box in its own coordinates; the default leaves it empty.
    virtual void computeBBox(SoAction* action, SbBox3f& box, SbVec3f& center);

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
