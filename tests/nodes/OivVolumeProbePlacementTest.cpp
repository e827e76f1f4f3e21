/*
 * Exercises how a volume probe places its six slice faces while it is rendered. A render traversal
 * reaches the probe's callback, which works from the volume, the region of interest and the
 * viewer, and sets slice numbers, switches and, once, the half-voxel translations before the faces
 * are drawn in that same traversal. Nodes that the probe depends on must therefore precede it
 * under the root. The tests change the scene, render, and read the results back from the probe's
 * child graph. A last parameterised test checks that the shading setting reaches the slices.
 */
#include "NodesTestSupport.h"
#include "ProbeTestSupport.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransform.h>
#include <VolumeViz/nodes/SoROI.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using nodestest::ExposedProbe;
using nodestest::nearVec;
using nodestest::probeFace;
using nodestest::probeSliceNumbers;
using nodestest::probeSwitches;
using nodestest::Ref;
using nodestest::RenderResult;

// Ordered X min, X max, Y min, Y max, Z min, Z max; 0 shows the switch's child and -1 hides it.
typedef std::array<int, 6> Switches;
// Same face order as Switches. The numbers are unsigned, so a negative region bound appears
// wrapped.
typedef std::array<uint32_t, 6> SliceNumbers;

// With the box below this makes voxels of 1 x 1 x 1, hence the half-voxel shift of 0.5 in the
// tests.
const SbVec3s kDim(100, 50, 20);
const SbBox3f kBox(0, 0, 0, 100, 50, 20);
// Over the middle of the top: x and y lie within the box and z is beyond 20, so just the Z-max
// face is turned towards the viewer.
const SbVec3f kAbove(50, 25, 1000);
const SbColor kDiffuse(1, 0, 0);

// camera, material, transform, volume data, an optional region of interest, the probe.
class ProbeScene : public ::testing::Test {
protected:
    // The order of the addChild calls matters, as state set by one node reaches the siblings after
    // it. The root keeps the nodes alive through its child references; the other members are plain
    // pointers.
    explicit ProbeScene(bool shading = false)
        : root(new SoSeparator), camera(nodestest::makeCamera(kAbove, SbVec3f(0, 0, -1))),
          transform(new SoTransform), probe(new ExposedProbe(shading)) {
        SoMaterial* material = new SoMaterial;
        material->diffuseColor.setValue(kDiffuse);
        root->addChild(camera);
        root->addChild(material);
        root->addChild(transform);
        volume = nodestest::makeVolume(samples, kDim, kBox);
        root->addChild(volume);
        root->addChild(probe);
    }

    // Bounds are voxel indices and inclusive: 10 to 20 along X covers object x = 10 to 21 with
    // unit voxels. Inserting at the probe's index puts the region after the volume and directly
    // before the probe.
    SoROI* addRegion(short x0, short y0, short z0, short x1, short y1, short z1) {
        SoROI* roi = new SoROI;
        roi->box.setValue(SbBox3s(x0, y0, z0, x1, y1, z1));
        root->insertChild(roi, root->findChild(probe));
        return roi;
    }
    // The new node takes the old one's position, so it still precedes the probe. volume has to be
    // reassigned, because the root has given up its reference to the old node.
    void replaceVolume(const SbVec3s& dim, const SbBox3f& box) {
        buffers.emplace_back();
        SoVolumeData* next = nodestest::makeVolume(buffers.back(), dim, box);
        root->replaceChild(root->findChild(volume), next);
        volume = next;
    }
    void viewFrom(const SbVec3f& eye) { camera->position.setValue(eye); }
    // Even faces are the minimum sides and move down their axis, odd faces are the maximum sides
    // and move up. The comparison has zero tolerance.
    void expectTranslations(float hx, float hy, float hz) {
        const SbVec3f expected[6] = {SbVec3f(-hx, 0, 0), SbVec3f(hx, 0, 0),  SbVec3f(0, -hy, 0),
                                     SbVec3f(0, hy, 0),  SbVec3f(0, 0, -hz), SbVec3f(0, 0, hz)};
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(
                nearVec(probeFace(probe, i).translation->translation.getValue(), expected[i], 0.0f))
                << "face " << i;
    }
    // These are the values the probe is built with: all faces hidden, slice 0, no shift.
    void expectUntouched() {
        EXPECT_EQ((Switches{-1, -1, -1, -1, -1, -1}), probeSwitches(probe));
        EXPECT_EQ((SliceNumbers{0, 0, 0, 0, 0, 0}), probeSliceNumbers(probe));
        expectTranslations(0, 0, 0);
        EXPECT_FALSE(probe->offsetsSet());
    }

    // Both buffer members are declared ahead of root, so they are destroyed after it and outlive
    // the scene graph.
    std::vector<unsigned char> samples;
    // A list, so that adding a buffer leaves the earlier vectors where they are.
    std::list<std::vector<unsigned char>> buffers;
    Ref<SoSeparator> root;
    SoPerspectiveCamera* camera;
    SoTransform* transform;
    // Null once a test has removed the volume from the scene.
    SoVolumeData* volume = nullptr;
    ExposedProbe* probe;
};

using ProbePlacement = ProbeScene;

TEST_F(ProbePlacement, WholeVolumeSeenFromAbove) {
    const RenderResult result = nodestest::render(root.get());

    expectTranslations(0.5f, 0.5f, 0.5f);
    // The last slice along an axis is the dimension less one: 99, 49 and 19.
    EXPECT_EQ((SliceNumbers{0, 99, 0, 49, 0, 19}), probeSliceNumbers(probe));
    EXPECT_EQ((Switches{-1, -1, -1, -1, -1, 0}), probeSwitches(probe));
    EXPECT_TRUE(probe->offsetsSet());

    // The faces are drawn in the same traversal, shifted half a voxel outwards.
    ASSERT_EQ(1u, result.draws.size());
    const SoGLRenderAction::SliceDraw& draw = result.draws[0];
    EXPECT_EQ(probeFace(probe, 5).slice, draw.node);
    EXPECT_EQ(2, draw.axis);
    EXPECT_EQ(19u, draw.sliceNumber);
    // Mapping the local origin through the drawn matrix exposes the translation of face 5, as the
    // scene's own transform is still the identity.
    SbVec3f origin;
    draw.modelMatrix.multVecMatrix(SbVec3f(0, 0, 0), origin);
    EXPECT_TRUE(nearVec(origin, SbVec3f(0, 0, 0.5f)));
}

TEST_F(ProbePlacement, InsideModeShowsTheFarFaces) {
    probe->setInside(true);
    const RenderResult result = nodestest::render(root.get());
    // Exact complement of the outside view: the one face towards the viewer hides and the other
    // five draw.
    EXPECT_EQ((Switches{0, 0, 0, 0, 0, -1}), probeSwitches(probe));
    EXPECT_EQ(5u, result.draws.size());
}

TEST_F(ProbePlacement, RegionOfInterestGivesTheSliceNumbers) {
    addRegion(10, 10, 5, 20, 30, 15);
    nodestest::render(root.get());
    EXPECT_EQ((SliceNumbers{10, 20, 10, 30, 5, 15}), probeSliceNumbers(probe));
    // The block ends at x = 21, so the viewer at x = 50 is beyond its X-max face too.
    EXPECT_EQ((Switches{-1, 0, -1, -1, -1, 0}), probeSwitches(probe));
    // The shift stays half a voxel of the volume, whatever the region.
    expectTranslations(0.5f, 0.5f, 0.5f);
}

TEST_F(ProbePlacement, RegionReachingOutsideTheVolumeIsUsedUnclamped) {
    addRegion(-5, 0, -1, 120, 49, 30);
    nodestest::render(root.get());
    // As uint32_t, -5 and -1 wrap to 0xFFFFFFFB and 0xFFFFFFFF, and 120 and 30 pass through
    // although the last voxels are 99 and 19.
    EXPECT_EQ((SliceNumbers{0xFFFFFFFBu, 120, 0, 49, 0xFFFFFFFFu, 30}), probeSliceNumbers(probe));
    // The block now reaches z = 31 > 20: a viewer at z = 25 is below its top face.
    viewFrom(SbVec3f(50, 25, 25));
    nodestest::render(root.get());
    // Along X the block runs from -5 to 121 and along Y from 0 to 50, so the viewer at (50, 25,
    // 25) is inside it and no face is turned towards him.
    EXPECT_EQ((Switches{-1, -1, -1, -1, -1, -1}), probeSwitches(probe));
}

// Viewer positions around the region (10, 10, 5) to (20, 30, 15), whose block spans
// (10, 10, 5) to (21, 31, 16) in object coordinates.
struct ViewerCase {
    const char* name;
    SbVec3f eye;
    Switches shown; // inside mode shows the opposite
};

// Cases print by name.
void PrintTo(const ViewerCase& c, std::ostream* os) {
    *os << c.name;
}

class ProbeViewer : public ProbeScene, public ::testing::WithParamInterface<ViewerCase> {};

TEST_P(ProbeViewer, ShowsTheFacesTurnedTowardsOrAwayFromTheViewer) {
    const ViewerCase& c = GetParam();
    addRegion(10, 10, 5, 20, 30, 15);
    viewFrom(c.eye);
    nodestest::render(root.get());
    EXPECT_EQ(c.shown, probeSwitches(probe));

    // Changing the mode takes effect at the next render, so the same viewer is rendered twice.
    probe->setInside(true);
    nodestest::render(root.get());
    Switches inverted{};
    for (int i = 0; i < 6; ++i)
        inverted[i] = c.shown[i] == 0 ? -1 : 0;
    EXPECT_EQ(inverted, probeSwitches(probe));
}

// The switch value of a hidden face, kept short for the table below.
const int N = -1;

// A minimum face shows when the eye is below the block's lower bound, a maximum face when it is at
// or above the upper one. Eye (0, 40, 0) has x 0 below 10, y 40 above 31 and z 0 below 5, which
// gives faces 0, 3 and 4. At x = 20.9 the viewer is still inside, because the block ends at 21 and
// not at index 20.
INSTANTIATE_TEST_SUITE_P(
    Positions, ProbeViewer,
    ::testing::Values(
        ViewerCase{"Inside", SbVec3f(15, 20, 10), {N, N, N, N, N, N}},
        ViewerCase{"InsideNearMaxCorner", SbVec3f(20.9f, 30.9f, 15.9f), {N, N, N, N, N, N}},
        ViewerCase{"InsideNearMinCorner", SbVec3f(10.1f, 10.1f, 5.1f), {N, N, N, N, N, N}},
        ViewerCase{"BeyondXMin", SbVec3f(9.5f, 20, 10), {0, N, N, N, N, N}},
        ViewerCase{"BeyondXMax", SbVec3f(21.5f, 20, 10), {N, 0, N, N, N, N}},
        ViewerCase{"BeyondYMin", SbVec3f(15, 9.5f, 10), {N, N, 0, N, N, N}},
        ViewerCase{"BeyondYMax", SbVec3f(15, 31.5f, 10), {N, N, N, 0, N, N}},
        ViewerCase{"BeyondZMin", SbVec3f(15, 20, 4.5f), {N, N, N, N, 0, N}},
        ViewerCase{"BeyondZMax", SbVec3f(15, 20, 16.5f), {N, N, N, N, N, 0}},
        // A viewer on a face's plane counts as in front of it.
        ViewerCase{"OnXMaxPlane", SbVec3f(21, 20, 10), {N, 0, N, N, N, N}},
        ViewerCase{"BeyondMaxCorner", SbVec3f(40, 50, 30), {N, 0, N, 0, N, 0}},
        ViewerCase{"BeyondMinCorner", SbVec3f(-3, -3, -3), {0, N, 0, N, 0, N}},
        ViewerCase{"BeyondMixedCorner", SbVec3f(0, 40, 0), {0, N, N, 0, 0, N}}),
    [](const ::testing::TestParamInfo<ViewerCase>& info) { return std::string(info.param.name); });

TEST_F(ProbePlacement, ViewerIsTakenIntoTheVolumesFrame) {
    // The volume and probe are scaled by two along X and moved by -1000: a viewer at world
    // x = -900 stands at object x = 50.
    transform->translation.setValue(SbVec3f(-1000, 0, 0));
    // Scale applies before translation, so object x maps to 2x - 1000: 50 goes to -900 and 150 to
    // -700.
    transform->scaleFactor.setValue(SbVec3f(2, 1, 1));
    viewFrom(SbVec3f(-900, 25, 1000));
    nodestest::render(root.get());
    EXPECT_EQ((Switches{-1, -1, -1, -1, -1, 0}), probeSwitches(probe));

    // World x = -700 is object x = 150, beyond the X-max face (not beyond X-min).
    viewFrom(SbVec3f(-700, 25, 10));
    nodestest::render(root.get());
    EXPECT_EQ((Switches{-1, 0, -1, -1, -1, -1}), probeSwitches(probe));
}

TEST_F(ProbePlacement, OtherActionsChangeNothing) {
    SoGetBoundingBoxAction boxAction(SbViewportRegion(200, 200));
    SoSearchAction search;
    search.setType(OivOrthoSlice::getClassTypeId());
    search.setInterest(SoSearchAction::ALL);
    // Without this the search would skip children that a switch hides, and all six slices are
    // hidden at first.
    search.setSearchingAll(true);

    // Before any render traversal the faces stay as built.
    boxAction.apply(root.get());
    search.apply(root.get());
    expectUntouched();
    EXPECT_EQ(6, search.getPaths().getLength());

    nodestest::render(root.get());
    const SliceNumbers numbers = probeSliceNumbers(probe);
    const Switches shown = probeSwitches(probe);

    // A different viewer and region are seen only by the next render traversal.
    viewFrom(SbVec3f(15, 20, 10));
    addRegion(10, 10, 5, 20, 30, 15);
    // The counters are compared as differences, since the earlier traversals have already raised
    // them.
    const int actionsBefore = probe->actionCalls;
    const int slicesBefore = probe->sliceCalls;
    boxAction.apply(root.get());
    search.apply(root.get());
    EXPECT_EQ(numbers, probeSliceNumbers(probe));
    EXPECT_EQ(shown, probeSwitches(probe));
    EXPECT_EQ(actionsBefore + 2, probe->actionCalls);
    // The callback runs for bounding box and search actions too, but setSlices is left to render
    // traversals.
    EXPECT_EQ(slicesBefore, probe->sliceCalls);

    nodestest::render(root.get());
    EXPECT_EQ(slicesBefore + 1, probe->sliceCalls);
    EXPECT_EQ((SliceNumbers{10, 20, 10, 30, 5, 15}), probeSliceNumbers(probe));
}

TEST_F(ProbePlacement, NewVolumeKeepsTheFirstTranslations) {
    nodestest::render(root.get());
    // Voxels of 2 x 2 x 4 now; the shift stays at the first volume's half voxel.
    replaceVolume(SbVec3s(50, 40, 10), SbBox3f(0, 0, 0, 100, 80, 40));
    viewFrom(SbVec3f(50, 25, 1000));
    nodestest::render(root.get());
    EXPECT_EQ((SliceNumbers{0, 49, 0, 39, 0, 9}), probeSliceNumbers(probe));
    EXPECT_EQ((Switches{-1, -1, -1, -1, -1, 0}), probeSwitches(probe));
    // Half voxels of the new volume would be 1, 1 and 2; the kept 0.5 shows that the shift is
    // computed once.
    expectTranslations(0.5f, 0.5f, 0.5f);
}

TEST_F(ProbePlacement, HalfVoxelFollowsTheFirstVolumesBox) {
    // Voxel size is box extent over dimension: 5 / 10 = 0.5, 8 / 4 = 2 and 2 / 8 = 0.25, halved
    // for the shift. The swap comes before any render, so this volume counts as the first.
    replaceVolume(SbVec3s(10, 4, 8), SbBox3f(-1, 2, 0, 4, 10, 2));
    nodestest::render(root.get());
    expectTranslations(0.25f, 1.0f, 0.125f);
    EXPECT_EQ((SliceNumbers{0, 9, 0, 3, 0, 7}), probeSliceNumbers(probe));
}

TEST_F(ProbePlacement, NoVolumeDataLeavesEveryFace) {
    root->removeChild(root->findChild(volume));
    volume = nullptr;
    const RenderResult result = nodestest::render(root.get());
    // setSlices is entered even without a volume, but it changes nothing.
    EXPECT_EQ(1, probe->sliceCalls);
    expectUntouched();
    EXPECT_TRUE(result.draws.empty());
}

TEST_F(ProbePlacement, VolumeWithoutVoxelsAlongAnAxisLeavesEveryFace) {
    // One zero dimension at a time, as a single one is enough to leave the faces alone. The
    // offsets must stay unset here, so that a later volume can still supply the shift.
    for (const SbVec3s& dim : {SbVec3s(0, 50, 20), SbVec3s(100, 0, 20), SbVec3s(100, 50, 0)}) {
        replaceVolume(dim, kBox);
        const RenderResult result = nodestest::render(root.get());
        expectUntouched();
        EXPECT_TRUE(result.draws.empty());
    }

    // The shift is still taken from the first usable volume...
    replaceVolume(kDim, kBox);
    nodestest::render(root.get());
    expectTranslations(0.5f, 0.5f, 0.5f);
    const SliceNumbers numbers = probeSliceNumbers(probe);
    const Switches shown = probeSwitches(probe);

    // ...and an empty volume later keeps the faces where they were.
    replaceVolume(SbVec3s(0, 0, 0), kBox);
    // From here an updated probe would hide its top face, so equal switches prove that nothing was
    // recomputed.
    viewFrom(SbVec3f(15, 20, 10));
    nodestest::render(root.get());
    EXPECT_EQ(numbers, probeSliceNumbers(probe));
    EXPECT_EQ(shown, probeSwitches(probe));
}

// Each face seen face-on from outside, looking back along its normal.
struct FaceView {
    // Also the index of the one face expected to draw.
    int face;
    SbVec3f eye;
    SbVec3f direction;
};

void PrintTo(const FaceView& v, std::ostream* os) {
    *os << "face " << v.face;
}

class ProbeShading : public ::testing::TestWithParam<FaceView> {};

// Builds a fresh scene per variant instead of using ProbeScene, whose probe is an ExposedProbe and
// cannot stand for one made by the factory.
TEST_P(ProbeShading, SlicesShadeOnlyWhenTheProbeAsksForIt) {
    const FaceView& v = GetParam();
    struct Made {
        const char* what;
        bool shading;
        bool fromFactory;
    };
    for (const Made& made : {Made{"shading on", true, false}, Made{"shading off", false, false},
                             Made{"factory", false, true}}) {
        SCOPED_TRACE(made.what);
        std::vector<unsigned char> samples;
        Ref<SoSeparator> root(new SoSeparator);
        root->addChild(nodestest::makeCamera(v.eye, v.direction));
        SoMaterial* material = new SoMaterial;
        material->diffuseColor.setValue(kDiffuse);
        root->addChild(material);
        root->addChild(nodestest::makeVolume(samples, kDim, kBox));
        // The factory passes no shading argument, so its probe must behave like the one with
        // shading off.
        OivVolumeProbe* probe =
            made.fromFactory
                ? static_cast<OivVolumeProbe*>(OivVolumeProbe::getClassTypeId().createInstance())
                : new OivVolumeProbe(made.shading);
        root->addChild(probe);

        const RenderResult result = nodestest::render(root.get());
        ASSERT_EQ(1u, result.draws.size());
        EXPECT_EQ(probeFace(probe, v.face).slice, result.draws[0].node);
        // Seen face-on the shading factor is 1, so the emissive equals the diffuse colour; without
        // shading the material's default black remains.
        EXPECT_TRUE(nearVec(result.draws[0].emissive, made.shading ? kDiffuse : SbColor(0, 0, 0)));
    }
}

// Each eye is 500 units outside one side, such as 600 for the X-max face at 100, and within the
// box along the other two axes, so a single face draws.
INSTANTIATE_TEST_SUITE_P(Faces, ProbeShading,
                         ::testing::Values(FaceView{0, SbVec3f(-500, 25, 10), SbVec3f(1, 0, 0)},
                                           FaceView{1, SbVec3f(600, 25, 10), SbVec3f(-1, 0, 0)},
                                           FaceView{2, SbVec3f(50, -500, 10), SbVec3f(0, 1, 0)},
                                           FaceView{3, SbVec3f(50, 550, 10), SbVec3f(0, -1, 0)},
                                           FaceView{4, SbVec3f(50, 25, -500), SbVec3f(0, 0, 1)},
                                           FaceView{5, SbVec3f(50, 25, 520), SbVec3f(0, 0, -1)}));

} // namespace
