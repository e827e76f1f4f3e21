/*
 * Holds a region of interest and publishes it during traversal: doAction hands the node itself,
 * not its field values, to SoROIElement.
 */
#include <Inventor/actions/SoAction.h>
#include <VolumeViz/elements/SoROIElement.h>
#include <VolumeViz/nodes/SoROI.h>

#include "../../Inventor/StandinSupport.h"

#include <mutex>

SoType SoROI::s_classTypeId;
const SoFieldData* SoROI::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoROI::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId =
            standin::registerNodeType(SoNode::getClassTypeId(), "ROI", &standin::createNode<SoROI>);
}

SoType SoROI::getClassTypeId() {
    return s_classTypeId;
}

SoType SoROI::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoROI::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoROI::getFieldData() const {
    return s_fieldData;
}

SoROI::SoROI() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoNode::getFieldDataPtr(),
                         {{"box", &box}, {"subVolume", &subVolume}, {"flags", &flags}});
    // As setValue clears the default flag, setDefault(true) has to follow it.
    box.setValue(SbBox3s(0, 0, 0, 0, 0, 0));
    box.setDefault(true);
    subVolume.setValue(SbBox3s(0, 0, 0, 0, 0, 0));
    subVolume.setDefault(true);
}

SoROI::~SoROI() {}

void SoROI::doAction(SoAction* action) {
    // Takes effect for what is traversed afterwards, so the node has to stand before the slices it
    // should limit.
    SoROIElement::set(action->getState(), this);
}
