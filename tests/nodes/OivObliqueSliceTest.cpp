/*
 * Checks how OivObliqueSlice shades itself by view angle, by rendering it in a small scene and
 * reading the colours recorded for each draw. With shading on, the emissive colour moves from the
 * material's emissive towards its diffuse as the plane turns to face the viewer; with shading off,
 * the slice must match the toolkit's own. A plain witness slice drawn afterwards shows whether the
 * state was restored, and a plain slice in the same scene gives the baseline for push counts.
 */
#include "NodesTestSupport.h"

#include "OivVolumeNodes/nodes/OivObliqueSlice.h"

#include <Inventor/SbPlane.h>
#include <Inventor/SbRotation.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoTransform.h>
#include <VolumeViz/nodes/SoObliqueSlice.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using nodestest::nearVec;
using nodestest::Ref;
using nodestest::RenderResult;

// The two colours differ in every channel, and red falls from emissive to diffuse while green and
// blue rise, so a swapped or partial mix shows up.
const SbColor kDiffuse(0.2f, 0.6f, 1.0f);
const SbColor kEmissive(0.4f, 0.0f, 0.2f);

class ObliqueSliceScene : public nodestest::SliceScene<SoObliqueSlice> {
protected:
    ObliqueSliceScene() { setColours(kDiffuse, kEmissive); }
};

struct ObliqueCase {
    const char* name;
    // Given in the slice's own frame and not necessarily of unit length; SbPlane normalises it.
    SbVec3f planeNormal;
    SbVec3f viewDirection;
    // Set on the transform ahead of the slice, so it turns the plane relative to the fixed view
    // direction.
    SbRotation modelRotation;
    float facing; // expected |w . n|
};

// Cases print by name.
void PrintTo(const ObliqueCase& c, std::ostream* os) {
    *os << c.name;
}

class ObliqueSliceShading : public ObliqueSliceScene,
                            public ::testing::WithParamInterface<ObliqueCase> {};

// The expected colour is emissive + (diffuse - emissive) * facing. For Diagonal, facing is 0.7071,
// so red is 0.4 - 0.2 * 0.7071 = 0.259, green 0.424 and blue 0.766.
TEST_P(ObliqueSliceShading, EmissiveFollowsTheViewAngleAndIsRestoredAfter) {
    const ObliqueCase& c = GetParam();
    look(c.viewDirection);
    transform->rotation.setValue(c.modelRotation);
    Ref<OivObliqueSlice> slice(new OivObliqueSlice(true));
    // The plane is moved off the origin, while the expected value uses its normal alone: the
    // offset must not affect the shading.
    slice->plane.setValue(SbPlane(c.planeNormal, 0.25f));

    const RenderResult result = renderWith(slice.get());

    ASSERT_EQ(2u, result.draws.size());
    EXPECT_EQ(slice.get(), result.draws[0].node);
    EXPECT_EQ(SoGLRenderAction::SliceDraw::OBLIQUE, result.draws[0].kind);
    EXPECT_TRUE(nearVec(result.draws[0].emissive, kEmissive + (kDiffuse - kEmissive) * c.facing));
    EXPECT_EQ(witness.get(), result.draws[1].node);
    // Compared exactly, without a tolerance, because the witness must get the material's own
    // emissive back and not a recomputed one. The depth of 0 below shows that each push was
    // popped.
    EXPECT_EQ(kEmissive, result.draws[1].emissive);
    EXPECT_EQ(0, result.depthAfter);
}

const SbRotation kNoTurn;

// AlongZ and AlongZFromBehind have dot products of -1 and 1, so both need the absolute value to
// give 1. In TurnedSixtySeenFaceOn, 60 degrees about y carries z to (0.866, 0, 0.5), which is the
// view direction; in TurnedFrame, 90 degrees about x carries z to (0, -1, 0). Ignoring the model
// rotation would give 0.5 and 0 there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObliqueSliceShading,
    ::testing::Values(
        ObliqueCase{"AlongZ", SbVec3f(0, 0, 1), SbVec3f(0, 0, -1), kNoTurn, 1.0f},
        ObliqueCase{"AlongZFromBehind", SbVec3f(0, 0, 1), SbVec3f(0, 0, 1), kNoTurn, 1.0f},
        ObliqueCase{"AlongX", SbVec3f(0, 0, 1), SbVec3f(1, 0, 0), kNoTurn, 0.0f},
        ObliqueCase{"Diagonal", SbVec3f(1, 1, 0), SbVec3f(1, 0, 0), kNoTurn, 0.70710678f},
        ObliqueCase{"TurnedSixtySeenFaceOn", SbVec3f(0, 0, 1), SbVec3f(0.8660254f, 0, 0.5f),
                    SbRotation(SbVec3f(0, 1, 0), 1.0471976f), 1.0f},
        ObliqueCase{"TurnedFrame", SbVec3f(0, 0, 1), SbVec3f(0, -1, 0),
                    SbRotation(SbVec3f(1, 0, 0), 1.5707963f), 1.0f}),
    [](const ::testing::TestParamInfo<ObliqueCase>& info) { return std::string(info.param.name); });

using ObliqueSliceRendering = ObliqueSliceScene;

// One node is drawn twice with the same camera. The view along x sees the first plane edge on,
// giving pure emissive, and the second face on, giving pure diffuse, so a facing value kept from
// the first render would fail.
TEST_F(ObliqueSliceRendering, PlaneChangeTakesEffectAtTheNextTraversal) {
    look(SbVec3f(1, 0, 0));
    Ref<OivObliqueSlice> slice(new OivObliqueSlice(true));
    slice->plane.setValue(SbPlane(SbVec3f(0, 0, 1), 0.0f));
    const RenderResult edgeOn = renderWith(slice.get());
    slice->plane.setValue(SbPlane(SbVec3f(1, 0, 0), 0.0f));
    const RenderResult faceOn = renderWith(slice.get());

    ASSERT_EQ(2u, edgeOn.draws.size());
    ASSERT_EQ(2u, faceOn.draws.size());
    EXPECT_TRUE(nearVec(edgeOn.draws[0].emissive, kEmissive));
    EXPECT_TRUE(nearVec(faceOn.draws[0].emissive, kDiffuse));
}

// The view is face on, where shading would change the colour most, so equal colours show that it
// is really off. Equal push and pop counts show that the state is not touched either.
TEST_F(ObliqueSliceRendering, ShadingOffDrawsExactlyAsTheBaseSlice) {
    look(SbVec3f(0, 0, -1));
    const SbPlane plane(SbVec3f(0, 0, 1), 0.5f);
    Ref<SoObliqueSlice> plain(new SoObliqueSlice);
    Ref<OivObliqueSlice> unshaded(new OivObliqueSlice(false));
    plain->plane.setValue(plane);
    unshaded->plane.setValue(plane);

    const RenderResult base = renderWith(plain.get());
    const RenderResult ours = renderWith(unshaded.get());

    ASSERT_EQ(2u, base.draws.size());
    ASSERT_EQ(2u, ours.draws.size());
    EXPECT_EQ(unshaded.get(), ours.draws[0].node);
    EXPECT_EQ(base.draws[0].kind, ours.draws[0].kind);
    EXPECT_EQ(base.draws[0].plane, ours.draws[0].plane);
    EXPECT_EQ(base.draws[0].diffuse, ours.draws[0].diffuse);
    EXPECT_EQ(base.draws[0].emissive, ours.draws[0].emissive);
    EXPECT_EQ(base.draws[0].modelMatrix, ours.draws[0].modelMatrix);
    EXPECT_EQ(base.pushes, ours.pushes);
    EXPECT_EQ(base.pops, ours.pops);
}

// Counted relative to a plain slice, because other nodes in the scene may push the state as well.
TEST_F(ObliqueSliceRendering, ShadingOnAddsOnePushAndItsPop) {
    look(SbVec3f(0, 0, -1));
    Ref<SoObliqueSlice> plain(new SoObliqueSlice);
    Ref<OivObliqueSlice> shaded(new OivObliqueSlice(true));
    const RenderResult base = renderWith(plain.get());
    const RenderResult ours = renderWith(shaded.get());
    EXPECT_EQ(base.pushes + 1, ours.pushes);
    EXPECT_EQ(base.pops + 1, ours.pops);
}

TEST_F(ObliqueSliceRendering, NothingHappensWhenTheShapeShouldNotRender) {
    look(SbVec3f(0, 0, -1));
    SoDrawStyle* style = new SoDrawStyle;
    style->style.setValue(SoDrawStyle::INVISIBLE);
    // Added before renderWith, so it comes ahead of the slice and the witness and hides both. It
    // stays in the scene for all the renders here, as renderWith removes just the two nodes it
    // added.
    root->addChild(style);
    Ref<SoObliqueSlice> plain(new SoObliqueSlice);
    const RenderResult base = renderWith(plain.get());

    for (bool shading : {false, true}) {
        SCOPED_TRACE(shading ? "shading on" : "shading off");
        Ref<OivObliqueSlice> slice(new OivObliqueSlice(shading));
        const RenderResult ours = renderWith(slice.get());
        EXPECT_TRUE(ours.draws.empty());
        // With shading on, an extra push would show here even though nothing is drawn, so the
        // decision not to render has to come before the push.
        EXPECT_EQ(base.pushes, ours.pushes);
        EXPECT_EQ(base.pops, ours.pops);
    }
}

TEST_F(ObliqueSliceRendering, FactoryMadeSliceHasShadingOff) {
    look(SbVec3f(0, 0, -1));
    SoType type = OivObliqueSlice::getClassTypeId();
    Ref<OivObliqueSlice> slice(static_cast<OivObliqueSlice*>(type.createInstance()));
    const RenderResult result = renderWith(slice.get());
    ASSERT_EQ(2u, result.draws.size());
    // Seen face on, a shaded slice would have the diffuse colour here, so the unchanged emissive
    // proves that shading is off.
    EXPECT_EQ(kEmissive, result.draws[0].emissive);
}

} // namespace
