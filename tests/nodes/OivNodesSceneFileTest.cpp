/*
 * Writes scenes holding the library's nodes and reads them back, in both directions of naming. On
 * writing, each node must appear under its toolkit base name, so the file reads back as plain
 * toolkit nodes; on reading, text that uses the library's own names must produce the library's
 * classes. One test goes through a temporary file and the others through memory, and each graph
 * read is checked for null before a Ref takes hold of it.
 */
#include "NodesTestSupport.h"
#include "ProbeTestSupport.h"
#include "TestSupport.h"

#include "OivVolumeNodes/nodes/OivObliqueSlice.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransformSeparator.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nodestest::probeFace;
using nodestest::ProbeFaceNodes;
using nodestest::probeSliceNumbers;
using nodestest::probeSwitches;
using nodestest::Ref;

// Copies the text into a string, so the result does not depend on the write action after return.
// An output without a buffer gives an empty string.
std::string writeToMemory(SoNode* root) {
    SoWriteAction write;
    write.apply(root);
    void* buffer = nullptr;
    std::size_t size = 0;
    if (!write.getOutput()->getBuffer(buffer, size))
        return std::string();
    return std::string(static_cast<const char*>(buffer), size);
}

// The text has to live only for this call, as the whole graph is parsed before it returns. The
// result carries no reference yet and may be null, so callers test it before wrapping it in a Ref.
SoSeparator* readFromMemory(const std::string& text) {
    SoInput in;
    in.setBuffer(text.data(), text.size());
    return SoDB::readAll(&in);
}

// Counts plain substring matches, including those inside longer words, and resumes one character
// after each match, so overlaps count too: "aa" occurs twice in "aaa".
std::size_t count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

TEST(OivNodesSceneFile, ProbeIsWrittenAsASeparatorAndReadsBackAsOne) {
    testsupport::TempDir dir;
    const std::string name = dir.file("probe.iv");

    std::vector<unsigned char> samples;
    Ref<SoSeparator> root(new SoSeparator);
    // The camera stands over the middle of the 100 by 50 face, at x 50 and y 25, and looks down at
    // the box from z 1000.
    root->addChild(nodestest::makeCamera(SbVec3f(50, 25, 1000), SbVec3f(0, 0, -1)));
    root->addChild(
        nodestest::makeVolume(samples, SbVec3s(100, 50, 20), SbBox3f(0, 0, 0, 100, 50, 20)));
    OivVolumeProbe* probe = new OivVolumeProbe(true);
    root->addChild(probe);
    // The traversal comes before writing so that the file is compared with faces that have been
    // through a render, not with a freshly built probe.
    nodestest::render(root.get());

    // A second parent for the same probe, so that the camera and the volume stay out of the file.
    // The probe remains in the first graph as well.
    Ref<SoSeparator> probeOnly(new SoSeparator);
    probeOnly->addChild(probe);
    {
        // The output is closed and destroyed at the end of this block, before the file is read
        // back.
        SoOutput out;
        ASSERT_TRUE(out.openFile(name.c_str()));
        SoWriteAction write(&out);
        write.apply(probeOnly.get());
        out.closeFile();
    }
    const std::vector<std::uint8_t> bytes = testsupport::readAll(name);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(std::string::npos, text.find("Oiv")) << text;
    EXPECT_EQ(6u, count(text, "OrthoSlice")) << text;
    // Each of these six lines also contains the shorter "Separator {", which therefore matches 8
    // times in all; the next check subtracts the 6 to leave 2.
    EXPECT_EQ(6u, count(text, "TransformSeparator {")) << text;
    // The outer separator and the probe.
    EXPECT_EQ(2u, count(text, "Separator {") - count(text, "TransformSeparator {")) << text;

    SoInput in;
    ASSERT_TRUE(in.openFile(name.c_str()));
    SoSeparator* read = SoDB::readAll(&in);
    ASSERT_NE(nullptr, read);
    Ref<SoSeparator> back(read);
    // SoDB::readAll puts what it reads under a separator of its own, so the written graph lies one
    // level down: back, then the outer separator, then the probe.
    ASSERT_EQ(1, back->getNumChildren());
    SoSeparator* outer = static_cast<SoSeparator*>(back->getChild(0));
    ASSERT_EQ(SoSeparator::getClassTypeId(), outer->getTypeId());
    ASSERT_EQ(1, outer->getNumChildren());
    SoSeparator* readProbe = static_cast<SoSeparator*>(outer->getChild(0));
    // A plain separator now, holding the faces as they last stood.
    ASSERT_EQ(SoSeparator::getClassTypeId(), readProbe->getTypeId());
    // Child 0 is the callback and children 1 to 6 are the face holders, so face i is found at 1 +
    // i.
    ASSERT_EQ(7, readProbe->getNumChildren());
    EXPECT_EQ(SoCallback::getClassTypeId(), readProbe->getChild(0)->getTypeId());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const ProbeFaceNodes written = probeFace(probe, i);
        // Each pointer cast in this loop is asked for nothing but its type until the assertion on
        // that type has passed.
        SoGroup* holder = static_cast<SoGroup*>(readProbe->getChild(1 + i));
        ASSERT_EQ(SoTransformSeparator::getClassTypeId(), holder->getTypeId());
        ASSERT_EQ(2, holder->getNumChildren());
        const SoTranslation* translation = static_cast<SoTranslation*>(holder->getChild(0));
        const SoSwitch* switcher = static_cast<SoSwitch*>(holder->getChild(1));
        ASSERT_EQ(SoTranslation::getClassTypeId(), translation->getTypeId());
        ASSERT_EQ(SoSwitch::getClassTypeId(), switcher->getTypeId());
        ASSERT_EQ(1, switcher->getNumChildren());
        const SoOrthoSlice* slice = static_cast<SoOrthoSlice*>(switcher->getChild(0));
        ASSERT_EQ(SoOrthoSlice::getClassTypeId(), slice->getTypeId());
        // The original probe is still alive and unchanged since writing, so its fields serve as
        // the expected values for the plain nodes read back.
        EXPECT_EQ(written.translation->translation.getValue(), translation->translation.getValue());
        EXPECT_EQ(written.switcher->whichChild.getValue(), switcher->whichChild.getValue());
        EXPECT_EQ(written.slice->axis.getValue(), slice->axis.getValue());
        EXPECT_EQ(written.slice->sliceNumber.getValue(), slice->sliceNumber.getValue());
        EXPECT_EQ(written.slice->interpolation.getValue(), slice->interpolation.getValue());
    }
}

// Covers both slice classes with shading on. The nodes read back must have exactly the base types,
// so the shading choice does not survive a round trip through a file.
TEST(OivNodesSceneFile, SlicesAreWrittenUnderTheirBaseNames) {
    Ref<SoSeparator> root(new SoSeparator);
    OivOrthoSlice* ortho = new OivOrthoSlice(true);
    ortho->sliceNumber.setValue(7);
    ortho->axis.setValue(0);
    OivObliqueSlice* oblique = new OivObliqueSlice(true);
    oblique->plane.setValue(SbPlane(SbVec3f(0, 1, 0), 2.0f));
    root->addChild(ortho);
    root->addChild(oblique);

    const std::string text = writeToMemory(root.get());
    EXPECT_EQ(std::string::npos, text.find("Oiv")) << text;

    SoSeparator* read = readFromMemory(text);
    ASSERT_NE(nullptr, read) << text;
    Ref<SoSeparator> back(read);
    ASSERT_EQ(1, back->getNumChildren());
    const SoGroup* group = static_cast<SoGroup*>(back->getChild(0));
    ASSERT_EQ(2, group->getNumChildren());
    ASSERT_EQ(SoOrthoSlice::getClassTypeId(), group->getChild(0)->getTypeId());
    ASSERT_EQ(SoObliqueSlice::getClassTypeId(), group->getChild(1)->getTypeId());
    const SoOrthoSlice* orthoBack = static_cast<SoOrthoSlice*>(group->getChild(0));
    EXPECT_EQ(7u, orthoBack->sliceNumber.getValue());
    EXPECT_EQ(0, orthoBack->axis.getValue());
    const SoObliqueSlice* obliqueBack = static_cast<SoObliqueSlice*>(group->getChild(1));
    EXPECT_EQ(oblique->plane.getValue(), obliqueBack->plane.getValue());
}

// Works only after OivVolumeNodes::init has registered the names, since the reader looks each
// class up by name and creates it through its factory.
TEST(OivNodesSceneFile, SceneNamingTheLibrarysClassesReads) {
    const std::string text = "#Inventor V2.1 ascii\n"
                             "Separator {\n"
                             "  OivOrthoSlice { axis Y sliceNumber 4 interpolation NEAREST }\n"
                             "  OivObliqueSlice { }\n"
                             "  OivVolumeProbe { }\n"
                             "}\n";
    SoSeparator* read = readFromMemory(text);
    ASSERT_NE(nullptr, read);
    Ref<SoSeparator> back(read);
    ASSERT_EQ(1, back->getNumChildren());
    const SoGroup* group = static_cast<SoGroup*>(back->getChild(0));
    ASSERT_EQ(3, group->getNumChildren());

    ASSERT_EQ(OivOrthoSlice::getClassTypeId(), group->getChild(0)->getTypeId());
    const OivOrthoSlice* ortho = static_cast<OivOrthoSlice*>(group->getChild(0));
    // The keywords come back as their enum values: Y is 1, and NEAREST below is 0.
    EXPECT_EQ(1, ortho->axis.getValue());
    EXPECT_EQ(4u, ortho->sliceNumber.getValue());
    EXPECT_EQ(0, ortho->interpolation.getValue());
    // A recorded dynamic type shows that the node came from the class factory and not from a plain
    // new.
    ASSERT_NE(nullptr, ortho->getDynamicType());

    EXPECT_EQ(OivObliqueSlice::getClassTypeId(), group->getChild(1)->getTypeId());

    ASSERT_EQ(OivVolumeProbe::getClassTypeId(), group->getChild(2)->getTypeId());
    const OivVolumeProbe* probe = static_cast<OivVolumeProbe*>(group->getChild(2));
    // The text gives the probe an empty body, so these seven children are the ones it builds for
    // itself.
    EXPECT_EQ(7, probe->getNumChildren());
    EXPECT_FALSE(probe->getInside());
}

} // namespace
