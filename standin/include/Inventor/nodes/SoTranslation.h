/*
 * Shifts the nodes traversed after it by accumulating onto the model matrix: (1, 0, 0) followed by
 * (2, 0, 0) moves later shapes by (3, 0, 0), until an enclosing separator restores the matrix.
 */
#pragma once

#include <Inventor/fields/SoSFVec3f.h>
#include <Inventor/nodes/SoNode.h>

// Moves what follows: multiplies a translation onto the current model matrix.
class INVENTOR_API SoTranslation : public SoNode {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoTranslation();

    SoSFVec3f translation; // default (0, 0, 0)

    void doAction(SoAction* action) override;

protected:
    ~SoTranslation() override;
    static const SoFieldData** getFieldDataPtr();

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
