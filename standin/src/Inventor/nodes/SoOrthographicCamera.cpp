/*
 * Builds a box-shaped view volume, in which size does not depend on distance. The height field
 * fixes the vertical extent and the aspect ratio gives the width. SoCamera::doAction then hands
 * the volume to the traversal state.
 */
#include <Inventor/nodes/SoOrthographicCamera.h>

#include "../StandinSupport.h"

#include <mutex>

SoType SoOrthographicCamera::s_classTypeId;
const SoFieldData* SoOrthographicCamera::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoOrthographicCamera::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoCamera::getClassTypeId(), "OrthographicCamera",
                                                  &standin::createNode<SoOrthographicCamera>);
}

SoType SoOrthographicCamera::getClassTypeId() {
    return s_classTypeId;
}

SoType SoOrthographicCamera::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoOrthographicCamera::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoOrthographicCamera::getFieldData() const {
    return s_fieldData;
}

SoOrthographicCamera::SoOrthographicCamera() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoCamera::getFieldDataPtr(),
                         {{"height", &height}});
    height.setValue(2.0f);
    height.setDefault(true);
}

SoOrthographicCamera::~SoOrthographicCamera() {}

// A positive argument overrides the aspectRatio field, and zero or less falls back to it. With
// height 2 and aspect 1.5, halfHeight is 1 and halfWidth is 1.5, so the volume is 3 wide and 2
// high.
SbViewVolume SoOrthographicCamera::getViewVolume(float useAspectRatio) const {
    const float aspect = useAspectRatio > 0.0f ? useAspectRatio : aspectRatio.getValue();
    const float halfHeight = height.getValue() * 0.5f;
    const float halfWidth = halfHeight * aspect;
    SbViewVolume volume;
    volume.ortho(-halfWidth, halfWidth, -halfHeight, halfHeight, nearDistance.getValue(),
                 farDistance.getValue());
    // The volume is first defined for an unrotated camera at the origin, then turned, then moved
    // to its place. The move comes last so that position is taken in world axes.
    volume.rotateCamera(orientation.getValue());
    volume.translateCamera(position.getValue());
    return volume;
}
