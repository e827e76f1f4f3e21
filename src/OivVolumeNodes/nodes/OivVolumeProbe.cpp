#include "OivVolumeNodes/nodes/OivVolumeProbe.h"

#include "OivVolumeNodes/nodes/OivNodeClass.h"
#include "OivVolumeNodes/nodes/OivOrthoSlice.h"

#include <Inventor/SbLinear.h>
#include <Inventor/actions/SoAction.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoSwitch.h>
#include <Inventor/nodes/SoTransformSeparator.h>
#include <Inventor/nodes/SoTranslation.h>
#include <VolumeViz/elements/SoROIElement.h>
#include <VolumeViz/elements/SoVolumeDataElement.h>
#include <VolumeViz/nodes/SoROI.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <new>

OIVVN_NODE_CLASS_SOURCE(OivVolumeProbe)

namespace {

// A 16-bit voxel index as a slice number, widened with its sign.
uint32_t sliceNumberOf(short index) {
    return static_cast<uint32_t>(static_cast<int32_t>(index));
}

} // namespace

OivVolumeProbe::OivVolumeProbe(bool viewShading)
    : callback_(nullptr), faces_(), inside_(false), offsets_set_(false) {
    OivNodeClass::makeFieldData(classMutex, fieldData, parentFieldData, firstInstance);
    isBuiltIn = false;

    if (buildGraph(viewShading)) {
        // Start from nearest so that the call below differs and reaches every slice.
        interpolation_.setValue(NEAREST);
        setInterpolation(LINEAR);
    } else {
        interpolation_.setValue(LINEAR);
    }
}

bool OivVolumeProbe::buildGraph(bool viewShading) {
    // All nodes are made before any is linked, so that a failed allocation leaves a probe
    // without children rather than a half-built one.
    SoCallback* callback = new (std::nothrow) SoCallback;
    SoTransformSeparator* holders[FACE_COUNT] = {};
    ProbeFace faces[FACE_COUNT] = {};
    bool complete = callback != nullptr;
    for (int i = 0; i < FACE_COUNT; ++i) {
        holders[i] = new (std::nothrow) SoTransformSeparator;
        faces[i].translation = new (std::nothrow) SoTranslation;
        faces[i].switcher = new (std::nothrow) SoSwitch;
        faces[i].slice = new (std::nothrow) OivOrthoSlice(viewShading);
        complete =
            complete && holders[i] && faces[i].translation && faces[i].switcher && faces[i].slice;
    }
    if (!complete) {
        // Nodes are freed by the release that takes them from one reference to none.
        const SoNode* made[1 + 4 * FACE_COUNT] = {callback};
        for (int i = 0; i < FACE_COUNT; ++i) {
            made[1 + 4 * i] = holders[i];
            made[2 + 4 * i] = faces[i].translation;
            made[3 + 4 * i] = faces[i].switcher;
            made[4 + 4 * i] = faces[i].slice;
        }
        for (const SoNode* node : made) {
            if (node) {
                node->ref();
                node->unref();
            }
        }
        return false;
    }

    callback_ = callback;
    callback_->ref();
    callback_->setCallback(&OivVolumeProbe::CallbackCB, this);
    addChild(callback_);

    for (int i = 0; i < FACE_COUNT; ++i) {
        faces_[i] = faces[i];
        addChild(holders[i]);
        holders[i]->addChild(faces_[i].translation);
        holders[i]->addChild(faces_[i].switcher);
        faces_[i].switcher->addChild(faces_[i].slice);
        // Faces 0 and 1 cut across X, 2 and 3 across Y, 4 and 5 across Z.
        faces_[i].slice->axis.setValue(i / 2);
    }
    return true;
}

OivVolumeProbe::~OivVolumeProbe() {
    // The child list keeps the callback node alive until the separator lets go of it.
    if (callback_)
        callback_->unref();
}

void OivVolumeProbe::initClass() {
    OivNodeClass::registerType(classMutex, classTypeId, "Separator", "OivVolumeProbe",
                               &OivVolumeProbe::createInstance, parentFieldData,
                               &SoSeparator::getFieldDataPtr);
}

const char* OivVolumeProbe::getFileFormatName() const {
    return "Separator";
}

void OivVolumeProbe::setInterpolation(Interpolation interpolation) {
    if (interpolation_.getValue() == interpolation)
        return;
    interpolation_.setValue(interpolation);
    if (!callback_)
        return;
    const int sliceInterpolation = interpolation == NEAREST ? 0 : 1;
    for (ProbeFace& face : faces_)
        face.slice->interpolation.setValue(sliceInterpolation);
}

void OivVolumeProbe::CallbackCB(void* userData, SoAction* action) {
    static_cast<OivVolumeProbe*>(userData)->action_vcb(action);
}

void OivVolumeProbe::action_vcb(SoAction* action) {
    if (action->isOfType(SoGLRenderAction::getClassTypeId()))
        setSlices(action->getState());
}

void OivVolumeProbe::setSlices(SoState* state) {
    SoVolumeData* volume = SoVolumeDataElement::get(state);
    if (!volume || !callback_)
        return;

    const SbVec3s dim = volume->getDimension();
    // Every step below divides by the dimensions; a volume without voxels along some axis
    // leaves the faces as they were.
    if (dim[0] <= 0 || dim[1] <= 0 || dim[2] <= 0)
        return;
    SbVec3s lo(0, 0, 0);
    SbVec3s hi = dim - SbVec3s(1, 1, 1);

    const SbBox3f box = volume->getVolumeSize();
    const SbVec3f size = box.getMax() - box.getMin();
    const SbVec3f voxel(size[0] / static_cast<float>(dim[0]), size[1] / static_cast<float>(dim[1]),
                        size[2] / static_cast<float>(dim[2]));

    // Slices pass through voxel centres; half a voxel outwards puts each face on the outer
    // boundary of the block. Fixed by the first volume seen.
    if (!offsets_set_) {
        const SbVec3f half = voxel * 0.5f;
        faces_[0].translation->translation.setValue(SbVec3f(-half[0], 0.0f, 0.0f));
        faces_[1].translation->translation.setValue(SbVec3f(half[0], 0.0f, 0.0f));
        faces_[2].translation->translation.setValue(SbVec3f(0.0f, -half[1], 0.0f));
        faces_[3].translation->translation.setValue(SbVec3f(0.0f, half[1], 0.0f));
        faces_[4].translation->translation.setValue(SbVec3f(0.0f, 0.0f, -half[2]));
        faces_[5].translation->translation.setValue(SbVec3f(0.0f, 0.0f, half[2]));
        offsets_set_ = true;
    }

    // The viewer in the volume's object coordinates.
    SbVec3f eye;
    SoModelMatrixElement::get(state).inverse().multVecMatrix(
        SoViewVolumeElement::get(state).getProjectionPoint(), eye);

    // A region reaching outside the volume is used as it stands.
    if (SoROI* roi = SoROIElement::get(state)) {
        const SbBox3s region = roi->box.getValue();
        lo = region.getMin();
        hi = region.getMax();
    }

    SbVec3f pmin;
    SbVec3f pmax;
    for (int a = 0; a < 3; ++a) {
        const float d = static_cast<float>(dim[a]);
        pmin[a] = box.getMin()[a] + static_cast<float>(lo[a]) * size[a] / d;
        pmax[a] = box.getMin()[a] + static_cast<float>(hi[a] + 1) * size[a] / d;
    }

    faces_[0].slice->sliceNumber.setValue(sliceNumberOf(lo[0]));
    faces_[1].slice->sliceNumber.setValue(sliceNumberOf(hi[0]));
    faces_[2].slice->sliceNumber.setValue(sliceNumberOf(lo[1]));
    faces_[3].slice->sliceNumber.setValue(sliceNumberOf(hi[1]));
    faces_[4].slice->sliceNumber.setValue(sliceNumberOf(lo[2]));
    faces_[5].slice->sliceNumber.setValue(sliceNumberOf(hi[2]));

    // A face is shown when the viewer is on the side its outward normal points to.
    bool front[FACE_COUNT];
    front[0] = SbPlane(SbVec3f(-1.0f, 0.0f, 0.0f), pmin).isInHalfSpace(eye);
    front[2] = SbPlane(SbVec3f(0.0f, -1.0f, 0.0f), pmin).isInHalfSpace(eye);
    front[4] = SbPlane(SbVec3f(0.0f, 0.0f, -1.0f), pmin).isInHalfSpace(eye);
    front[1] = SbPlane(SbVec3f(1.0f, 0.0f, 0.0f), pmax).isInHalfSpace(eye);
    front[3] = SbPlane(SbVec3f(0.0f, 1.0f, 0.0f), pmax).isInHalfSpace(eye);
    front[5] = SbPlane(SbVec3f(0.0f, 0.0f, 1.0f), pmax).isInHalfSpace(eye);

    static const int switchOrder[FACE_COUNT] = {0, 2, 4, 1, 3, 5};
    for (int i : switchOrder) {
        const bool shown = inside_ ? !front[i] : front[i];
        faces_[i].switcher->whichChild.setValue(shown ? 0 : SO_SWITCH_NONE);
    }
}
