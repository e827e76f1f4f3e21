/*
 * Checks the probe apart from rendering: the child graph it builds, its reference on the callback
 * node, and what its setters write. The graph is a callback followed by six face groups, each with
 * a translation and a switch over a slice, and the other tests reach the nodes through that
 * layout. setInterpolation writes into the slices at once, whereas setInside leaves the nodes
 * alone until a later render.
 */
#include "NodesTestSupport.h"
#include "ProbeTestSupport.h"

#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoTransformSeparator.h>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace {

using nodestest::ExposedProbe;
using nodestest::probeFace;
using nodestest::ProbeFaceNodes;
using nodestest::Ref;

TEST(OivVolumeProbeGraph, SevenChildrenWithTheFaceGraphs) {
    Ref<OivVolumeProbe> probe(new OivVolumeProbe);
    ASSERT_EQ(7, probe->getNumChildren());
    EXPECT_EQ(SoCallback::getClassTypeId(), probe->getChild(0)->getTypeId());
    EXPECT_EQ(0, probe->findChild(probe->getChild(0)));

    // Collects the nodes of the faces, so that one shared between two faces fails the insert
    // below.
    std::set<const SoNode*> seen;
    // Two faces per axis, the minimum side before the maximum side.
    const int expectedAxes[6] = {0, 0, 1, 1, 2, 2};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        SoNode* holder = probe->getChild(1 + i);
        // The type is asserted before the cast, which does no check of its own. Comparing for
        // equality also rejects derived classes.
        ASSERT_EQ(SoTransformSeparator::getClassTypeId(), holder->getTypeId());
        SoGroup* group = static_cast<SoGroup*>(holder);
        ASSERT_EQ(2, group->getNumChildren());
        ASSERT_EQ(SoTranslation::getClassTypeId(), group->getChild(0)->getTypeId());
        ASSERT_EQ(SoSwitch::getClassTypeId(), group->getChild(1)->getTypeId());
        SoSwitch* switcher = static_cast<SoSwitch*>(group->getChild(1));
        ASSERT_EQ(1, switcher->getNumChildren());
        ASSERT_EQ(OivOrthoSlice::getClassTypeId(), switcher->getChild(0)->getTypeId());

        const ProbeFaceNodes face = probeFace(probe.get(), i);
        EXPECT_EQ(expectedAxes[i], face.slice->axis.getValue());
        EXPECT_EQ(1, face.slice->interpolation.getValue());
        // Untouched until the first render traversal.
        EXPECT_EQ(SbVec3f(0, 0, 0), face.translation->translation.getValue());
        EXPECT_EQ(-1, face.switcher->whichChild.getValue());
        EXPECT_EQ(0u, face.slice->sliceNumber.getValue());
        for (const SoNode* node :
             {static_cast<const SoNode*>(holder), static_cast<const SoNode*>(face.translation),
              static_cast<const SoNode*>(face.switcher), static_cast<const SoNode*>(face.slice)})
            EXPECT_TRUE(seen.insert(node).second);
    }
    EXPECT_FALSE(probe->getInside());
}

TEST(OivVolumeProbeGraph, ProbeHoldsItsOwnReferenceOnTheCallbackUntilItGoes) {
    SoNode* callback = nullptr;
    {
        Ref<OivVolumeProbe> probe(new OivVolumeProbe);
        callback = probe->getChild(0);
        // The child list's reference and the probe's own.
        EXPECT_EQ(2, callback->getRefCount());
        // Keeps the callback alive past the probe, so that its count can still be read.
        callback->ref();
    }
    // The child list and the probe have both let go. The test's reference is the one left, and the
    // unref below deletes the node.
    EXPECT_EQ(1, callback->getRefCount());
    callback->unref();
}

TEST(OivVolumeProbeInterpolation, StoredValueAndSlicesFollowTheRule) {
    Ref<ExposedProbe> probe(new ExposedProbe);
    auto sliceInterpolations = [&probe]() {
        std::array<int, 6> values{};
        for (int i = 0; i < 6; ++i)
            values[i] = probeFace(probe.get(), i).slice->interpolation.getValue();
        return values;
    };
    const std::array<int, 6> allNearest{0, 0, 0, 0, 0, 0};
    const std::array<int, 6> allLinear{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(1, probe->storedInterpolation());
    EXPECT_EQ(allLinear, sliceInterpolations());

    probe->setInterpolation(OivVolumeProbe::NEAREST);
    EXPECT_EQ(0, probe->storedInterpolation());
    EXPECT_EQ(allNearest, sliceInterpolations());

    // Any value but NEAREST means linear in the slices, but is stored as given.
    probe->setInterpolation(static_cast<OivVolumeProbe::Interpolation>(2));
    EXPECT_EQ(2, probe->storedInterpolation());
    EXPECT_EQ(allLinear, sliceInterpolations());

    // The stored value alone decides whether anything changes.
    for (int i = 0; i < 6; ++i)
        probeFace(probe.get(), i).slice->interpolation.setValue(0);
    // The loop above set the slices to 0 without the probe's knowledge. Passing the stored value 2
    // again leaves them at 0, so an unchanged value writes nothing.
    probe->setInterpolation(static_cast<OivVolumeProbe::Interpolation>(2));
    EXPECT_EQ(allNearest, sliceInterpolations());
    // Going from 2 to 1 changes the stored value, so the slices are written again although both
    // values mean linear.
    probe->setInterpolation(OivVolumeProbe::LINEAR);
    EXPECT_EQ(1, probe->storedInterpolation());
    EXPECT_EQ(allLinear, sliceInterpolations());
}

TEST(OivVolumeProbeInside, SetInsideAloneChangesNoNode) {
    Ref<OivVolumeProbe> probe(new OivVolumeProbe);
    // The probe, its callback and four nodes per face, 26 in all.
    std::vector<const SoNode*> nodes{probe.get(), probe->getChild(0)};
    for (int i = 0; i < 6; ++i) {
        const ProbeFaceNodes face = probeFace(probe.get(), i);
        nodes.push_back(probe->getChild(1 + i));
        nodes.push_back(face.translation);
        nodes.push_back(face.switcher);
        nodes.push_back(face.slice);
    }
    // Equal counts afterwards mean that no node registered a change, so setInside by itself gives
    // the scene no sign that the mode is different.
    std::vector<uint32_t> before;
    for (const SoNode* node : nodes)
        before.push_back(node->getChangeCount());

    probe->setInside(true);
    EXPECT_TRUE(probe->getInside());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(before[i], nodes[i]->getChangeCount()) << "node " << i;
    probe->setInside(false);
    EXPECT_FALSE(probe->getInside());
}

} // namespace
