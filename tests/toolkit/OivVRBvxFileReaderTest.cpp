/*
 * Checks OivVRBvxFileReader against small bricked files written on the spot, so that the expected
 * samples, ranges and annotations are known in advance. The usual path is that BrickFileWriter
 * writes and closes a file, setBVXFileName names it, and DataChar::ask calls getDataChar, the step
 * that opens it and loads the description the other queries answer from. Tiles and boxes are then
 * read into buffers preset to UNTOUCHED, so a byte the reader did not write shows. The two sides
 * order their axes differently: file axes 0, 1, 2 are toolkit Z, Y, X, and sizes and brick indices
 * swap accordingly.
 */
#include "BvxTestFile.h"
#include "TestSupport.h"

#include "OivVolumeNodes/toolkit/OivVRBvxFileReader.h"
#include "OivVolumeNodes/vv/vvFile.h"

#include <VolumeViz/nodes/SoVolumeData.h>
#include <VolumeViz/nodes/SoVolumeRendering.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using bvxtest::BrickFileWriter;
using bvxtest::makeInfo;
using bvxtest::writeLevel;
using bvxtest::writeMasks;
using testsupport::TempDir;

// 262144 samples: a tile is one whole brick however large a region its box covers, so tile buffers
// are sized from this and not from the box.
constexpr std::size_t TILE_SAMPLES = 64 * 64 * 64;
// Read as a signed byte this is -91, a code that none of the constant-filled bricks holds (1 to
// 12, 22 and -5), so a tile that was left alone cannot pass for one that was filled.
constexpr unsigned char UNTOUCHED = 0xA5;

// The outputs of getDataChar, preset to values that no volume reports.
struct DataChar {
    // untouched() repeats these presets, so a change here must be made there too.
    SbBox3f box{5.0f, 5.0f, 5.0f, 6.0f, 6.0f, 6.0f};
    SoVolumeData::DataType type = SoVolumeData::UNSIGNED_INT32;
    SbVec3s dim{-7, -7, -7};

    // Besides fetching the three values, this is the call that makes the reader open the file
    // named last; tests run it for that effect even where they ignore the outputs.
    void ask(OivVRBvxFileReader& reader) { reader.getDataChar(box, type, dim); }
    bool untouched() const {
        return box == SbBox3f(5.0f, 5.0f, 5.0f, 6.0f, 6.0f, 6.0f) &&
               type == SoVolumeData::UNSIGNED_INT32 && dim == SbVec3s(-7, -7, -7);
    }
};

// readTile into a buffer preset to UNTOUCHED; checks the pointer stays the caller's.
std::vector<unsigned char> readTile(OivVRBvxFileReader& reader, const SbBox3s& box,
                                    int bytesPerSample = 1) {
    // bytesPerSample has to match the format of the open file, as the reader fills a whole tile:
    // SAMPLE_FLOAT32 needs 4 * 262144 = 1048576 bytes. The box plays no part in the size, since it
    // selects a level and an origin only.
    std::vector<unsigned char> buffer(TILE_SAMPLES * bytesPerSample, UNTOUCHED);
    unsigned char* p = buffer.data();
    EXPECT_EQ(reader.readTile(0, p, box), 1);
    EXPECT_EQ(p, buffer.data());
    return buffer;
}

bool allBytes(const std::vector<unsigned char>& buffer, unsigned char value) {
    for (unsigned char b : buffer) {
        if (b != value) {
            return false;
        }
    }
    return true;
}

int bytesOf(int format) {
    return vvBrickStore::sampleFormatSize(format);
}

// Index counts samples, not bytes. The wider formats go through memcpy because a byte buffer gives
// no right to read it through a pointer to another type. Other formats are taken as one signed
// byte, so 0xFB gives -5.
double sampleAt(int format, const unsigned char* data, std::size_t index) {
    switch (format) {
    case SAMPLE_INT16: {
        std::int16_t v;
        std::memcpy(&v, data + 2 * index, 2);
        return v;
    }
    case SAMPLE_FLOAT32: {
        float v;
        std::memcpy(&v, data + 4 * index, 4);
        return v;
    }
    default:
        return static_cast<std::int8_t>(data[index]);
    }
}

// A small file of one brick whose samples all hold code 7.
std::string writeOneBrickFile(const TempDir& dir, const std::string& leaf, int format) {
    const std::string name = dir.file(leaf);
    BrickFileWriter w(name, makeInfo(64, 64, 64, format));
    w.brick(0, 0, 0, 0, [](int, int, int) { return 7.0; });
    // With no predicate every trace is live. That matters for the expected 7s, because samples of
    // a dead trace read back as 0.
    writeMasks(w);
    w.histogram(-1.0f, 1.0f);
    // EXPECT and not ASSERT, since the fatal macros return without a value and so cannot be used
    // in a function that returns a string.
    EXPECT_TRUE(w.close()) << leaf;
    return name;
}

// Makes the inherited m_dataConverted member public so that a test can read it.
struct ExposedReader : OivVRBvxFileReader {
    using SoVolumeReader::m_dataConverted;
};

// --- before any getDataChar -------------------------------------------------------------

TEST(OivVRBvxFileReaderFresh, AnswersFromAnEmptyDescription) {
    OivVRBvxFileReader reader;

    // The presets differ from the expected zeros, which shows that getMinMax writes its outputs
    // even before a file is open.
    double dmin = 9.0, dmax = 9.0;
    EXPECT_EQ(reader.getMinMax(dmin, dmax), 1);
    EXPECT_EQ(dmin, 0.0);
    EXPECT_EQ(dmax, 0.0);
    int64_t imin = 9, imax = 9;
    EXPECT_EQ(reader.getMinMax(imin, imax), 1);
    EXPECT_EQ(imin, 0);
    EXPECT_EQ(imax, 0);

    SbVec3d origin(1, 1, 1), first(1, 1, 1), second(1, 1, 1), vertical(1, 1, 1);
    reader.getSpan(origin, first, second, vertical);
    for (const SbVec3d* v : {&origin, &first, &second, &vertical}) {
        EXPECT_EQ(*v, SbVec3d(0, 0, 0));
    }

    // getAnnotation appends to the caller's vectors. With an empty description it has nothing to
    // append, so the elements already there must survive.
    std::vector<int> a{42}, b{43};
    reader.getAnnotation(a, b);
    EXPECT_EQ(a, std::vector<int>{42});
    EXPECT_EQ(b, std::vector<int>{43});
}

TEST(OivVRBvxFileReaderFresh, ReadsLeaveBuffersUntouched) {
    OivVRBvxFileReader reader;
    EXPECT_TRUE(allBytes(readTile(reader, SbBox3s(0, 0, 0, 63, 63, 63)), UNTOUCHED));

    // Eight one-byte samples for a 2 x 2 x 2 box. getData still answers 1 with no file open, so
    // the return value does not tell whether anything was read.
    std::vector<unsigned char> box(8, UNTOUCHED);
    void* p = box.data();
    EXPECT_EQ(reader.getData(0, SbBox3s(0, 0, 0, 1, 1, 1), p), 1);
    EXPECT_EQ(p, box.data());
    EXPECT_TRUE(allBytes(box, UNTOUCHED));
}

TEST(OivVRBvxFileReaderFresh, TilesAndBorderFlag) {
    ExposedReader reader;
    EXPECT_TRUE(reader.m_dataConverted);

    SbVec3s tile(1, 2, 3);
    EXPECT_EQ(reader.getTileSize(tile), 1);
    EXPECT_EQ(tile, SbVec3s(64, 64, 64));

    EXPECT_EQ(reader.getBorderFlag(), 0);
    // A negative value shows that the flag is handed back as given, without clamping.
    reader.setBorderFlag(-3);
    EXPECT_EQ(reader.getBorderFlag(), -3);
}

// --- getDataChar ------------------------------------------------------------------------

TEST(OivVRBvxFileReaderDataChar, NoFileNameLeavesOutputsAlone) {
    OivVRBvxFileReader reader;
    DataChar c;
    c.ask(reader);
    EXPECT_TRUE(c.untouched());
}

TEST(OivVRBvxFileReaderDataChar, ReportsTheVolumeInToolkitAxisOrder) {
    TempDir dir;
    const std::string name = dir.file("v.bvx");
    // No bricks are written: the type and the dimensions come from the headers alone. Three
    // different sizes make a wrong axis order visible, with file sizes 100, 70, 130 coming back as
    // 130, 70, 100.
    BrickFileWriter w(name, makeInfo(100, 70, 130, SAMPLE_INT16));
    w.histogram(-5.0f, 5.0f);
    ASSERT_TRUE(w.close());

    OivVRBvxFileReader reader;
    reader.setBVXFileName(name.c_str());
    DataChar c;
    c.ask(reader);
    EXPECT_EQ(c.type, SoVolumeData::SIGNED_SHORT);
    EXPECT_EQ(c.dim, SbVec3s(130, 70, 100));
    // The box is the same cube of side 2 although the three sides have different sample counts.
    EXPECT_EQ(c.box, SbBox3f(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f));
}

// Damaged files: each must leave the outputs alone and the adaptor answering as if no
// file had been opened.
TEST(OivVRBvxFileReaderDataChar, RefusedFilesLeaveOutputsAndDescriptionEmpty) {
    TempDir dir;
    const std::string valid = dir.file("valid.bvx");
    {
        vvBrickedSeismicInfo info = makeInfo(1000, 1000, 64, SAMPLE_INT8);
        BrickFileWriter w(valid, info);
        w.histogram(-3.0f, 3.0f);
        ASSERT_TRUE(w.close());
    }
    const std::vector<std::uint8_t> bytes = testsupport::readAll(valid);
    // Makes sure that the cuts at 20 and 190 bytes below really shorten the file.
    ASSERT_GT(bytes.size(), 400u);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool create;
    };
    std::vector<std::uint8_t> badMagic = bytes;
    badMagic[0] = 'X';
    std::vector<std::uint8_t> badVersion = bytes;
    // Byte 4 lies in the version field, just as byte 0 above lies in the magic. One changed byte
    // per case keeps each refusal down to a single cause.
    badVersion[4] = 2;
    // The info header (with its large sizes) is read before the directories are missed.
    std::vector<std::uint8_t> noDirectories(bytes.begin(), bytes.begin() + 190);
    const Case cases[] = {
        {"missing file", {}, false},
        {"empty file", {}, true},
        {"short header", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20), true},
        {"wrong magic", badMagic, true},
        {"version 2", badVersion, true},
        {"truncated after the info header", noDirectories, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string name = dir.file("bad.bvx");
        // The cases share one file name, so a leftover is removed first; otherwise the
        // missing-file case could find something to open.
        std::remove(name.c_str());
        if (k.create) {
            testsupport::writeAll(name, k.bytes);
        }
        OivVRBvxFileReader reader;
        reader.setBVXFileName(name.c_str());
        DataChar c;
        ::testing::internal::CaptureStderr();
        c.ask(reader);
        // One line with the library's reason for the refusal.
        vvBrickedSeismicReader library;
        vvBrickedSeismicInfo refused;
        // Opening the same file directly yields the reason the adaptor should have printed. It
        // happens while stderr is still captured, so the exact comparison below also requires that
        // the library prints nothing itself.
        EXPECT_FALSE(library.open(name.c_str(), &refused, true));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "OivVRBvxFileReader: " + name + ": " + library.reason() + "\n");
        EXPECT_FALSE(library.reason().empty());
        EXPECT_TRUE(c.untouched());
        // Presets of 1 tell a written 0 from an output left alone: a refused file must give the
        // same zeros as a reader that never opened one.
        double lo = 1.0, hi = 1.0;
        reader.getMinMax(lo, hi);
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 0.0);
        std::vector<int> a, b;
        reader.getAnnotation(a, b);
        EXPECT_TRUE(a.empty());
        EXPECT_TRUE(b.empty());
        EXPECT_TRUE(allBytes(readTile(reader, SbBox3s(0, 0, 0, 63, 63, 63)), UNTOUCHED));
    }
}

// One adaptor opens files of every format in turn: formats without a toolkit type keep
// the type reported before, and their tiles stay unfilled.
TEST(OivVRBvxFileReaderDataChar, SampleTypeFollowsTheFileFormat) {
    TempDir dir;
    struct Step {
        int format;
        SoVolumeData::DataType reported;
        bool filled;
    };
    // The order of the rows is part of the test, because an unsupported format repeats the type of
    // the row before it. SAMPLE_UINT8 therefore appears twice: at first it reports the initial
    // SIGNED_BYTE, and after the float file it reports FLOAT.
    const Step steps[] = {
        {SAMPLE_UINT8, SoVolumeData::SIGNED_BYTE, false}, // the initial type
        {SAMPLE_INT16, SoVolumeData::SIGNED_SHORT, true},
        {SAMPLE_UINT16, SoVolumeData::SIGNED_SHORT, false},
        {SAMPLE_FLOAT32, SoVolumeData::FLOAT, true},
        {SAMPLE_UINT8, SoVolumeData::FLOAT, false},
        {SAMPLE_INT8, SoVolumeData::SIGNED_BYTE, true},
    };
    // Shared by all steps, since the type carried over from the previous file lives in the reader.
    OivVRBvxFileReader reader;
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("format " + std::to_string(s.format));
        // A new leaf for each step, because the reader goes on using the file it has open until
        // the next getDataChar.
        const std::string name = writeOneBrickFile(dir, "f" + std::to_string(n++), s.format);
        reader.setBVXFileName(name.c_str());
        DataChar c;
        c.ask(reader);
        EXPECT_EQ(c.type, s.reported);
        // The dimensions follow the new file even where its format leaves the type unchanged.
        EXPECT_EQ(c.dim, SbVec3s(64, 64, 64));

        const int bytes = bytesOf(s.format);
        const std::vector<unsigned char> tile =
            readTile(reader, SbBox3s(0, 0, 0, 63, 63, 63), bytes);
        if (!s.filled) {
            EXPECT_TRUE(allBytes(tile, UNTOUCHED));
            continue;
        }
        // First, middle and last sample: a tile filled only in part, or with the wrong sample
        // width, would miss at least one of them.
        for (std::size_t i : {std::size_t{0}, TILE_SAMPLES / 2, TILE_SAMPLES - 1}) {
            EXPECT_EQ(sampleAt(s.format, tile.data(), i), 7.0);
        }
    }
}

TEST(OivVRBvxFileReaderDataChar, EachCallOpensTheNamedFileAnew) {
    TempDir dir;
    const std::string a = dir.file("a.bvx");
    const std::string b = dir.file("b.bvx");
    for (const auto& [name, code] : {std::pair{a, 11.0}, std::pair{b, 22.0}}) {
        // File b is 32 samples long on axis 2, which is toolkit X, so the reported dimension tells
        // the two files apart as well as the code does.
        BrickFileWriter w(name, makeInfo(64, 64, name == a ? 64 : 32, SAMPLE_INT8));
        // The init-capture is needed because a lambda in C++17 cannot capture a structured binding
        // directly.
        w.brick(0, 0, 0, 0, [code = code](int, int, int) { return code; });
        writeMasks(w);
        w.histogram(-1.0f, 1.0f);
        ASSERT_TRUE(w.close());
    }
    OivVRBvxFileReader reader;
    reader.setBVXFileName(a.c_str());
    DataChar c;
    c.ask(reader);
    EXPECT_EQ(c.dim, SbVec3s(64, 64, 64));
    EXPECT_TRUE(allBytes(readTile(reader, SbBox3s(0, 0, 0, 63, 63, 63)), 11));

    reader.setBVXFileName(b.c_str());
    // The name alone opens nothing.
    EXPECT_TRUE(allBytes(readTile(reader, SbBox3s(0, 0, 0, 63, 63, 63)), 11));
    c.ask(reader);
    EXPECT_EQ(c.dim, SbVec3s(32, 64, 64));
    // All 64 * 64 * 64 samples are 22 although the volume is only 32 wide in X: the tile is the
    // stored brick, including the part beyond the volume's edge, which the writer filled too.
    EXPECT_TRUE(allBytes(readTile(reader, SbBox3s(0, 0, 0, 63, 63, 63)), 22));
}

// A file whose every brick-sized read fails, as a disk with bad sectors would.
class FailingBrickReads : public vvFile {
public:
    // Singles out brick reads by their length. This works for one-byte formats, where a brick has
    // as many bytes as samples; reads of other lengths go through to the real file, so opening
    // still succeeds. A test using this class therefore needs a SAMPLE_INT8 file.
    bool readAt(std::uint64_t position, std::uint32_t size, void* buffer) override {
        if (size == vvBrickStore::BRICK_SAMPLES)
            return false;
        return vvFile::readAt(position, size, buffer);
    }
};

// readTile keeps answering 1 on a failed read (what the toolkit would do with 0 is not
// ours to guess); the failure is there to be asked for afterwards.
TEST(OivVRBvxFileReaderDataChar, FailedTileReadAnswersOneAndLeavesAStatus) {
    TempDir dir;
    const std::string name = writeOneBrickFile(dir, "one.bvx", SAMPLE_INT8);
    // Declared before the reader, which is given its address, so that it is destroyed after it.
    FailingBrickReads file;
    OivVRBvxFileReader reader(&file);
    reader.setBVXFileName(name.c_str());
    DataChar c;
    c.ask(reader);
    ASSERT_EQ(c.dim, SbVec3s(64, 64, 64));
    // Still OK after opening, so the failure seen below comes from the tile read and not from the
    // headers.
    EXPECT_EQ(reader.readStatus(), vvBrickStore::STATUS_OK);
    EXPECT_TRUE(allBytes(readTile(reader, SbBox3s(0, 0, 0, 63, 63, 63)), UNTOUCHED));
    EXPECT_EQ(reader.readStatus(), vvBrickStore::STATUS_READ_FAILED);
    reader.clearReadStatus();
    EXPECT_EQ(reader.readStatus(), vvBrickStore::STATUS_OK);

    // A reader with the ordinary file class gets the 7s from the same file, which shows that the
    // data on disk is intact and the failure came from FailingBrickReads.
    OivVRBvxFileReader sound;
    sound.setBVXFileName(name.c_str());
    c.ask(sound);
    EXPECT_TRUE(allBytes(readTile(sound, SbBox3s(0, 0, 0, 63, 63, 63)), 7));
    EXPECT_EQ(sound.readStatus(), vvBrickStore::STATUS_OK);
}

// --- readTile's level derivation ----------------------------------------------------------

// A file of seven levels (2112 x 64 x 320 samples) in which every written brick holds one
// code of its own, so a tile shows which brick of which level the reader was asked for.
class OivVRBvxFileReaderLevels : public ::testing::Test {
protected:
    // Brick indices run along file axes 0, 1, 2 of the given level, so bx belongs to toolkit Z and
    // bz to toolkit X.
    struct Brick {
        int level, bx, by, bz;
    };
    static constexpr Brick BRICKS[] = {
        {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 1}, {1, 0, 0, 0},
        {2, 0, 0, 0}, {2, 2, 0, 0}, {2, 0, 0, 1}, {2, 2, 0, 1}, {2, 1, 0, 1}, {6, 0, 0, 0},
    };

    // The code is the place in BRICKS plus one, so 0 stays free to mean a brick that is not
    // listed. For example {2, 2, 0, 1} is the tenth entry and holds 10. Inserting an entry shifts
    // the later codes, which does no harm because the writer and the expectations both go through
    // this function.
    static unsigned char code(int level, int bx, int by, int bz) {
        for (std::size_t i = 0; i < std::size(BRICKS); ++i) {
            const Brick& b = BRICKS[i];
            if (b.level == level && b.bx == bx && b.by == by && b.bz == bz) {
                return static_cast<unsigned char>(i + 1);
            }
        }
        ADD_FAILURE() << "no brick " << level << " " << bx << " " << by << " " << bz;
        return 0;
    }

    // Written once for the whole suite, as the tests only read the file.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        s_name = s_dir->file("levels.bvx");
        BrickFileWriter w(s_name, makeInfo(2112, 64, 320, SAMPLE_INT8));
        // Axis 0 sets the count: 2112 samples halve to 1056, 528, 264, 132, 66 and 33, and the
        // last of these is the first to fit in one brick of 64.
        ASSERT_EQ(w.levelCount(), 7);
        for (const Brick& b : BRICKS) {
            const double c = code(b.level, b.bx, b.by, b.bz);
            w.brick(b.bx, b.by, b.bz, b.level, [c](int, int, int) { return c; });
        }
        writeMasks(w);
        w.histogram(-1.0f, 1.0f);
        ASSERT_TRUE(w.close());
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    // Every test gets a newly opened reader. The reader remembers the level of its last tile, so
    // sharing one between tests would make them depend on their order.
    void SetUp() override {
        reader.setBVXFileName(s_name.c_str());
        DataChar c;
        c.ask(reader);
        ASSERT_EQ(c.dim, SbVec3s(320, 64, 2112));
    }

    static std::unique_ptr<TempDir> s_dir;
    static std::string s_name;
    OivVRBvxFileReader reader;
};
std::unique_ptr<TempDir> OivVRBvxFileReaderLevels::s_dir;
std::string OivVRBvxFileReaderLevels::s_name;

TEST_F(OivVRBvxFileReaderLevels, BoxExtentSelectsLevelAndOrigin) {
    struct Case {
        const char* what;
        SbBox3s box; // toolkit X, Y, Z
        Brick expected;
    };
    // The extent is maximum - minimum + 1, and 63 rather than 64 is the unit: 63 stays at level 0
    // while 2 * 63 = 126 reaches level 1. The origin is shifted right by the level and divided by
    // 64. In the second case the extent is 256, hence level 2; X gives 256 >> 2 = 64, so bz is 1,
    // and Z gives 512 >> 2 = 128, so bx is 2. Boxes are in level 0 samples, whatever level they
    // select.
    const Case cases[] = {
        {"full tile at level 0", SbBox3s(0, 0, 0, 63, 63, 63), {0, 0, 0, 0}},
        {"level 2 on every axis", SbBox3s(256, 0, 512, 511, 255, 767), {2, 2, 0, 1}},
        {"extent 4096 is level 6", SbBox3s(0, 0, 0, 4095, 4095, 4095), {6, 0, 0, 0}},
        {"extent 63 is still level 0", SbBox3s(64, 0, 64, 126, 62, 126), {0, 1, 0, 1}},
        {"extent 126 is level 1", SbBox3s(0, 0, 0, 125, 125, 125), {1, 0, 0, 0}},
        // Each axis shifts by its own level; only X's reaches the reader.
        {"X level 0, Z level 2", SbBox3s(64, 0, 512, 127, 63, 767), {0, 2, 0, 1}},
        {"X level 2, Z level 0", SbBox3s(256, 0, 0, 511, 63, 63), {2, 0, 0, 1}},
        {"narrower than 63 reads level 0", SbBox3s(64, 0, 0, 100, 10, 10), {0, 0, 0, 1}},
        {"maximum below minimum reads level 0", SbBox3s(0, 0, 64, -200, -1, 10), {0, 1, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto& e = k.expected;
        EXPECT_TRUE(allBytes(readTile(reader, k.box), code(e.level, e.bx, e.by, e.bz)));
    }
}

TEST_F(OivVRBvxFileReaderLevels, LevelTheFileLacksKeepsThePreviousOne) {
    // Puts the reader at level 2 first; without this read there would be no earlier level worth
    // keeping.
    ASSERT_TRUE(allBytes(readTile(reader, SbBox3s(256, 0, 512, 511, 255, 767)), code(2, 2, 0, 1)));
    // X extent 8192 asks for level 7; the reader stays at level 2, while the origin is still
    // shifted by each axis's own level (Z: 512 >> 2 = 128, brick 2).
    EXPECT_TRUE(allBytes(readTile(reader, SbBox3s(0, 0, 512, 8191, 63, 767)), code(2, 2, 0, 0)));
}

// --- the round trip through the toolkit's volume data node -------------------------------

double roundTripValue(int format, int level, int a0, int a1, int a2) {
    // Values depend on the level as well as the place, so a sample taken from the wrong level or
    // with swapped axes is noticed. The integer results stay in range: % 255 - 127 gives -127 to
    // 127. The float values are distinct within a level, because axes 1 and 2 stay below 256, and
    // they are exact: the largest is about 6.5 million, under 2^23, where a float still resolves
    // steps of 0.5.
    switch (format) {
    case SAMPLE_INT8:
        return (a0 * 7 + a1 * 13 + a2 * 3 + level * 37) % 255 - 127;
    case SAMPLE_INT16:
        return (a0 * 1031 + a1 * 67 + a2 * 3 + level * 5003) % 65535 - 32767;
    default:
        return static_cast<float>(a0 * 65536.0 + a1 * 256.0 + a2 + level * 0.5);
    }
}

// Dead traces exist only at level 0; the coarser levels are read with every trace live.
bool deadTrace(int level, int a0, int a1) {
    // One trace lies inside the first column of bricks; the other is the last trace of the 100 x
    // 70 grid, in column (1, 1) at u = 99 - 64 = 35 and v = 69 - 64 = 5.
    return level == 0 && ((a0 == 5 && a1 == 9) || (a0 == 99 && a1 == 69));
}

// The file stores the ordinary value for dead traces too. The zero expected here comes from the
// reader applying the mask.
double expectedSample(int format, int level, int a0, int a1, int a2) {
    return deadTrace(level, a0, a1) ? 0.0 : roundTripValue(format, level, a0, a1, a2);
}

// Writes a complete file of three levels in the format given by the parameter. SetUp only names it
// to the reader; opening is left to the tests, through the volume node in one and through
// DataChar::ask in the other.
class OivVRBvxFileReaderRoundTrip : public ::testing::TestWithParam<int> {
protected:
    static constexpr int SIZE[3] = {100, 70, 130}; // axes 0, 1, 2: toolkit Z, Y, X

    void SetUp() override {
        // Registers the VolumeViz classes, which has to happen before a SoVolumeData can be
        // created.
        SoVolumeRendering::init();
        name = dir.file("rt.bvx");
        const int format = GetParam();
        BrickFileWriter w(name, makeInfo(SIZE[0], SIZE[1], SIZE[2], format));
        // The longest axis decides: 130, then 65, then 33, which fits in one brick.
        ASSERT_EQ(w.levelCount(), 3);
        for (int level = 0; level < w.levelCount(); ++level) {
            writeLevel(w, level, [format](int l, int a0, int a1, int a2) {
                return roundTripValue(format, l, a0, a1, a2);
            });
        }
        writeMasks(w, deadTrace);
        w.histogram(-100.0f, 100.0f);
        ASSERT_TRUE(w.close());
        reader.setBVXFileName(name.c_str());
    }

    TempDir dir;
    std::string name;
    OivVRBvxFileReader reader;
};

TEST_P(OivVRBvxFileReaderRoundTrip, EveryLevelAssembledFromTilesMatchesTheFile) {
    const int format = GetParam();
    SoVolumeData* data = new SoVolumeData;
    // A new node has no references. This one keeps it alive through the test, and the unref at the
    // end deletes it while the reader, a fixture member, still exists.
    data->ref();
    data->setReader(&reader);
    ASSERT_EQ(data->getMaxLevel(), 2);

    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<unsigned char> out;
        SbVec3s dim;
        ASSERT_TRUE(data->assembleLevel(level, out, dim));
        // Rounds up, so a partial sample at the edge counts: 130 gives 130, 65 and 33, and 70
        // gives 70, 35 and 18.
        const int dx = (SIZE[2] + (1 << level) - 1) >> level;
        const int dy = (SIZE[1] + (1 << level) - 1) >> level;
        const int dz = (SIZE[0] + (1 << level) - 1) >> level;
        ASSERT_EQ(dim,
                  SbVec3s(static_cast<short>(dx), static_cast<short>(dy), static_cast<short>(dz)));
        ASSERT_EQ(out.size(), static_cast<std::size_t>(dx) * dy * dz * bytesOf(format));
        int mismatches = 0;
        for (int z = 0; z < dz; ++z) {
            for (int y = 0; y < dy; ++y) {
                for (int x = 0; x < dx; ++x) {
                    // X runs fastest in the assembled buffer, then Y, then Z. The file's axis
                    // order is the reverse, hence z, y, x in the call below.
                    const std::size_t i = static_cast<std::size_t>(x) + dx * (y + dy * z);
                    const double want = expectedSample(format, level, z, y, x);
                    const double got = sampleAt(format, out.data(), i);
                    // Counts every mismatch but prints the first five, so that a wholly wrong
                    // level does not flood the log.
                    if (got != want && ++mismatches <= 5) {
                        ADD_FAILURE() << "sample x=" << x << " y=" << y << " z=" << z << ": got "
                                      << got << ", want " << want;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    data->unref();
}

TEST_P(OivVRBvxFileReaderRoundTrip, GetDataReadsAnyBoxOfALevel) {
    const int format = GetParam();
    DataChar c;
    c.ask(reader);
    ASSERT_EQ(c.dim, SbVec3s(130, 70, 100));

    struct Case {
        int level;
        SbBox3s box; // in the samples of that level, toolkit X, Y, Z
    };
    // Unlike readTile, getData is told the level, and its box is in samples of that level: the
    // last case ends at 32, 17, 24 because level 2 measures 33 x 18 x 25.
    const Case cases[] = {
        {0, SbBox3s(10, 5, 3, 19, 11, 6)},    // crosses the dead trace (z 5, y 9)
        {0, SbBox3s(60, 60, 60, 70, 68, 70)}, // crosses a brick edge on every axis
        {1, SbBox3s(60, 0, 40, 64, 1, 41)},   // crosses level 1's brick edge along X
        {2, SbBox3s(0, 0, 0, 32, 17, 24)},    // the whole coarsest level
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("level " + std::to_string(k.level));
        const SbVec3s lo = k.box.getMin();
        const SbVec3s hi = k.box.getMax();
        // Both corners belong to the box. The first case has 10 x 7 x 4 = 280 samples, packed
        // without gaps, so the row stride below is the box's width and not the volume's.
        const int ex = hi[0] - lo[0] + 1, ey = hi[1] - lo[1] + 1, ez = hi[2] - lo[2] + 1;
        std::vector<unsigned char> out(static_cast<std::size_t>(ex) * ey * ez * bytesOf(format),
                                       UNTOUCHED);
        void* p = out.data();
        EXPECT_EQ(reader.getData(k.level, k.box, p), 1);
        for (int z = 0; z < ez; ++z) {
            for (int y = 0; y < ey; ++y) {
                for (int x = 0; x < ex; ++x) {
                    const std::size_t i = static_cast<std::size_t>(x) + ex * (y + ey * z);
                    ASSERT_EQ(sampleAt(format, out.data(), i),
                              expectedSample(format, k.level, lo[2] + z, lo[1] + y, lo[0] + x))
                        << x << " " << y << " " << z;
                }
            }
        }
    }

    // A box whose maximum lies below its minimum reads nothing.
    std::vector<unsigned char> out(64, UNTOUCHED);
    void* p = out.data();
    // X runs from 5 to 4, an extent of 0, and the call still answers 1.
    EXPECT_EQ(reader.getData(0, SbBox3s(5, 5, 5, 4, 5, 5), p), 1);
    EXPECT_TRUE(allBytes(out, UNTOUCHED));
}

// These are the formats whose tiles get filled; SampleTypeFollowsTheFileFormat covers the unsigned
// ones.
INSTANTIATE_TEST_SUITE_P(Formats, OivVRBvxFileReaderRoundTrip,
                         ::testing::Values(SAMPLE_INT8, SAMPLE_INT16, SAMPLE_FLOAT32),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "format" + std::to_string(info.param);
                         });

// --- what the host asks of the description ------------------------------------------------

TEST(OivVRBvxFileReaderDescription, IntegerRangeTruncatesTowardZero) {
    struct Case {
        float lo, hi;
        int64_t ilo, ihi;
    };
    // The range is stored as floats. 3.0e9 is a multiple of 256, the float spacing at that size,
    // so it converts exactly, and it needs more than 32 bits. NaN has no integer counterpart and
    // becomes 0.
    const Case cases[] = {
        {-1.7f, 2.9f, -1, 2},
        {-0.5f, 0.99f, 0, 0},
        {-100.99f, 100.99f, -100, 100},
        {-40000.0f, 3.0e9f, -40000, 3000000000},
        // A hostile range saturates instead of converting out of range.
        {-1.0e30f, 1.0e30f, INT64_MIN, INT64_MAX},
        {-INFINITY, INFINITY, INT64_MIN, INT64_MAX},
        {NAN, NAN, 0, 0},
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lo);
        // The name can be reused because the reader of the previous round has gone out of scope
        // and no longer holds the file.
        const std::string name = dir.file("range.bvx");
        BrickFileWriter w(name, makeInfo(64, 64, 64, SAMPLE_INT8));
        w.histogram(k.lo, k.hi);
        ASSERT_TRUE(w.close());
        OivVRBvxFileReader reader;
        reader.setBVXFileName(name.c_str());
        DataChar c;
        c.ask(reader);

        double dlo = 0, dhi = 0;
        EXPECT_EQ(reader.getMinMax(dlo, dhi), 1);
        // NaN is unequal even to itself, so a plain comparison would fail the last case although
        // the value came through.
        const auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
        EXPECT_TRUE(same(dlo, k.lo)) << dlo;
        EXPECT_TRUE(same(dhi, k.hi)) << dhi;
        double flo = 0, fhi = 0;
        reader.getFileMinMax(flo, fhi);
        EXPECT_TRUE(same(flo, k.lo)) << flo;
        EXPECT_TRUE(same(fhi, k.hi)) << fhi;
        int64_t ilo = 7, ihi = 7;
        EXPECT_EQ(reader.getMinMax(ilo, ihi), 1);
        EXPECT_EQ(ilo, k.ilo);
        EXPECT_EQ(ihi, k.ihi);
    }
}

class OivVRBvxFileReaderSurvey : public ::testing::Test {
protected:
    void SetUp() override {
        // Three lines, two crosslines and 130 samples, each axis with its own increment, one of
        // them negative, so that mixed-up axes or signs change the results.
        vvBrickedSeismicInfo info = makeInfo(3, 2, 130, SAMPLE_INT8);
        info.m_start[2] = 400;
        info.m_increment[0] = 2;
        info.m_increment[1] = -5;
        info.m_increment[2] = 4;
        info.m_cornerAnnotation0[0] = 1000;
        info.m_cornerAnnotation1[0] = 50;
        // Corner 0 is the origin, and the spans are the differences to corners 1 and 2: (300, 0)
        // and (0.5, 600). Corner 3 fits no such grid, so using it would spoil the expected values.
        const double xs[4] = {1000.0, 1300.0, 1000.5, 9.0};
        const double ys[4] = {2000.0, 2000.0, 2600.0, 9.0};
        for (int k = 0; k < 4; ++k) {
            info.m_cornerX[k] = xs[k];
            info.m_cornerY[k] = ys[k];
        }
        name = dir.file("survey.bvx");
        BrickFileWriter w(name, info);
        w.histogram(-1.0f, 1.0f);
        ASSERT_TRUE(w.close());
        reader.setBVXFileName(name.c_str());
        DataChar c;
        c.ask(reader);
        ASSERT_EQ(c.dim, SbVec3s(130, 2, 3));
    }

    TempDir dir;
    std::string name;
    OivVRBvxFileReader reader;
};

TEST_F(OivVRBvxFileReaderSurvey, SpanFromCornersAndTrace) {
    SbVec3d origin, first, second, vertical;
    reader.getSpan(origin, first, second, vertical);
    // X and Y come from corner 0, while the third component is the start value of axis 2.
    EXPECT_EQ(origin, SbVec3d(1000.0, 2000.0, 400.0));
    EXPECT_EQ(first, SbVec3d(300.0, 0.0, 0.0));
    EXPECT_EQ(second, SbVec3d(0.5, 600.0, 0.0));
    EXPECT_EQ(vertical, SbVec3d(0.0, 0.0, 516.0)); // (130 - 1) * 4
}

TEST_F(OivVRBvxFileReaderSurvey, AnnotationAppendsOnEveryCall) {
    std::vector<int> first{-1};
    std::vector<int> second;
    reader.getAnnotation(first, second);
    // Axis 0 counts up from 1000 in steps of 2 for its three lines, and axis 1 goes from 50 in
    // steps of -5 for its two. The -1 already in the vector stays in front.
    EXPECT_EQ(first, (std::vector<int>{-1, 1000, 1002, 1004}));
    EXPECT_EQ(second, (std::vector<int>{50, 45}));
    // The vectors are not cleared by the call, so a caller that reuses them has to empty them
    // first.
    reader.getAnnotation(first, second);
    EXPECT_EQ(first, (std::vector<int>{-1, 1000, 1002, 1004, 1000, 1002, 1004}));
    EXPECT_EQ(second, (std::vector<int>{50, 45, 50, 45}));
}

TEST(OivVRBvxFileReaderSubSlice, EveryCallPrintsTheMessageOnce) {
    OivVRBvxFileReader reader;
    SbBox2s area(0, 0, 3, 3);
    std::vector<unsigned char> data(16, UNTOUCHED);
    for (int call = 0; call < 3; ++call) {
        ::testing::internal::CaptureStdout();
        // Capturing around each single call shows that the message is repeated on later calls and
        // not limited to the first. The buffer stays as it was, so a caller gets no samples.
        reader.getSubSlice(area, call, data.data());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "OivVRBvxFileReader::getSubSlice not implemented\n");
    }
    EXPECT_TRUE(allBytes(data, UNTOUCHED));
}

// --- copies ------------------------------------------------------------------------------

class OivVRBvxFileReaderCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // The files differ in both sample code and range, so a test can tell separately whose data
        // and whose description a reader holds.
        a = writeFile("a.bvx", 11.0, -2.5f, 4.5f);
        b = writeFile("b.bvx", 22.0, -8.0f, 9.0f);
    }

    std::string writeFile(const char* leaf, double code, float lo, float hi) {
        const std::string name = dir.file(leaf);
        BrickFileWriter w(name, makeInfo(64, 64, 64, SAMPLE_INT8));
        w.brick(0, 0, 0, 0, [code](int, int, int) { return code; });
        writeMasks(w);
        w.histogram(lo, hi);
        EXPECT_TRUE(w.close());
        return name;
    }

    static void open(OivVRBvxFileReader& reader, const std::string& name) {
        reader.setBVXFileName(name.c_str());
        DataChar c;
        c.ask(reader);
        ASSERT_EQ(c.type, SoVolumeData::SIGNED_BYTE);
    }

    // The double arguments pick the floating-point overload of getMinMax. The minimum serves as
    // the mark of a description: -2.5 for a.bvx and -8 for b.bvx.
    static double minimum(OivVRBvxFileReader& reader) {
        double lo = 0, hi = 0;
        reader.getMinMax(lo, hi);
        return lo;
    }

    const SbBox3s tile{0, 0, 0, 63, 63, 63};
    TempDir dir;
    std::string a, b;
};

TEST_F(OivVRBvxFileReaderCopy, CopyHasItsOwnClosedReader) {
    auto source = std::make_unique<OivVRBvxFileReader>();
    open(*source, a);
    source->setBorderFlag(5);

    // The copy takes over the border flag, the description and the file name, but not the open
    // file. It therefore answers getMinMax at once, while its tiles stay unfilled until its own
    // getDataChar.
    OivVRBvxFileReader copy(*source);
    EXPECT_EQ(copy.getBorderFlag(), 5);
    EXPECT_EQ(minimum(copy), -2.5);
    EXPECT_TRUE(allBytes(readTile(copy, tile), UNTOUCHED));
    EXPECT_TRUE(allBytes(readTile(*source, tile), 11));

    // The name is shared; the copy opens the file for itself and outlives the source.
    source.reset();
    DataChar c;
    c.ask(copy);
    EXPECT_EQ(c.type, SoVolumeData::SIGNED_BYTE);
    EXPECT_TRUE(allBytes(readTile(copy, tile), 11));
}

TEST_F(OivVRBvxFileReaderCopy, AssignmentTakesTheDescriptionAndClosesTheTarget) {
    OivVRBvxFileReader source;
    open(source, b);
    OivVRBvxFileReader target;
    open(target, a);
    ASSERT_TRUE(allBytes(readTile(target, tile), 11));

    // The target had a.bvx open. After the assignment it must not go on returning 11s under the
    // description of b.bvx, so its tiles stay unfilled until getDataChar opens b.bvx.
    target = source;
    EXPECT_EQ(minimum(target), -8.0);
    EXPECT_TRUE(allBytes(readTile(target, tile), UNTOUCHED));
    EXPECT_TRUE(allBytes(readTile(source, tile), 22));
    DataChar c;
    c.ask(target);
    EXPECT_TRUE(allBytes(readTile(target, tile), 22));

    // Assigning a reader to itself must not close it: the tile is still 22 without another
    // getDataChar.
    OivVRBvxFileReader& self = target;
    target = self;
    EXPECT_TRUE(allBytes(readTile(target, tile), 22));
}

} // namespace

// --- loader readers sharing the volume reader's file --------------------------------------

TEST(OivVRBvxFileReaderLoaders, ReadTheFileTheVolumeReaderOpened) {
    // Two ways for the name to stop leading to the opened file: another file takes its place, or
    // it disappears.
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replaced" : "deleted");
        TempDir dir;
        const std::string name = writeOneBrickFile(dir, "v.bvx", SAMPLE_INT8); // code 7
        const std::string other = dir.file("other.bvx");
        {
            BrickFileWriter w(other, makeInfo(64, 64, 64, SAMPLE_INT8));
            w.brick(0, 0, 0, 0, [](int, int, int) { return -5.0; });
            writeMasks(w);
            w.histogram(-1.0f, 1.0f);
            ASSERT_TRUE(w.close());
        }
        OivVRBvxFileReader volumeReader, loader, unshared;
        volumeReader.setBVXFileName(name.c_str());
        DataChar c;
        c.ask(volumeReader);
        ASSERT_EQ(c.dim, SbVec3s(64, 64, 64));
        // The loader is given no file name, so its samples can come only from the file
        // volumeReader has open. The source is set after volumeReader has opened it, in contrast
        // to closedSource below.
        loader.setFileSource(&volumeReader);
        // A source that has no file open leaves the loader to the name.
        OivVRBvxFileReader closedSource;
        unshared.setFileSource(&closedSource);
        unshared.setBVXFileName(name.c_str());

        // Collected and not thrown, because Windows may refuse to rename over or remove a file
        // that is open. There the checks on unshared are skipped; elsewhere the operation has to
        // succeed.
        std::error_code ec;
        if (replace)
            std::filesystem::rename(other, name, ec);
        else
            std::filesystem::remove(name, ec);
#if !defined(_WIN32)
        ASSERT_FALSE(ec) << ec.message();
#endif
        DataChar l;
        l.ask(loader);
        EXPECT_EQ(l.dim, SbVec3s(64, 64, 64));
        // Still 7, although in the replaced case the name now leads to a file of -5s. The volume
        // reader is checked afterwards to show that sharing did not disturb it.
        EXPECT_TRUE(allBytes(readTile(loader, SbBox3s(0, 0, 0, 63, 63, 63)), 7));
        EXPECT_TRUE(allBytes(readTile(volumeReader, SbBox3s(0, 0, 0, 63, 63, 63)), 7));
        EXPECT_EQ(loader.readStatus(), vvBrickStore::STATUS_OK);

        DataChar u;
        u.ask(unshared);
        // The counterpart of the loader: with a closed source the name decides, so this reader
        // sees the new file, whose -5 is the byte 251, or finds nothing once the file is deleted.
        if (!ec && replace) {
            EXPECT_TRUE(allBytes(readTile(unshared, SbBox3s(0, 0, 0, 63, 63, 63)),
                                 static_cast<unsigned char>(-5)));
        } else if (!ec) {
            EXPECT_TRUE(u.untouched()); // nothing of that name to open
        }
    }
}
