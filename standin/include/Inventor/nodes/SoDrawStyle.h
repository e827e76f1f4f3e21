/*
 * Carries one style value into the traversal state, where shapes visited later find it;
 * SoShape::shouldGLRender answers false while that value is INVISIBLE.
 */
#pragma once

#include <Inventor/fields/SoSFEnum.h>
#include <Inventor/nodes/SoNode.h>

// Sets the current draw style; INVISIBLE keeps shapes from rendering.
class INVENTOR_API SoDrawStyle : public SoNode {
public:
    enum Style { FILLED = 0, LINES = 1, POINTS = 2, INVISIBLE = 3 };

    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoDrawStyle();

    SoSFEnum style; // default FILLED

    // Serves render and bounding-box traversal too, because SoNode's GLRender and getBoundingBox
    // default to doAction.
    void doAction(SoAction* action) override;

protected:
    ~SoDrawStyle() override;
    static const SoFieldData** getFieldDataPtr();

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
