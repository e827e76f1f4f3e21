#pragma once

#include <Inventor/nodes/SoGroup.h>

// A group that restores the model matrix after its children, and nothing else.
class INVENTOR_API SoTransformSeparator : public SoGroup {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoTransformSeparator();

    void doAction(SoAction* action) override;

protected:
    ~SoTransformSeparator() override;
    static const SoFieldData** getFieldDataPtr();

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
