#pragma once

#include <Inventor/fields/SoSFInt32.h>
#include <Inventor/nodes/SoGroup.h>

#define SO_SWITCH_NONE (-1)
#define SO_SWITCH_INHERIT (-2)
#define SO_SWITCH_ALL (-3)

// A group that traverses one chosen child: whichChild i >= 0 picks child i, -3 (all)
// traverses every child, and -1 (none), -2 (inherit, not supported here) and indices
// outside the list traverse nothing. Writing covers every child; searching follows the
// choice unless the search action searches all.
class INVENTOR_API SoSwitch : public SoGroup {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoSwitch();
    explicit SoSwitch(int numChildrenHint);

    SoSFInt32 whichChild; // default -1

    void doAction(SoAction* action) override;
    void search(SoSearchAction* action) override;

protected:
    ~SoSwitch() override;
    static const SoFieldData** getFieldDataPtr();

private:
    void traverseChosen(SoAction* action);
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
