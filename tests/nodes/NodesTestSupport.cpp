/*
 * Initialises the toolkit once for the whole test run and supplies the scene helpers the node
 * tests share. A global Google Test environment fills g_firstInit around the library's
 * initialisation, so firstInit() holds real values only once the tests are running. The helpers
 * build cameras and volumes without taking a reference on them, and render() turns one traversal
 * into plain data that outlives the action.
 */
#include "NodesTestSupport.h"

#include "OivVolumeNodes/toolkit/OivVolumeNodes.h"

#include <Inventor/SbRotation.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoType.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoNode.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <VolumeViz/nodes/SoVolumeData.h>
#include <VolumeViz/nodes/SoVolumeRendering.h>

#include <cmath>
#include <sstream>

namespace nodestest {

namespace {

FirstInit g_firstInit;

// The toolkit, its volume extension and the library are initialised once for the whole
// run, as a host does it.
class NodesEnvironment : public ::testing::Environment {
public:
    // The toolkit and its volume extension come up before the first counters are read, so the
    // difference between the before and after values is what OivVolumeNodes::init alone added.
    void SetUp() override {
        SoDB::init();
        SoVolumeRendering::init();
        g_firstInit.initializedBefore = OivVolumeNodes::initialized_;
        g_firstInit.typesBefore = SoType::getNumTypes();
        g_firstInit.actionIndexBefore = SoNode::getNextActionMethodIndex();
        OivVolumeNodes::init();
        g_firstInit.initializedAfter = OivVolumeNodes::initialized_;
        g_firstInit.typesAfter = SoType::getNumTypes();
        g_firstInit.actionIndexAfter = SoNode::getNextActionMethodIndex();
    }
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new NodesEnvironment);

} // namespace

const FirstInit& firstInit() {
    return g_firstInit;
}

// An unrotated camera looks along -z, so the orientation is the rotation that carries -z onto the
// direction. For (1, 0, 0) the dot product is 0 and the shortest arc is used; for (0, 0, 1) it is
// -1 and the half turn about y is used. The direction must not be zero, since it is normalised
// first.
void aimCamera(SoPerspectiveCamera* camera, const SbVec3f& position, const SbVec3f& direction) {
    camera->position.setValue(position);
    SbVec3f to = direction;
    to.normalize();
    const SbVec3f from(0.0f, 0.0f, -1.0f);
    // Straight back needs an explicit half turn: the shortest arc has no unique axis.
    if (from.dot(to) < -0.9999f)
        camera->orientation.setValue(SbRotation(SbVec3f(0.0f, 1.0f, 0.0f), 3.14159265f));
    else
        camera->orientation.setValue(SbRotation(from, to));
}

SoPerspectiveCamera* makeCamera(const SbVec3f& position, const SbVec3f& direction) {
    SoPerspectiveCamera* camera = new SoPerspectiveCamera;
    camera->farDistance.setValue(10000.0f);
    aimCamera(camera, position, direction);
    return camera;
}

// A zero or negative dimension counts as 0, yet the buffer keeps at least one byte so that data()
// points at real storage: (8, 8, 8) gives 512 samples, (8, 0, 8) gives one. Do not pass a buffer
// that already feeds another volume, because assign may move it.
SoVolumeData* makeVolume(std::vector<unsigned char>& samples, const SbVec3s& dimension,
                         const SbBox3f& box) {
    const std::size_t count = std::size_t(dimension[0] > 0 ? dimension[0] : 0) *
                              std::size_t(dimension[1] > 0 ? dimension[1] : 0) *
                              std::size_t(dimension[2] > 0 ? dimension[2] : 0);
    samples.assign(count > 0 ? count : 1, 0);
    SoVolumeData* volume = new SoVolumeData;
    volume->setVolumeData(dimension, samples.data(), SoVolumeData::UNSIGNED_BYTE);
    volume->setVolumeSize(box);
    return volume;
}

// The caller must hold a reference on root, as applying an action refs and unrefs it and would
// delete an unowned graph. The counters are copied here because the state goes away with the
// action.
RenderResult render(SoNode* root) {
    SoGLRenderAction action(SbViewportRegion(200, 200));
    action.apply(root);
    RenderResult result;
    result.draws = action.getSliceDraws();
    result.pushes = action.getState()->getPushCount();
    result.pops = action.getState()->getPopCount();
    result.depthAfter = action.getState()->getDepth();
    return result;
}

::testing::AssertionResult nearVec(const SbVec3f& actual, const SbVec3f& expected,
                                   float tolerance) {
    for (int i = 0; i < 3; ++i) {
        // Written as a negated <= so that a NaN component, for which each comparison is false,
        // counts as a mismatch.
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance)) {
            std::ostringstream text;
            text << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") is not within "
                 << tolerance << " of (" << expected[0] << ", " << expected[1] << ", "
                 << expected[2] << ")";
            return ::testing::AssertionFailure() << text.str();
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace nodestest
