/*
 * Builds a view volume that widens with distance from the camera. The vertical opening comes from
 * heightAngle and the horizontal one from the aspect ratio. SoCamera::doAction then hands the
 * volume to the traversal state.
 */
#include <Inventor/nodes/SoPerspectiveCamera.h>

#include "../StandinSupport.h"

#include <mutex>

SoType SoPerspectiveCamera::s_classTypeId;
const SoFieldData* SoPerspectiveCamera::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoPerspectiveCamera::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoCamera::getClassTypeId(), "PerspectiveCamera",
                                                  &standin::createNode<SoPerspectiveCamera>);
}

SoType SoPerspectiveCamera::getClassTypeId() {
    return s_classTypeId;
}

SoType SoPerspectiveCamera::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoPerspectiveCamera::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoPerspectiveCamera::getFieldData() const {
    return s_fieldData;
}

SoPerspectiveCamera::SoPerspectiveCamera() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoCamera::getFieldDataPtr(),
                         {{"heightAngle", &heightAngle}});
    // The angle is in radians; this is a quarter of pi, or 45 degrees.
    heightAngle.setValue(0.785398163f);
    heightAngle.setDefault(true);
}

SoPerspectiveCamera::~SoPerspectiveCamera() {}

SbViewVolume SoPerspectiveCamera::getViewVolume(float useAspectRatio) const {
    const float aspect = useAspectRatio > 0.0f ? useAspectRatio : aspectRatio.getValue();
    SbViewVolume volume;
    volume.perspective(heightAngle.getValue(), aspect, nearDistance.getValue(),
                       farDistance.getValue());
    // Rotation is applied before translation, as the volume starts out at the origin.
    volume.rotateCamera(orientation.getValue());
    volume.translateCamera(position.getValue());
    return volume;
}
