#pragma once

#include <Inventor/SbMatrix.h>
#include <Inventor/fields/SoSFRotation.h>
#include <Inventor/fields/SoSFVec3f.h>
#include <Inventor/nodes/SoNode.h>

// Scales and rotates about center, then translates; the product is multiplied onto the
// current model matrix.
class INVENTOR_API SoTransform : public SoNode {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoTransform();

    SoSFVec3f translation; // default (0, 0, 0)
    SoSFRotation rotation; // default identity
    SoSFVec3f scaleFactor; // default (1, 1, 1)
    SoSFVec3f center;      // default (0, 0, 0)

    SbMatrix getMatrix() const;
    void doAction(SoAction* action) override;

protected:
    ~SoTransform() override;
    static const SoFieldData** getFieldDataPtr();

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
