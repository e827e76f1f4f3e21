#pragma once

#include <Inventor/fields/SoSFBox3s.h>
#include <Inventor/fields/SoSFUInt32.h>
#include <Inventor/nodes/SoNode.h>

// A region of interest of the current volume, in voxel indices inclusive at both ends.
// During traversal it becomes the current region (SoROIElement).
class INVENTOR_API SoROI : public SoNode {
public:
    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;
    const SoFieldData* getFieldData() const override;

    SoROI();

    SoSFBox3s box;       // default (0, 0, 0) to (0, 0, 0)
    SoSFBox3s subVolume; // default (0, 0, 0) to (0, 0, 0)
    SoSFUInt32 flags;    // default 0

    void doAction(SoAction* action) override;

protected:
    ~SoROI() override;
    static const SoFieldData** getFieldDataPtr();

private:
    static SoType s_classTypeId;
    static const SoFieldData* s_fieldData;
};
