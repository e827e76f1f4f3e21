/*
 * Holds the fields shared by the cameras and publishes the resulting view volume to the traversal
 * state, where nodes visited later can read it. The derived cameras compute that volume in
 * getViewVolume from these fields plus their own height or angle. A camera therefore has to come
 * before the shapes that depend on it.
 */
#include <Inventor/SbMatrix.h>
#include <Inventor/actions/SoAction.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/nodes/SoCamera.h>
#include <cmath>

#include "../StandinSupport.h"

#include <mutex>

SoType SoCamera::s_classTypeId;
const SoFieldData* SoCamera::s_fieldData = nullptr;

namespace {
std::once_flag g_fieldsOnce;
} // namespace

void SoCamera::initClass() {
    // No creation function is given, so this type serves as a parent for the concrete cameras.
    if (s_classTypeId.isBad())
        s_classTypeId = standin::registerNodeType(SoNode::getClassTypeId(), "Camera", nullptr);
}

SoType SoCamera::getClassTypeId() {
    return s_classTypeId;
}

SoType SoCamera::getTypeId() const {
    return s_classTypeId;
}

const SoFieldData** SoCamera::getFieldDataPtr() {
    return &s_fieldData;
}

const SoFieldData* SoCamera::getFieldData() const {
    return s_fieldData;
}

SoCamera::SoCamera() {
    standin::setUpFields(this, g_fieldsOnce, s_fieldData, SoNode::getFieldDataPtr(),
                         {{"position", &position},
                          {"orientation", &orientation},
                          {"aspectRatio", &aspectRatio},
                          {"nearDistance", &nearDistance},
                          {"farDistance", &farDistance},
                          {"focalDistance", &focalDistance}});
    position.setValue(SbVec3f(0.0f, 0.0f, 1.0f));
    aspectRatio.setValue(1.0f);
    nearDistance.setValue(1.0f);
    farDistance.setValue(10.0f);
    focalDistance.setValue(5.0f);
    // The setValue calls above come first and the default flag is put back afterwards, so these
    // starting values count as defaults rather than as edits.
    for (SoField* f : {static_cast<SoField*>(&position), static_cast<SoField*>(&aspectRatio),
                       static_cast<SoField*>(&nearDistance), static_cast<SoField*>(&farDistance),
                       static_cast<SoField*>(&focalDistance)})
        f->setDefault(true);
}

SoCamera::~SoCamera() {}

// Changes orientation and leaves position alone, so set the position first. From (0, 0, 1) to the
// origin, dir is (0, 0, -1), z is (0, 0, 1), x is (1, 0, 0) and y is (0, 1, 0), which is no
// rotation.
void SoCamera::pointAt(const SbVec3f& targetPoint) {
    SbVec3f dir = targetPoint - position.getValue();
    // A target at the camera's own position gives no direction, so the old orientation stays.
    if (dir.normalize() == 0.0f)
        return;
    // Camera axes in world space: z points back from the target, y up where it can.
    SbVec3f up(0.0f, 1.0f, 0.0f);
    // Within about 2.6 degrees of vertical the cross product with y up would nearly vanish.
    // Switching to the z axis, with its sign taken from dir, keeps x at (1, 0, 0) for both
    // straight up and straight down.
    if (std::fabs(dir.dot(up)) > 0.999f)
        up.setValue(0.0f, 0.0f, dir[1] > 0.0f ? 1.0f : -1.0f);
    const SbVec3f z = -dir;
    SbVec3f x = up.cross(z);
    // Up and z are rarely perpendicular, so their cross product is shorter than one. The matrix
    // needs unit axes; y gets unit length from x and z.
    x.normalize();
    const SbVec3f y = z.cross(x);
    // Row vectors: row i is where the camera's axis i goes.
    const SbMatrix m(x[0], x[1], x[2], 0.0f, y[0], y[1], y[2], 0.0f, z[0], z[1], z[2], 0.0f, 0.0f,
                     0.0f, 0.0f, 1.0f);
    orientation.setValue(SbRotation(m));
}

void SoCamera::doAction(SoAction* action) {
    SoViewVolumeElement::set(action->getState(), this, getViewVolume());
}
