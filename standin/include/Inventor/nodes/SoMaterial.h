/*
 * Makes its two colours current for the nodes traversed after it; an enclosing SoSeparator ends
 * their effect when it pops the state.
 */
#pragma once

#include <Inventor/fields/SoSFColor.h>
#include <Inventor/nodes/SoNode.h>

// Sets the current diffuse and emissive colours (one colour each).
class INVENTOR_API SoMaterial : public SoNode {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoMaterial();

    SoSFColor diffuseColor;  // default (0.8, 0.8, 0.8)
    SoSFColor emissiveColor; // default (0, 0, 0)

    // Overriding this alone covers rendering as well, since SoNode::GLRender falls back to
    // doAction.
    void doAction(SoAction* action) override;

protected:
    ~SoMaterial() override;
    static const SoFieldData** getFieldDataPtr();

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
