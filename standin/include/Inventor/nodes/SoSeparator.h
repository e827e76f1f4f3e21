#pragma once

#include <Inventor/nodes/SoGroup.h>

// A group that keeps its children's effect on the traversal state to itself: it pushes
// the state before its children and pops it after them.
class INVENTOR_API SoSeparator : public SoGroup {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoSeparator();
    explicit SoSeparator(int numChildrenHint);

    void doAction(SoAction* action) override;

protected:
    ~SoSeparator() override;
    static const SoFieldData** getFieldDataPtr();

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
