/*
 * Checks that scene graphs survive being written as Inventor ascii text and read back, and that
 * the reader turns down text it cannot accept. Most tests pair two helpers: one turns a node into
 * a string, the other parses a string into a referenced separator or null. A round trip is judged
 * mainly by writing the result again and comparing text, with spot checks on types, fields and
 * shared nodes. Reading wraps the file's top-level nodes in a new separator, so a written root
 * comes back as its child 0. Nodes are reference counted, so a root is referenced before use and
 * released at the end of its test.
 */
#include "StandinTestSupport.h"
#include "TestSupport.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSwitch.h>
#include <Inventor/nodes/SoTransform.h>
#include <Inventor/nodes/SoTransformSeparator.h>
#include <Inventor/nodes/SoTranslation.h>
#include <VolumeViz/nodes/SoObliqueSlice.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>
#include <VolumeViz/nodes/SoROI.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <random>
#include <string>

namespace {

using standintest::Toolkit;

// Returns a copy of the bytes, since the buffer belongs to the action's output and the action ends
// with this call. The length is passed explicitly, so the copy does not rely on a terminator. The
// check is an EXPECT because ASSERT macros only work in functions returning void. The caller must
// hold a reference on root, or applying the action could delete it.
std::string writeScene(SoNode* root) {
    SoWriteAction write;
    write.apply(root);
    void* buffer = nullptr;
    std::size_t size = 0;
    EXPECT_TRUE(write.getOutput()->getBuffer(buffer, size));
    return std::string(static_cast<const char*>(buffer), size);
}

// Reads text into a referenced separator, or null.
SoSeparator* readScene(const std::string& text) {
    SoInput in;
    in.setBuffer(text.data(), text.size());
    SoSeparator* root = SoDB::readAll(&in);
    // The caller owns this one reference and must drop it with unref. Null is passed through, so
    // tests for refused input can compare the result directly.
    if (root != nullptr)
        root->ref();
    return root;
}

// A slice of an extension class: written under its parent's name.
class ExtensionSlice : public SoOrthoSlice {
public:
    const char* getFileFormatName() const override { return "OrthoSlice"; }
    SoType getTypeId() const override { return type(); }
    // Registration happens on the first call and the static keeps the result, so later calls
    // return the same type. Text naming TestExtensionSlice can only be read after this has run
    // once.
    static SoType type() {
        static const SoType t =
            SoType::createType(SoOrthoSlice::getClassTypeId(), SbName("TestExtensionSlice"),
                               [](SoType*) -> void* { return new ExtensionSlice; });
        return t;
    }
};

class SceneFile : public Toolkit {
protected:
    // A scene with every node type, non-default values and a shared node.
    static SoSeparator* buildScene(SoOrthoSlice*& shared) {
        // The root is returned without a reference, so callers must ref it before applying an
        // action. Child order matters: the round-trip test finds the camera at 0, the ROI at 4,
        // the transform separator at 5 and the shared slice at 6.
        SoSeparator* root = new SoSeparator;
        SoPerspectiveCamera* cam = new SoPerspectiveCamera;
        cam->position.setValue(1.5f, -2.0f, 30.0f);
        cam->heightAngle.setValue(0.5f);
        cam->orientation.setValue(SbVec3f(0, 1, 0), 0.3f);
        root->addChild(cam);
        SoMaterial* mat = new SoMaterial;
        mat->diffuseColor.setValue(1, 0, 0);
        mat->emissiveColor.setValue(0.1f, 0.2f, 0.3f);
        root->addChild(mat);
        SoDrawStyle* style = new SoDrawStyle;
        style->style = SoDrawStyle::LINES;
        root->addChild(style);
        SoVolumeData* data = new SoVolumeData;
        root->addChild(data);
        SoROI* roi = new SoROI;
        roi->box.setValue(10, 10, 5, 20, 30, 15);
        root->addChild(roi);
        SoTransformSeparator* ts = new SoTransformSeparator;
        SoTranslation* t = new SoTranslation;
        t->translation.setValue(-0.5f, 0, 0);
        ts->addChild(t);
        SoSwitch* sw = new SoSwitch;
        sw->whichChild.setValue(0);
        // The caller gets a borrowed pointer: the slice belongs to its two parents, the switch
        // here and the root further down, and goes away with the scene.
        shared = new SoOrthoSlice;
        shared->axis = SoOrthoSlice::Y;
        shared->sliceNumber.setValue(49u);
        shared->interpolation = SoOrthoSlice::NEAREST;
        sw->addChild(shared);
        ts->addChild(sw);
        root->addChild(ts);
        root->addChild(shared); // referenced twice
        SoTransform* xf = new SoTransform;
        xf->scaleFactor.setValue(2, 3, 4);
        root->addChild(xf);
        SoObliqueSlice* ob = new SoObliqueSlice;
        ob->plane.setValue(SbPlane(SbVec3f(0, 0, 1), 2.5f));
        root->addChild(ob);
        root->addChild(new SoCallback);
        root->addChild(new SoOrthographicCamera);
        return root;
    }
};

TEST_F(SceneFile, WrittenSceneReadsBackTheSame) {
    SoOrthoSlice* shared = nullptr;
    SoSeparator* scene = buildScene(shared);
    scene->ref();
    const std::string text = writeScene(scene);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the text begins with this header.
    EXPECT_EQ(text.rfind("#Inventor V2.1 ascii\n", 0), 0u);

    SoSeparator* read = readScene(text);
    ASSERT_NE(read, nullptr) << text;
    ASSERT_EQ(read->getNumChildren(), 1);
    SoNode* again = read->getChild(0);
    // Equal text covers whatever the writer puts out, including fields that the checks below do
    // not name.
    EXPECT_EQ(writeScene(again), text);

    ASSERT_TRUE(again->isOfType(SoSeparator::getClassTypeId()));
    SoSeparator* sep = static_cast<SoSeparator*>(again);
    ASSERT_EQ(sep->getNumChildren(), scene->getNumChildren());
    for (int i = 0; i < sep->getNumChildren(); ++i)
        EXPECT_EQ(sep->getChild(i)->getTypeId(), scene->getChild(i)->getTypeId()) << i;

    // The shared slice is one node again, with its values.
    SoNode* fromSwitch =
        static_cast<SoGroup*>(static_cast<SoGroup*>(sep->getChild(5))->getChild(1))->getChild(0);
    // This compares pointers, not values: two equal copies of the slice would fail. The path on
    // the left is child 5, the transform separator, then its child 1, the switch, then that node's
    // child 0.
    EXPECT_EQ(fromSwitch, sep->getChild(6));
    ASSERT_TRUE(fromSwitch->isOfType(SoOrthoSlice::getClassTypeId()));
    const SoOrthoSlice* slice = static_cast<const SoOrthoSlice*>(fromSwitch);
    EXPECT_EQ(slice->axis.getValue(), SoOrthoSlice::Y);
    EXPECT_EQ(slice->sliceNumber.getValue(), 49u);
    EXPECT_EQ(slice->interpolation.getValue(), SoOrthoSlice::NEAREST);
    const SoROI* roi = static_cast<const SoROI*>(sep->getChild(4));
    EXPECT_EQ(roi->box.getValue(), SbBox3s(10, 10, 5, 20, 30, 15));
    const SoPerspectiveCamera* cam = static_cast<const SoPerspectiveCamera*>(sep->getChild(0));
    EXPECT_EQ(cam->position.getValue(), SbVec3f(1.5f, -2.0f, 30.0f));
    // The rotation is compared with a tolerance because its conversion to and from text can change
    // the last digits.
    EXPECT_TRUE(cam->orientation.getValue().equals(SbRotation(SbVec3f(0, 1, 0), 0.3f), 1e-6f));

    read->unref();
    scene->unref();
}

TEST_F(SceneFile, NodesAreWrittenByFileFormatNameAndNamesSurvive) {
    SoSeparator* root = new SoSeparator;
    root->ref();
    ExtensionSlice* ext = new ExtensionSlice;
    ext->sliceNumber.setValue(7u);
    ext->setName("Face_0");
    root->addChild(ext);
    const std::string text = writeScene(root);
    EXPECT_NE(text.find("DEF Face_0 OrthoSlice {"), std::string::npos) << text;
    EXPECT_NE(text.find("sliceNumber 7"), std::string::npos);
    // The axis was never set in this test, so this expects a default value to appear in the text
    // as well.
    EXPECT_NE(text.find("axis Z"), std::string::npos);

    SoSeparator* read = readScene(text);
    ASSERT_NE(read, nullptr);
    SoNode* slice = static_cast<SoGroup*>(read->getChild(0))->getChild(0);
    // The text only says OrthoSlice, so the node comes back as the parent class; the extension
    // type is not kept, while the field values and the name are written.
    EXPECT_EQ(slice->getTypeId(), SoOrthoSlice::getClassTypeId());
    EXPECT_EQ(slice->getName(), SbName("Face_0"));
    read->unref();
    root->unref();
}

// Two separate nodes carry one name, unlike a single node used twice. Both must come back under
// exactly that name, and a second write must give the same text.
TEST_F(SceneFile, NodesSharingANameKeepItWhenReadBack) {
    SoSeparator* root = new SoSeparator;
    root->ref();
    for (int i = 0; i < 2; ++i) {
        SoOrthoSlice* slice = new SoOrthoSlice;
        slice->setName("face");
        root->addChild(slice);
    }
    const std::string text = writeScene(root);
    SoSeparator* read = readScene(text);
    ASSERT_NE(read, nullptr) << text;
    const SoGroup* group = static_cast<SoGroup*>(read->getChild(0));
    ASSERT_EQ(group->getNumChildren(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(group->getChild(i)->getName(), SbName("face")) << i << "\n" << text;
    EXPECT_EQ(writeScene(read->getChild(0)), text);
    read->unref();
    root->unref();
}

TEST_F(SceneFile, ReadCreatesRegisteredTypesThroughTheirFactories) {
    // Called for its side effect: it registers the type, so this test does not depend on another
    // one having run first.
    ExtensionSlice::type();
    SoSeparator* read = readScene("#Inventor V2.1 ascii\n"
                                  "TestExtensionSlice { sliceNumber 3 }\n"
                                  "Group { }  # a comment\n");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getNumChildren(), 2);
    EXPECT_EQ(read->getChild(0)->getTypeId(), ExtensionSlice::type());
    EXPECT_EQ(static_cast<SoOrthoSlice*>(read->getChild(0))->sliceNumber.getValue(), 3u);
    read->unref();
}

TEST_F(SceneFile, FilesOnDisk) {
    // Declared before the streams, so it is destroyed after them.
    testsupport::TempDir dir;
    SoOrthoSlice* shared = nullptr;
    SoSeparator* scene = buildScene(shared);
    scene->ref();
    SoOutput out;
    ASSERT_TRUE(out.openFile(dir.file("scene.iv").c_str()));
    SoWriteAction write(&out);
    write.apply(scene);
    // The file has to be closed before it is opened for reading, so that all output has reached
    // it.
    out.closeFile();

    SoInput in;
    ASSERT_TRUE(in.openFile(dir.file("scene.iv").c_str()));
    SoSeparator* read = SoDB::readAll(&in);
    ASSERT_NE(read, nullptr);
    read->ref();
    EXPECT_EQ(writeScene(read->getChild(0)), writeScene(scene));
    read->unref();
    scene->unref();

    EXPECT_FALSE(in.openFile(dir.file("missing.iv").c_str()));
}

TEST_F(SceneFile, ReadOneNodeAtATime) {
    const std::string text = "#Inventor V2.1 ascii\nSeparator { }\nSwitch { whichChild -3 }\n";
    SoInput in;
    // Both reads share this input, and each continues where the last one stopped. The header
    // appears once, ahead of the first node.
    in.setBuffer(text.data(), text.size());
    SoNode* node = nullptr;
    ASSERT_TRUE(SoDB::read(&in, node));
    node->ref();
    EXPECT_EQ(node->getTypeId(), SoSeparator::getClassTypeId());
    node->unref();
    ASSERT_TRUE(SoDB::read(&in, node));
    node->ref();
    EXPECT_EQ(static_cast<SoSwitch*>(node)->whichChild.getValue(), SO_SWITCH_ALL);
    node->unref();
    // At the end of the text the read must fail and also reset node, which until then still holds
    // the address of the released switch.
    EXPECT_FALSE(SoDB::read(&in, node));
    EXPECT_EQ(node, nullptr);
}

TEST_F(SceneFile, EmptySceneAndVersionTwoHeader) {
    // A header with nothing but a comment after it is a valid empty scene and gives a separator
    // without children, whereas a wholly empty string is refused in the next test.
    SoSeparator* empty = readScene("#Inventor V2.1 ascii\n\n# nothing here\n");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getNumChildren(), 0);
    empty->unref();
    // Also covers CRLF after the header, braces without a space between them and a missing final
    // newline.
    SoSeparator* v20 = readScene("#Inventor V2.0 ascii\r\nGroup {}");
    ASSERT_NE(v20, nullptr);
    EXPECT_EQ(v20->getNumChildren(), 1);
    v20->unref();
}

TEST_F(SceneFile, MalformedInputIsRefused) {
    const std::string h = "#Inventor V2.1 ascii\n";
    // The first four cases bring their own header or none; the rest fail after a valid one. Some
    // values are out of range: 40000 is above the 32767 a short can hold, and 1e99 is too large
    // for a float. "DEF a Group { USE a }" would make a group its own child. The case with an
    // embedded NUL passes its length, 21, because building from a plain literal would stop at the
    // NUL and leave a valid scene.
    const std::string cases[] = {
        "",
        "Separator { }",
        "#Inventor V1.0 ascii\nSeparator { }",
        "#Inventor V2.1 binary\nSeparator { }",
        h + "Separator {",
        h + "Separator }",
        h + "}",
        h + "{",
        h + "NoSuchNode { }",
        h + "Node { }",
        h + "Shape { }",
        h + "Camera { }",
        h + "GLRenderAction { }",
        h + "Separator Group { }",
        h + "OrthoSlice { nosuchfield 1 }",
        h + "OrthoSlice { sliceNumber -1 }",
        h + "OrthoSlice { sliceNumber abc }",
        h + "OrthoSlice { sliceNumber }",
        h + "OrthoSlice { axis Q }",
        h + "OrthoSlice { axis 99999999999 }",
        h + "Translation { translation 1 2 }",
        h + "Translation { translation 1 2 1e99 }",
        h + "ROI { box 0 0 0 1 1 40000 }",
        h + "OrthoSlice { Separator { } }",
        h + "Separator { USE missing }",
        h + "USE",
        h + "DEF",
        h + "DEF a",
        h + "DEF { Group { } }",
        h + "DEF a Group { USE a }",
        h + "Group { } }",
        h + "Group { sliceNumber 3 }",
        h + std::string("Group { } \0 Group { }", 21),
        h + "Separator { Separator { Separator { Separator { Separator {",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        SoSeparator* read = readScene(text);
        EXPECT_EQ(read, nullptr);
        // Releases a scene that was wrongly accepted, so the remaining cases still run without a
        // leak.
        if (read != nullptr)
            read->unref();
    }
    SoInput nothing;
    EXPECT_EQ(SoDB::readAll(&nothing), nullptr);
    EXPECT_EQ(SoDB::readAll(nullptr), nullptr);
}

TEST_F(SceneFile, NestingIsCapped) {
    // Builds balanced text, so depth is the only possible reason for refusal: a depth of 2 gives
    // two opening lines followed by two closing ones.
    auto nested = [](int depth) {
        std::string text = "#Inventor V2.1 ascii\n";
        for (int i = 0; i < depth; ++i)
            text += "Group {\n";
        for (int i = 0; i < depth; ++i)
            text += "}\n";
        return text;
    };
    SoSeparator* ok = readScene(nested(128));
    ASSERT_NE(ok, nullptr);
    ok->unref();
    EXPECT_EQ(readScene(nested(129)), nullptr);
    EXPECT_EQ(readScene(nested(100000)), nullptr); // fails fast, no deep recursion
}

TEST_F(SceneFile, UseRefersToTheLatestDefinition) {
    SoSeparator* read = readScene("#Inventor V2.1 ascii\n"
                                  "Group { DEF a OrthoSlice { sliceNumber 1 } USE a "
                                  "DEF a OrthoSlice { sliceNumber 2 } USE a }\n");
    ASSERT_NE(read, nullptr);
    SoGroup* g = static_cast<SoGroup*>(read->getChild(0));
    ASSERT_EQ(g->getNumChildren(), 4);
    // Children 0 and 1 are the first slice, 2 and 3 the second: redefining a name affects later
    // uses only and leaves earlier ones alone.
    EXPECT_EQ(g->getChild(0), g->getChild(1));
    EXPECT_EQ(g->getChild(2), g->getChild(3));
    EXPECT_NE(g->getChild(0), g->getChild(2));
    EXPECT_EQ(static_cast<SoOrthoSlice*>(g->getChild(3))->sliceNumber.getValue(), 2u);
    read->unref();
}

// Each level uses the one before twice: a traversal visits 2^levels nodes.
std::string doublingScene(int levels) {
    // The text grows by one line per level while the visits double. With 2 levels, n2 holds n1
    // twice and n1 holds n0 twice, so walking n2 reaches n0 four times.
    std::string text = "#Inventor V2.1 ascii\nDEF n0 Group { }\n";
    for (int i = 1; i <= levels; ++i)
        text += "DEF n" + std::to_string(i) + " Group { USE n" + std::to_string(i - 1) + " USE n" +
                std::to_string(i - 1) + " }\n";
    return text;
}

TEST_F(SceneFile, SharingThatWouldMakeTraversalsExplodeIsRefused) {
    SoSeparator* small = readScene(doublingScene(10));
    ASSERT_NE(small, nullptr);
    // Ten levels give n0 to n10, which are 11 top-level nodes.
    EXPECT_EQ(small->getNumChildren(), 11);
    small->unref();
    // Just 41 short definitions, yet walking n40 would reach n0 2^40 times, about 1.1 trillion.
    // The longest path has 41 groups, well under the 128 accepted by the nesting test, so the
    // refusal has to come from the amount of sharing.
    EXPECT_EQ(readScene(doublingScene(40)), nullptr);
}

// Damaged copies of a valid scene must read cleanly or fail cleanly.
TEST_F(SceneFile, MutatedScenesNeverCrash) {
    SoOrthoSlice* shared = nullptr;
    SoSeparator* scene = buildScene(shared);
    scene->ref();
    const std::string text = writeScene(scene);
    scene->unref();
    // The fixed seed gives the same number sequence on each run, so a failing round can be
    // repeated.
    std::mt19937 rng(12345);
    const char alphabet[] = "{}[],#\n 0123456789-.eDEFUSEGroupSeparator\x01\xff";
    int readBack = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string damaged = text;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The header takes indexes 0 to 20, so edits start beyond it and damage the node text
            // rather than just the header. The text must stay longer than 22 characters, or the
            // modulus would be zero or wrap around; four edits remove at most 32 characters.
            const std::size_t at = 22 + rng() % (damaged.size() - 22);
            switch (rng() % 3) {
            case 0:
                // Subtracting 1 keeps the literal's terminating NUL out of the choice.
                damaged[at] = alphabet[rng() % (sizeof(alphabet) - 1)];
                break;
            case 1:
                damaged.erase(at, 1 + rng() % 8);
                break;
            default:
                // Repeats up to 39 characters taken from anywhere in the text, header included,
                // which can duplicate braces, names or whole fields.
                damaged.insert(at, damaged.substr(rng() % damaged.size(), rng() % 40));
                break;
            }
        }
        SoSeparator* read = readScene(damaged);
        if (read != nullptr) {
            ++readBack;
            // The string is dropped on purpose: writing walks the accepted graph and so shows that
            // it can be traversed.
            writeScene(read);
            read->unref();
        }
    }
    // Without this the test would also pass if the reader refused all the damaged texts and no
    // graph was ever written.
    EXPECT_GT(readBack, 0);
}

} // namespace
