/*
 * Renders orthogonal slices in a small scene and checks the emissive colour they are drawn with.
 * With shading on, the emissive moves from the inherited emissive towards the diffuse colour by
 * the absolute cosine between the view direction and the slice normal, taken in the slice's own
 * frame. The fixture sets colours, view and transform first; renderWith then traverses the slice
 * and returns the recorded draws with the push and pop counts. Draw 0 is the slice and draw 1 the
 * witness, which shows the state left behind. Further tests compare against a plain SoOrthoSlice,
 * so the scene's own pushes cancel out.
 */
#include "NodesTestSupport.h"

#include "OivVolumeNodes/nodes/OivOrthoSlice.h"

#include <Inventor/SbRotation.h>
#include <Inventor/fields/SoSFEnum.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoTransform.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

using nodestest::nearVec;
using nodestest::Ref;
using nodestest::RenderResult;

// Sine of 60 degrees. Paired with 0.5, the cosine, it gives a unit direction 60 degrees off an
// axis.
const float kSin60 = 0.8660254f;

// Starts with red diffuse on black emissive, so the red part of a drawn emissive is the blend
// factor itself.
class OrthoSliceScene : public nodestest::SliceScene<SoOrthoSlice> {
protected:
    OrthoSliceScene() { setColours(SbColor(1, 0, 0), SbColor(0, 0, 0)); }
};

// The expected colour is emissive + f * (diffuse - emissive), where f is the absolute cosine of
// the angle between the view and the slice normal.
struct ShadingCase {
    // Becomes part of the gtest case name, so it must be unique in the list and made of letters,
    // digits or underscores.
    const char* name;
    // A plain int, so that values outside 0 to 2 can be tried.
    int axis;
    SbVec3f viewDirection;
    SbRotation modelRotation;
    SbVec3f modelScale;
    SbColor diffuse;
    SbColor emissive;
    SbColor expected;
};

// Cases print by name.
void PrintTo(const ShadingCase& c, std::ostream* os) {
    *os << c.name;
}

const SbRotation kNoTurn;
const SbVec3f kUnitScale(1, 1, 1);
const SbColor kRed(1, 0, 0);
const SbColor kBlack(0, 0, 0);

class OrthoSliceShading : public OrthoSliceScene,
                          public ::testing::WithParamInterface<ShadingCase> {};

TEST_P(OrthoSliceShading, EmissiveFollowsTheViewAngleAndIsRestoredAfter) {
    const ShadingCase& c = GetParam();
    setColours(c.diffuse, c.emissive);
    look(c.viewDirection);
    transform->rotation.setValue(c.modelRotation);
    transform->scaleFactor.setValue(c.modelScale);
    Ref<OivOrthoSlice> slice(new OivOrthoSlice(true));
    slice->axis.setValue(c.axis);

    const RenderResult result = renderWith(slice.get());

    // Stop here on a wrong count, since the checks below index both draws.
    ASSERT_EQ(2u, result.draws.size());
    EXPECT_EQ(slice.get(), result.draws[0].node);
    EXPECT_TRUE(nearVec(result.draws[0].emissive, c.expected));
    EXPECT_TRUE(nearVec(result.draws[0].diffuse, c.diffuse));
    EXPECT_EQ(witness.get(), result.draws[1].node);
    // Zero tolerance: the inherited emissive must come back exactly, not nearly.
    EXPECT_TRUE(nearVec(result.draws[1].emissive, c.emissive, 0.0f));
    // A depth other than zero would mean a push without its pop.
    EXPECT_EQ(0, result.depthAfter);
}

// Carries the Z axis onto X, so a Z slice turned by it is edge-on to a view along world Z.
const SbRotation kQuarterTurnAboutY(SbVec3f(0, 1, 0), 1.5707963f);

// BlendFromBlue, traced: the direction (sin 60, 0, -0.5) against the Z normal gives |-0.5| = 0.5,
// and halfway from (0, 0, 1) to (1, 0, 0) is (0.5, 0, 0.5). In TurnedSixtySeenFaceOn a 60 degree
// turn about Y carries Z to (sin 60, 0, 0.5), which is the view direction, so the factor is 1.
// FromBehind and SixtyFromBehind pair with FaceOn and Sixty to show that the sign of the cosine is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrthoSliceShading,
    ::testing::Values(
        ShadingCase{"FaceOn", 2, SbVec3f(0, 0, -1), kNoTurn, kUnitScale, kRed, kBlack, kRed},
        ShadingCase{"Sixty", 2, SbVec3f(kSin60, 0, -0.5f), kNoTurn, kUnitScale, kRed, kBlack,
                    SbColor(0.5f, 0, 0)},
        ShadingCase{"EdgeOn", 2, SbVec3f(1, 0, 0), kNoTurn, kUnitScale, kRed, kBlack, kBlack},
        ShadingCase{"FromBehind", 2, SbVec3f(0, 0, 1), kNoTurn, kUnitScale, kRed, kBlack, kRed},
        ShadingCase{"SixtyFromBehind", 2, SbVec3f(0, kSin60, 0.5f), kNoTurn, kUnitScale, kRed,
                    kBlack, SbColor(0.5f, 0, 0)},
        ShadingCase{"XFaceOn", 0, SbVec3f(-1, 0, 0), kNoTurn, kUnitScale, kRed, kBlack, kRed},
        ShadingCase{"XSeenAlongY", 0, SbVec3f(0, -1, 0), kNoTurn, kUnitScale, kRed, kBlack, kBlack},
        ShadingCase{"YFaceOn", 1, SbVec3f(0, 1, 0), kNoTurn, kUnitScale, kRed, kBlack, kRed},
        ShadingCase{"YSeenAlongZ", 1, SbVec3f(0, 0, -1), kNoTurn, kUnitScale, kRed, kBlack, kBlack},
        // Axis values outside 0 to 2 shade as X.
        ShadingCase{"BadAxisAlongX", 7, SbVec3f(1, 0, 0), kNoTurn, kUnitScale, kRed, kBlack, kRed},
        ShadingCase{"BadAxisAlongZ", -1, SbVec3f(0, 0, -1), kNoTurn, kUnitScale, kRed, kBlack,
                    kBlack},
        // The view is taken into the slice's own frame: turned a quarter about Y, a Z slice
        // faces along world X.
        ShadingCase{"TurnedSeenAlongX", 2, SbVec3f(1, 0, 0), kQuarterTurnAboutY, kUnitScale, kRed,
                    kBlack, kRed},
        ShadingCase{"TurnedSeenAlongZ", 2, SbVec3f(0, 0, -1), kQuarterTurnAboutY, kUnitScale, kRed,
                    kBlack, kBlack},
        ShadingCase{"TurnedSixtySeenFaceOn", 2, SbVec3f(kSin60, 0, 0.5f),
                    SbRotation(SbVec3f(0, 1, 0), 1.0471976f), kUnitScale, kRed, kBlack, kRed},
        // A scaled frame must not scale the result: the direction is normalised.
        ShadingCase{"ScaledFaceOn", 2, SbVec3f(0, 0, -1), kNoTurn, SbVec3f(3, 3, 3), kRed, kBlack,
                    kRed},
        ShadingCase{"ScaledSixty", 2, SbVec3f(kSin60, 0, -0.5f), kNoTurn,
                    SbVec3f(0.25f, 0.25f, 0.25f), kRed, kBlack, SbColor(0.5f, 0, 0)},
        // A lit emissive moves towards the diffuse colour; nothing is clamped.
        ShadingCase{"BlendFromBlue", 2, SbVec3f(kSin60, 0, -0.5f), kNoTurn, kUnitScale, kRed,
                    SbColor(0, 0, 1), SbColor(0.5f, 0, 0.5f)},
        ShadingCase{"Unclamped", 2, SbVec3f(0, 0, -1), kNoTurn, kUnitScale, SbColor(2, -1, 0.5f),
                    SbColor(0, 0, 1), SbColor(2, -1, 0.5f)}),
    [](const ::testing::TestParamInfo<ShadingCase>& info) { return std::string(info.param.name); });

using OrthoSliceRendering = OrthoSliceScene;

// Apart from the node that drew, a slice built with shading off must record the same draw as its
// base class.
TEST_F(OrthoSliceRendering, ShadingOffDrawsExactlyAsTheBaseSlice) {
    look(SbVec3f(0, 0, -1));
    Ref<SoOrthoSlice> plain(new SoOrthoSlice);
    Ref<OivOrthoSlice> unshaded(new OivOrthoSlice(false));
    // The cast gives both list elements one type, which the braced list needs for deduction.
    for (SoOrthoSlice* s : {plain.get(), static_cast<SoOrthoSlice*>(unshaded.get())}) {
        s->axis.setValue(1);
        s->sliceNumber.setValue(3);
        s->interpolation.setValue(0);
    }

    const RenderResult base = renderWith(plain.get());
    const RenderResult ours = renderWith(unshaded.get());

    ASSERT_EQ(2u, base.draws.size());
    ASSERT_EQ(2u, ours.draws.size());
    const SoGLRenderAction::SliceDraw& a = base.draws[0];
    const SoGLRenderAction::SliceDraw& b = ours.draws[0];
    EXPECT_EQ(unshaded.get(), b.node);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.axis, b.axis);
    EXPECT_EQ(a.sliceNumber, b.sliceNumber);
    EXPECT_EQ(a.plane, b.plane);
    EXPECT_EQ(a.interpolation, b.interpolation);
    // Exact comparison fits here, as both slices are drawn with the scene's unmodified colours.
    EXPECT_EQ(a.diffuse, b.diffuse);
    EXPECT_EQ(a.emissive, b.emissive);
    EXPECT_EQ(a.modelMatrix, b.modelMatrix);
    EXPECT_EQ(a.volumeData, b.volumeData);
    // No push or pop of its own.
    EXPECT_EQ(base.pushes, ours.pushes);
    EXPECT_EQ(base.pops, ours.pops);
}

// Counting against a plain slice leaves the shading's own push and pop as the difference.
TEST_F(OrthoSliceRendering, ShadingOnAddsOnePushAndItsPop) {
    look(SbVec3f(0, 0, -1));
    Ref<SoOrthoSlice> plain(new SoOrthoSlice);
    Ref<OivOrthoSlice> shaded(new OivOrthoSlice(true));

    const RenderResult base = renderWith(plain.get());
    const RenderResult ours = renderWith(shaded.get());

    EXPECT_EQ(base.pushes + 1, ours.pushes);
    EXPECT_EQ(base.pops + 1, ours.pops);
    EXPECT_EQ(0, ours.depthAfter);
}

// An invisible draw style stops the slice and the witness alike, hence no draws at all. Equal push
// counts with shading on show that the slice decides not to render before it pushes any state.
TEST_F(OrthoSliceRendering, NothingHappensWhenTheShapeShouldNotRender) {
    look(SbVec3f(0, 0, -1));
    SoDrawStyle* style = new SoDrawStyle;
    style->style.setValue(SoDrawStyle::INVISIBLE);
    root->addChild(style);
    Ref<SoOrthoSlice> plain(new SoOrthoSlice);
    const RenderResult base = renderWith(plain.get());

    for (bool shading : {false, true}) {
        SCOPED_TRACE(shading ? "shading on" : "shading off");
        Ref<OivOrthoSlice> slice(new OivOrthoSlice(shading));
        const RenderResult ours = renderWith(slice.get());
        EXPECT_TRUE(ours.draws.empty());
        EXPECT_EQ(base.pushes, ours.pushes);
        EXPECT_EQ(base.pops, ours.pops);
    }
}

// Face-on is the view where shading would turn the emissive fully red, so black proves that it is
// off.
TEST_F(OrthoSliceRendering, FactoryMadeSliceHasShadingOff) {
    look(SbVec3f(0, 0, -1));
    SoType type = OivOrthoSlice::getClassTypeId();
    // createInstance returns an untyped pointer, so the cast must name the class the type belongs
    // to.
    Ref<OivOrthoSlice> slice(static_cast<OivOrthoSlice*>(type.createInstance()));
    const RenderResult result = renderWith(slice.get());
    ASSERT_EQ(2u, result.draws.size());
    EXPECT_EQ(kBlack, result.draws[0].emissive);
}

// Looking along X, an X slice is face-on and shades red. Setting the master field to 2 makes it a
// Z slice seen edge-on, which shades black, although nothing touches the slice itself between the
// two renders.
TEST_F(OrthoSliceRendering, ConnectedAxisIsBroughtUpToDateAtEveryTraversal) {
    look(SbVec3f(1, 0, 0));
    SoSFEnum master;
    master.setValue(0);
    Ref<OivOrthoSlice> slice(new OivOrthoSlice(true));
    ASSERT_TRUE(slice->axis.connectFrom(&master));

    const RenderResult alongNormal = renderWith(slice.get());
    master.setValue(2);
    const RenderResult edgeOn = renderWith(slice.get());
    // Done ahead of the ASSERTs below, so a failing one cannot return with the connection still in
    // place.
    slice->axis.disconnect();

    ASSERT_EQ(2u, alongNormal.draws.size());
    ASSERT_EQ(2u, edgeOn.draws.size());
    EXPECT_TRUE(nearVec(alongNormal.draws[0].emissive, kRed));
    EXPECT_TRUE(nearVec(edgeOn.draws[0].emissive, kBlack));
}

} // namespace
