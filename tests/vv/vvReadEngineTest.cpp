// The sub-volume read engine: brick spans, both layouts, column-block fetches of thin
// boxes, masks, constant and absent bricks, the per-cent result and refused boxes.

#include "vvBrickedSeismicReaderTestVolume.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace readertest;

namespace {

// Destinations are filled with this value before a read, so a sample that was skipped can be told
// from one that was delivered. A dead trace is delivered as 0, while an absent brick leaves 0x7777
// in place.
constexpr std::int16_t UNTOUCHED16 = 0x7777;
// Payload size of a whole brick of 16-bit samples, 2 * 262144 = 524288 bytes. The tests sort the
// logged reads by size alone, so this has to differ from the part size and from the 4096 bytes of
// a mask tile.
constexpr std::uint32_t BRICK_BYTES16 = 2 * BRICK_SAMPLES;
// Payload size of one column block, 8 x 8 traces over the brick's full depth of 64. A brick holds
// 64 of them in the order i * 8 + j, where i is the block along axis 0 and j the block along axis
// 1.
constexpr std::uint32_t PART_BYTES16 = 2 * PART_SAMPLES;

// Expected sample at level 0 of a signed 16-bit pattern volume, in volume coordinates and not
// brick-local ones. It has the signature boxMatches calls, so it can be passed directly.
double grid16(int x, int y, int z) {
    return patternSample(SAMPLE_INT16, 0, x, y, z);
}

// One signed 16-bit volume of 2 x 3 x 2 bricks (128 x 192 x 128 samples), every brick and
// every mask present and live, shared by the tests of the suite.
class ReadEngineGridTest : public ::testing::TestWithParam<bool> {
protected:
    // Runs once for the suite, so both layouts read the same file. A test that changed the file
    // would affect the tests after it.
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir();
        s_name = s_dir->file("grid.bvx");
        ASSERT_TRUE(writeFullVolume(s_name, SAMPLE_INT16, 128, 192, 128));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // The reader and its read log are new for each test. The tests count reads exactly, so the log
    // has to be empty once open returns: the reads of the header and the directories are not part
    // of the counts.
    void SetUp() override { ASSERT_TRUE(r.open(s_name, GetParam())); }

    // Hands the buffer back even when the read fails, so that callers can check what was left
    // untouched. The buffer is sized from the box, so a box with a zero, negative or huge size
    // can't go through here; RefusedBoxesWriteNothing uses a buffer of its own for that reason.
    std::vector<std::int16_t> read(const Box& b, bool* ok) {
        std::vector<std::int16_t> out(b.count(), UNTOUCHED16);
        *ok = r.reader.readSubVolumeInt16(b.origin, b.size, out.data());
        return out;
    }
    // File position of a brick's payload, learnt from a whole-brick read.
    std::uint64_t brickPosition(int bx, int by, int bz) {
        const Box b{{bx * 64, by * 64, bz * 64}, {64, 64, 64}};
        bool ok = false;
        read(b, &ok);
        EXPECT_TRUE(ok);
        // Expects exactly one whole-brick read in the log, so no such read may be logged before
        // the call. Clearing the log afterwards lets calls follow one another and leaves the
        // test's own counts starting from nothing.
        const auto whole = r.file.readsOfSize(BRICK_BYTES16);
        EXPECT_EQ(whole.size(), 1u);
        r.file.reads.clear();
        // The size check above doesn't stop the function, so an empty list has to be handled here
        // before element 0 is used.
        return whole.empty() ? 0 : whole[0].position;
    }

    static testsupport::TempDir* s_dir;
    static std::string s_name;
    CountingReader r;
};
testsupport::TempDir* ReadEngineGridTest::s_dir = nullptr;
std::string ReadEngineGridTest::s_name;

TEST_P(ReadEngineGridTest, AlignedBoxTakesOneBrickWhole) {
    const Box b{{64, 128, 0}, {64, 64, 64}};
    bool ok = false;
    const auto got = read(b, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(boxMatches(got, b, GetParam(), grid16));
    EXPECT_EQ(r.file.readsOfSize(BRICK_BYTES16).size(), 1u);
    EXPECT_EQ(r.file.readsOfSize(4096).size(), 1u); // the column's mask
    // One mask tile and one brick are the whole cost: looking up their positions in the
    // directories causes no further read of the file.
    EXPECT_EQ(r.file.reads.size(), 2u);
    // The output type is the file's own format, so no conversion is selected.
    EXPECT_EQ(r.reader.m_convert, nullptr);
}

TEST_P(ReadEngineGridTest, BoxesMatchTheVolume) {
    // The boxes cover partial bricks on all sides, crossings of brick borders and each kind of
    // thinness. In the last one x = 7 and 8 fall in blocks 0 and 1 while y = 8 and 9 both fall in
    // block 1, so its samples come from parts 0 * 8 + 1 = 1 and 1 * 8 + 1 = 9.
    const Box boxes[] = {
        {{60, 0, 0}, {10, 4, 5}}, // 4 samples of brick 0 (from 60), 6 of brick 1
        {{60, 2, 3}, {10, 4, 5}},     {{63, 63, 63}, {2, 2, 2}}, // one sample of each of 8 bricks
        {{5, 70, 100}, {70, 3, 28}},  // reaches the last sample along axis 2
        {{0, 0, 0}, {128, 192, 128}}, // the whole volume
        {{1, 2, 3}, {126, 189, 124}}, {{70, 0, 0}, {1, 192, 128}}, // thin along axis 0
        {{0, 75, 0}, {128, 1, 128}},                               // thin along axis 1
        {{70, 75, 9}, {1, 1, 100}},                                // thin along both
        {{0, 0, 64}, {128, 192, 1}},                               // thin along axis 2 only
        {{127, 191, 127}, {1, 1, 1}},                              // the last sample
        {{7, 8, 0}, {2, 2, 64}}, // across column blocks within a brick
    };
    for (const Box& b : boxes) {
        bool ok = false;
        const auto got = read(b, &ok);
        EXPECT_TRUE(ok) << b;
        EXPECT_TRUE(boxMatches(got, b, GetParam(), grid16));
    }
}

TEST_P(ReadEngineGridTest, ThinBoxAlongAxis0FetchesTheEightPartsOfItsSlab) {
    // x = 70 is sample 6 of brick 1, in column block 0: parts 0 * 8 + j.
    const std::uint64_t p10 = brickPosition(1, 0, 0), p11 = brickPosition(1, 1, 0);
    const Box b{{70, 0, 0}, {1, 128, 64}};
    bool ok = false;
    const auto got = read(b, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(boxMatches(got, b, GetParam(), grid16));
    EXPECT_TRUE(r.file.readsOfSize(BRICK_BYTES16).empty());
    const auto parts = r.file.readsOfSize(PART_BYTES16);
    // Two bricks with eight parts each. The eight parts lie one after another in the file, yet
    // each is a read of its own, so merging neighbouring reads in the engine would change this
    // count.
    ASSERT_EQ(parts.size(), 16u);
    // The order is checked too: brick (1, 0) is fetched completely before brick (1, 1), and within
    // a brick the parts come by rising j.
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(parts[j].position, p10 + j * PART_BYTES16) << j;
        EXPECT_EQ(parts[8 + j].position, p11 + j * PART_BYTES16) << j;
    }
}

TEST_P(ReadEngineGridTest, ThinBoxAlongAxis1FetchesOnePartOfEachBlockRow) {
    // y = 75 is sample 11 of brick 1, column block 1: parts i * 8 + 1.
    const std::uint64_t p = brickPosition(0, 1, 1);
    const Box b{{0, 75, 64}, {64, 1, 64}};
    bool ok = false;
    const auto got = read(b, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(boxMatches(got, b, GetParam(), grid16));
    const auto parts = r.file.readsOfSize(PART_BYTES16);
    ASSERT_EQ(parts.size(), 8u);
    // Consecutive parts of this slab are eight parts apart, 8 * 8192 = 65536 bytes, because the
    // block along axis 1 varies fastest in the file.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(parts[i].position, p + (i * 8 + 1) * PART_BYTES16) << i;
    // brickPosition has just read this same column, but the mask tile is fetched again: nothing is
    // carried over from one read call to the next.
    EXPECT_EQ(r.file.reads.size(), 9u); // and the mask
}

TEST_P(ReadEngineGridTest, BoxThinAlongBothAxesFetchesOnePart) {
    // (70, 75): column block 0 * 8 + 1 of brick (1, 1).
    const std::uint64_t p = brickPosition(1, 1, 0);
    const Box b{{70, 75, 0}, {1, 1, 64}};
    bool ok = false;
    const auto got = read(b, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(boxMatches(got, b, GetParam(), grid16));
    const auto parts = r.file.readsOfSize(PART_BYTES16);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].position, p + 1 * PART_BYTES16);
}

// A column block spans all 64 samples along axis 2, so a box of one sample along that axis still
// touches all 64 blocks of each brick. Fetching by parts would save nothing here, and the brick is
// read whole.
TEST_P(ReadEngineGridTest, BoxThinAlongAxis2OnlyReadsWholeBricks) {
    const Box b{{0, 0, 5}, {128, 64, 1}};
    bool ok = false;
    read(b, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.file.readsOfSize(BRICK_BYTES16).size(), 2u);
    EXPECT_TRUE(r.file.readsOfSize(PART_BYTES16).empty());
}

TEST_P(ReadEngineGridTest, BoxPastTheGridDeliversOnlyTheGridsBricks) {
    // Axis 0 has 2 bricks; bricks 2 and 3 of the box are outside the grid and absent.
    const Box b{{64, 0, 0}, {192, 2, 2}};
    bool ok = false;
    const auto got = read(b, &ok);
    // One of the three bricks the box touches is delivered, which is far above the one per cent
    // needed for a true answer.
    EXPECT_TRUE(ok);
    EXPECT_TRUE(boxMatches(got, b, GetParam(), [](int x, int y, int z) {
        return x < 128 ? grid16(x, y, z) : UNTOUCHED16;
    }));
    // Wholly outside: nothing delivered, nothing read.
    r.file.reads.clear();
    const Box outside{{128, 0, 0}, {64, 64, 64}};
    const auto none = read(outside, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(boxMatches(none, outside, GetParam(), [](int, int, int) { return UNTOUCHED16; }));
    // Not even a mask tile is read: a column outside the grid is dropped before the file is
    // touched.
    EXPECT_TRUE(r.file.reads.empty());
}

TEST_P(ReadEngineGridTest, RefusedBoxesWriteNothing) {
    // Each box breaks one rule. An origin of -1 matters because integer division truncates, so -1
    // / 64 is 0 and would pass for brick 0. An origin of INT_MAX - 2 with size 4 ends at INT_MAX +
    // 1, one past the largest int, where size 3 would still fit. The last box has about 2^93
    // samples, more than a 64-bit count can hold.
    const Box bad[] = {
        {{0, 0, 0}, {0, 4, 4}},
        {{0, 0, 0}, {4, 0, 4}},
        {{0, 0, 0}, {4, 4, 0}},
        {{0, 0, 0}, {-1, 4, 4}},
        {{0, 0, 0}, {4, 4, -64}},
        {{-1, 0, 0}, {4, 4, 4}},
        {{0, -64, 0}, {4, 4, 4}},
        {{0, 0, -1}, {4, 4, 4}},
        {{0, 0, INT_MIN}, {4, 4, 4}},
        {{INT_MAX, 0, 0}, {2, 1, 1}}, // last sample not representable
        {{0, 0, INT_MAX - 2}, {1, 1, 4}},
        {{0, 0, 0}, {INT_MAX, INT_MAX, INT_MAX}}, // element count beyond memory
    };
    for (const Box& b : bad) {
        // Room for 4 x 4 x 4 samples, less than some of these boxes ask for, so a refusal has to
        // come before the first write.
        std::vector<std::int16_t> dest(64, UNTOUCHED16);
        EXPECT_FALSE(r.reader.readSubVolumeInt16(b.origin, b.size, dest.data())) << b;
        for (std::int16_t v : dest)
            ASSERT_EQ(v, UNTOUCHED16) << b;
    }
    // Checked once for the whole list: none of the refused boxes caused a read.
    EXPECT_TRUE(r.file.reads.empty());
    // Origin and size are valid here, which leaves the null pointer as the only reason to refuse.
    const int origin[3] = {0, 0, 0}, size[3] = {1, 1, 1};
    EXPECT_FALSE(r.reader.readSubVolumeInt16(origin, size, nullptr));
    std::int16_t one = UNTOUCHED16;
    EXPECT_FALSE(r.reader.readSubVolumeInt16(nullptr, size, &one));
    EXPECT_FALSE(r.reader.readSubVolumeInt16(origin, nullptr, &one));
    EXPECT_EQ(one, UNTOUCHED16);
}

TEST_P(ReadEngineGridTest, ClosedReaderWritesNothing) {
    r.reader.close();
    const Box b{{0, 0, 0}, {4, 4, 4}};
    // Starts as true so that the false expected below has to come from the call.
    bool ok = true;
    const auto got = read(b, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(boxMatches(got, b, GetParam(), [](int, int, int) { return UNTOUCHED16; }));
}

// The parameter is passed to open as its layout flag, so each grid test runs once per layout.
INSTANTIATE_TEST_SUITE_P(Layouts, ReadEngineGridTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "TraceOrder" : "Axis0Fastest";
                         });

// For tests that write a file of their own. The members depend on their order: name is built from
// dir, and r, declared last, is destroyed first, so the reader is gone before the directory object
// is.
class ReadEngineTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string name = dir.file("v.bvx");
    CountingReader r;
};

// The expected orders are written out by hand, independent of boxMatches. For this 2 x 2 x 3 box
// the index is z + 3 * (y + 2 * x) in trace order and x + 2 * (y + 2 * z) with axis 0 fastest:
// sample (1, 0, 2) is at index 8 in the first and at 9 in the second.
TEST_F(ReadEngineTest, SmallBoxesFollowTheTwoLayouts) {
    ASSERT_TRUE(writeFullVolume(name, SAMPLE_INT16, 64, 64, 64));
    const Box b{{0, 0, 0}, {2, 2, 3}};
    for (bool traceOrder : {true, false}) {
        ASSERT_TRUE(r.open(name, traceOrder));
        std::int16_t got[12];
        ASSERT_TRUE(r.reader.readSubVolumeInt16(b.origin, b.size, got));
        auto at = [](int x, int y, int z) { return static_cast<std::int16_t>(grid16(x, y, z)); };
        if (traceOrder) { // the three samples of trace (0,0), then those of trace (0,1)
            const std::int16_t want[12] = {at(0, 0, 0), at(0, 0, 1), at(0, 0, 2), at(0, 1, 0),
                                           at(0, 1, 1), at(0, 1, 2), at(1, 0, 0), at(1, 0, 1),
                                           at(1, 0, 2), at(1, 1, 0), at(1, 1, 1), at(1, 1, 2)};
            EXPECT_TRUE(std::equal(got, got + 12, want));
        } else { // axis 0 fastest: (0,0,0), (1,0,0), (0,1,0), ...
            const std::int16_t want[12] = {at(0, 0, 0), at(1, 0, 0), at(0, 1, 0), at(1, 1, 0),
                                           at(0, 0, 1), at(1, 0, 1), at(0, 1, 1), at(1, 1, 1),
                                           at(0, 0, 2), at(1, 0, 2), at(0, 1, 2), at(1, 1, 2)};
            EXPECT_TRUE(std::equal(got, got + 12, want));
        }
    }
}

TEST_F(ReadEngineTest, AllDeadColumnAtLevel0GivesZerosWithoutReadingBricks) {
    {
        // The inner block ends the writer's life before the file is opened for reading. The tests
        // below do the same.
        BrickFileWriter w(name, SAMPLE_INT16, 64, 64, 128);
        ASSERT_TRUE(patternBrick(w, 0, 0, 0) && patternBrick(w, 0, 0, 1));
        ASSERT_TRUE(w.mask(0, 0, 0, [](int, int) { return static_cast<unsigned char>(0); }));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    for (bool traceOrder : {true, false}) {
        ASSERT_TRUE(r.open(name, traceOrder));
        for (const Box& b : {Box{{0, 0, 0}, {64, 64, 128}}, Box{{3, 0, 0}, {1, 64, 128}}}) {
            std::vector<std::int16_t> got(b.count(), UNTOUCHED16);
            // Zeros written for dead traces count as delivered, so the answer is true although no
            // brick was fetched.
            EXPECT_TRUE(r.reader.readSubVolumeInt16(b.origin, b.size, got.data()));
            EXPECT_TRUE(boxMatches(got, b, traceOrder, [](int, int, int) { return 0; }));
        }
        // The two bricks along axis 2 belong to one column and share its mask tile, hence one read
        // per box and not two. The log starts again with each open, so the count covers just this
        // layout's two boxes.
        ASSERT_EQ(r.file.reads.size(), 2u); // one mask read per box, no brick
        EXPECT_EQ(r.file.reads[0].size, 4096u);
        EXPECT_EQ(r.file.reads[1].size, 4096u);
    }
}

TEST_F(ReadEngineTest, StoredDeadMaskCountsAsLiveAtCoarserLevels) {
    {
        BrickFileWriter w(name, SAMPLE_INT16, 128, 64, 64); // 2 bricks: levels 0 and 1
        ASSERT_TRUE(patternBrick(w, 0, 0, 0, 1));
        // Every trace is marked dead, but at level 1, where a sample read ignores the stored
        // codes. TraceMaskIsNotForcedLiveAtCoarserLevels shows that readTraceMask still returns
        // them as stored.
        ASSERT_TRUE(w.mask(0, 0, 1, [](int, int) { return static_cast<unsigned char>(0); }));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    ASSERT_TRUE(r.open(name, true));
    ASSERT_TRUE(r.reader.setLevel(1));
    const Box b{{0, 0, 0}, {64, 64, 64}};
    std::vector<std::int16_t> got(b.count(), UNTOUCHED16);
    EXPECT_TRUE(r.reader.readSubVolumeInt16(b.origin, b.size, got.data()));
    EXPECT_TRUE(boxMatches(
        got, b, true, [](int x, int y, int z) { return patternSample(SAMPLE_INT16, 1, x, y, z); }));
    // The payload is fetched, where the same mask at level 0 would have given zeros without a
    // brick read.
    EXPECT_EQ(r.file.readsOfSize(BRICK_BYTES16).size(), 1u);
}

TEST_F(ReadEngineTest, DeadTraceBecomesZerosAndOnlyThatTrace) {
    {
        BrickFileWriter w(name, SAMPLE_INT16, 64, 64, 64);
        ASSERT_TRUE(patternBrick(w, 0, 0, 0));
        // Live traces carry 200 here and not 1, so the test also holds the rule that any non-zero
        // code means live.
        ASSERT_TRUE(w.mask(0, 0, 0, [](int u, int v) {
            return static_cast<unsigned char>(u == 3 && v == 13 ? 0 : 200);
        }));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    auto want = [](int x, int y, int z) { return x == 3 && y == 13 ? 0.0 : grid16(x, y, z); };
    // The dead trace has to be zeroed on each path: in a whole brick, in a small box, in thin
    // slabs fetched by column blocks, and in a box that holds nothing else. Trace (3, 13) lies in
    // block 0 * 8 + 1.
    const Box boxes[] = {{{0, 0, 0}, {64, 64, 64}},
                         {{2, 10, 5}, {4, 6, 20}},
                         {{3, 0, 0}, {1, 64, 64}},
                         {{0, 13, 0}, {64, 1, 64}},
                         {{3, 13, 7}, {1, 1, 9}}};
    for (bool traceOrder : {true, false}) {
        ASSERT_TRUE(r.open(name, traceOrder));
        for (const Box& b : boxes) {
            std::vector<std::int16_t> got(b.count(), UNTOUCHED16);
            EXPECT_TRUE(r.reader.readSubVolumeInt16(b.origin, b.size, got.data())) << b;
            EXPECT_TRUE(boxMatches(got, b, traceOrder, want));
        }
    }
}

TEST_F(ReadEngineTest, AbsentBrickKeepsTheDestination) {
    {
        BrickFileWriter w(name, SAMPLE_INT16, 128, 64, 64);
        ASSERT_TRUE(patternBrick(w, 0, 0, 0)); // brick (1, 0, 0) is never written
        ASSERT_TRUE(w.liveMask(0, 0) && w.liveMask(1, 0));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    // Opened without a layout flag, the reader delivers axis 0 fastest, which is why boxMatches is
    // given false below.
    ASSERT_TRUE(r.open(name));
    const Box across{{60, 0, 0}, {10, 2, 2}};
    std::vector<std::int16_t> got(across.count(), UNTOUCHED16);
    // One of two bricks arrives, 50 per cent, so the answer is true while part of the box keeps
    // its old contents. Callers that need defined values there must fill the destination first.
    EXPECT_TRUE(r.reader.readSubVolumeInt16(across.origin, across.size, got.data()));
    EXPECT_TRUE(boxMatches(got, across, false, [](int x, int y, int z) {
        return x < 64 ? grid16(x, y, z) : UNTOUCHED16;
    }));

    const Box alone{{64, 0, 0}, {64, 64, 64}};
    std::vector<std::int16_t> none(alone.count(), UNTOUCHED16);
    // With the absent brick alone, 0 of 1 is delivered and the answer is false.
    EXPECT_FALSE(r.reader.readSubVolumeInt16(alone.origin, alone.size, none.data()));
    EXPECT_TRUE(boxMatches(none, alone, false, [](int, int, int) { return UNTOUCHED16; }));
}

TEST_F(ReadEngineTest, ColumnWithoutMaskTileIsSkipped) {
    {
        BrickFileWriter w(name, SAMPLE_INT16, 128, 64, 64);
        ASSERT_TRUE(patternBrick(w, 0, 0, 0) && patternBrick(w, 1, 0, 0));
        // The mask directory exists but has no tile for this column, so its brick is skipped
        // although it is stored. A file with no mask directory at all behaves the other way, as
        // the next test shows.
        ASSERT_TRUE(w.liveMask(0, 0)); // column (1, 0) has no tile
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    ASSERT_TRUE(r.open(name));
    const Box b{{32, 0, 0}, {64, 3, 3}};
    std::vector<std::int16_t> got(b.count(), UNTOUCHED16);
    EXPECT_TRUE(r.reader.readSubVolumeInt16(b.origin, b.size, got.data()));
    EXPECT_TRUE(boxMatches(
        got, b, false, [](int x, int y, int z) { return x < 64 ? grid16(x, y, z) : UNTOUCHED16; }));
    // The box covers x = 32 to 63 of brick 0, which is blocks 4 to 7. Fetched by parts that would
    // be four reads, so a sum of 1 also shows that the brick came whole.
    EXPECT_EQ(r.file.readsOfSize(PART_BYTES16).size() + r.file.readsOfSize(BRICK_BYTES16).size(),
              1u); // brick (1, 0, 0) was not fetched

    const Box right{{64, 0, 0}, {64, 64, 64}};
    std::vector<std::int16_t> none(right.count(), UNTOUCHED16);
    EXPECT_FALSE(r.reader.readSubVolumeInt16(right.origin, right.size, none.data()));
    EXPECT_TRUE(boxMatches(none, right, false, [](int, int, int) { return UNTOUCHED16; }));
}

// A file without any mask directory has no dead traces: every column is delivered.
TEST_F(ReadEngineTest, FileWithoutMaskDirectoryDeliversEveryTrace) {
    {
        BrickFileWriter w(name, SAMPLE_INT16, 128, 64, 64);
        ASSERT_TRUE(patternBrick(w, 0, 0, 0) && patternBrick(w, 1, 0, 0));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    dropMaskDirectory(name);
    for (bool traceOrder : {true, false}) {
        ASSERT_TRUE(r.open(name, traceOrder));
        // Makes sure dropMaskDirectory took effect; otherwise the live masks could make the test
        // pass for the wrong reason.
        ASSERT_TRUE(r.reader.m_store.header().traceMaskDirectoryPosition.isZero());
        for (const Box& b : {Box{{0, 0, 0}, {128, 64, 64}}, Box{{70, 0, 0}, {1, 64, 64}}}) {
            std::vector<std::int16_t> got(b.count(), UNTOUCHED16);
            EXPECT_TRUE(r.reader.readSubVolumeInt16(b.origin, b.size, got.data())) << b;
            EXPECT_TRUE(boxMatches(got, b, traceOrder, grid16));
        }
        EXPECT_TRUE(r.file.readsOfSize(4096).empty()); // no mask reads attempted

        // x = 62 to 65 crosses from column 0 into column 1. Without a directory both are filled
        // with 1, replacing the 9s, whereas a missing tile in an existing directory leaves the
        // destination as it was.
        const int origin[2] = {62, 1}, size[2] = {4, 2};
        unsigned char mask[8];
        std::memset(mask, 9, sizeof(mask));
        EXPECT_TRUE(r.reader.readTraceMask(origin, size, mask));
        for (unsigned char m : mask)
            EXPECT_EQ(m, 1);
    }
}

TEST_F(ReadEngineTest, ConstantBrickReadsAsTheFillValue) {
    {
        BrickFileWriter w(name, SAMPLE_INT8, 64, 64, 128);
        ASSERT_TRUE(w.constant(0, 0, 0));
        ASSERT_TRUE(patternBrick(w, 0, 0, 1));
        ASSERT_TRUE(w.liveMask(0, 0));
        // Physical zero lies 3/4 of the way from -3 to 1, and 0.75 * 255 = 191.25 is its unsigned
        // code. Subtracting 128 for the signed format gives 63.25, which rounds to 63.
        ASSERT_TRUE(w.histogram(-3.0f, 1.0f)); // fill rint(191.25 - 128) = 63
    }
    ASSERT_TRUE(r.open(name, true));
    auto want = [](int x, int y, int z) {
        return z < 64 ? 63.0 : patternSample(SAMPLE_INT8, 0, x, y, z);
    };
    // The boxes take both bricks whole, then a thin slab with z = 60 to 67, four samples on each
    // side of the brick border, and last a single trace inside the constant brick.
    for (const Box& b :
         {Box{{0, 0, 0}, {64, 64, 128}}, Box{{5, 0, 60}, {1, 64, 8}}, Box{{5, 6, 0}, {1, 1, 64}}}) {
        std::vector<std::int8_t> got(b.count(), 0x55);
        EXPECT_TRUE(r.reader.readSubVolumeInt8(b.origin, b.size, got.data())) << b;
        EXPECT_TRUE(boxMatches(got, b, true, want));
    }
    // The constant brick cost no payload read: only masks and the second brick's data.
    for (const auto& rd : r.file.reads)
        EXPECT_TRUE(rd.size == 4096u || rd.size == 262144u) << rd.size;
    // The one whole read belongs to the first box. The thin box takes the second brick as eight
    // parts of 4096 bytes, which for 8-bit samples is also the size of a mask tile, so the sizes
    // can't separate the two.
    EXPECT_EQ(r.file.readsOfSize(262144).size(), 1u);
}

// A set of stored bricks and the answer a read across all 201 should give.
struct PercentCase {
    std::vector<int> present; // bricks along axis 2 that exist, of 201
    bool answer;
};

class ReadEnginePercentTest : public ::testing::TestWithParam<PercentCase> {
protected:
    testsupport::TempDir dir;
};

// The answer is trunc(completed * 100 / total) > 0: with 201 bricks touched, one or two
// delivered give 0 per cent, three give 1.
TEST_P(ReadEnginePercentTest, AnswerFollowsTheTruncatedPercentage) {
    const PercentCase c = GetParam();
    const std::string name = dir.file("long.bvx");
    {
        // 201 bricks is the shortest column for which two delivered bricks still count as 0 per
        // cent: 200 / 201 is 0.995 and truncates to 0, while with 200 bricks it would be exactly
        // 1. Three give 300 / 201 = 1.49, so 1.
        BrickFileWriter w(name, SAMPLE_INT8, 64, 64, 201 * 64);
        for (int bz : c.present)
            ASSERT_TRUE(patternBrick(w, 0, 0, bz));
        ASSERT_TRUE(w.liveMask(0, 0));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, true));
    const Box b{{9, 9, 0}, {1, 1, 201 * 64}};
    std::vector<std::int8_t> got(b.count(), 0x55);
    EXPECT_EQ(reader.readSubVolumeInt8(b.origin, b.size, got.data()), c.answer);
    // Checked whatever the answer is: bricks that were delivered stay in the destination even when
    // the percentage comes out as 0 and the read returns false.
    EXPECT_TRUE(boxMatches(got, b, true, [&](int x, int y, int z) {
        for (int bz : c.present)
            if (z / 64 == bz)
                return patternSample(SAMPLE_INT8, 0, x, y, z);
        return 85.0; // 0x55: left as it was
    }));
}

INSTANTIATE_TEST_SUITE_P(Bricks, ReadEnginePercentTest,
                         ::testing::Values(PercentCase{{}, false}, PercentCase{{100}, false},
                                           PercentCase{{0, 200}, false},
                                           PercentCase{{0, 100, 200}, true}),
                         [](const ::testing::TestParamInfo<PercentCase>& i) {
                             // The name is made from the number of stored bricks, so two cases
                             // with the same number would get the same test name, which GoogleTest
                             // rejects.
                             return std::to_string(i.param.present.size()) + "Of201";
                         });

TEST_F(ReadEngineTest, ColumnOutsideTheGridIsNotTakenForAnother) {
    // 1 x 2 columns: column (1, 0) lies outside the grid although its directory index
    // would name column (0, 1).
    {
        BrickFileWriter w(name, SAMPLE_INT16, 64, 128, 64);
        ASSERT_TRUE(patternBrick(w, 0, 0, 0) && patternBrick(w, 0, 1, 0));
        ASSERT_TRUE(w.liveMask(0, 0) && w.liveMask(0, 1));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    ASSERT_TRUE(r.open(name));
    // With one column along axis 0, the index x + 1 * y is 1 for both (1, 0) and (0, 1). A bounds
    // check on the index alone would let this box through and deliver the samples of the other
    // column.
    const Box b{{64, 0, 0}, {64, 64, 64}};
    std::vector<std::int16_t> got(b.count(), UNTOUCHED16);
    EXPECT_FALSE(r.reader.readSubVolumeInt16(b.origin, b.size, got.data()));
    EXPECT_TRUE(boxMatches(got, b, false, [](int, int, int) { return UNTOUCHED16; }));
    EXPECT_TRUE(r.file.reads.empty());
    const int origin[2] = {64, 0}, size[2] = {2, 2};
    unsigned char mask[4] = {9, 9, 9, 9};
    // A mask read has no percentage rule: it answers true although no trace was delivered, so
    // callers can tell from the contents only.
    EXPECT_TRUE(r.reader.readTraceMask(origin, size, mask));
    for (unsigned char m : mask)
        EXPECT_EQ(m, 9);
}

TEST_F(ReadEngineTest, LevelTheFileDoesNotHaveDeliversNothing) {
    const std::string twoLevels = dir.file("two.bvx");
    ASSERT_TRUE(writeFullVolume(twoLevels, SAMPLE_INT16, 128, 64, 64));
    ASSERT_TRUE(writeFullVolume(name, SAMPLE_INT16, 64, 64, 64));
    ASSERT_TRUE(r.open(twoLevels));
    ASSERT_TRUE(r.reader.setLevel(1));
    // The selected level outlives a reopen, even when the new file doesn't have it. Callers that
    // switch files have to set the level again.
    ASSERT_TRUE(r.open(name)); // one level only; the selected level stays 1
    ASSERT_EQ(r.reader.m_level, 1);
    const Box b{{0, 0, 0}, {64, 64, 64}};
    std::vector<std::int16_t> got(b.count(), UNTOUCHED16);
    EXPECT_FALSE(r.reader.readSubVolumeInt16(b.origin, b.size, got.data()));
    EXPECT_TRUE(boxMatches(got, b, false, [](int, int, int) { return UNTOUCHED16; }));
    const int origin[2] = {0, 0}, size[2] = {2, 2};
    unsigned char mask[4] = {9, 9, 9, 9};
    EXPECT_TRUE(r.reader.readTraceMask(origin, size, mask));
    for (unsigned char m : mask)
        EXPECT_EQ(m, 9);
}

TEST_F(ReadEngineTest, CoarserLevelUsesItsOwnGrid) {
    {
        // Nothing is stored for level 0, so using the wrong level's grid or directory entries
        // would deliver nothing.
        BrickFileWriter w(name, SAMPLE_INT16, 256, 64, 64); // level 1: 2 x 1 x 1 bricks
        ASSERT_TRUE(patternBrick(w, 0, 0, 0, 1) && patternBrick(w, 1, 0, 0, 1));
        ASSERT_TRUE(w.liveMask(0, 0, 1) && w.liveMask(1, 0, 1));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    ASSERT_TRUE(r.open(name, true));
    ASSERT_TRUE(r.reader.setLevel(1));
    // x = 50 to 79 takes 14 samples from the first brick of level 1 and 16 from the second.
    const Box b{{50, 3, 0}, {30, 2, 64}};
    std::vector<std::int16_t> got(b.count(), UNTOUCHED16);
    EXPECT_TRUE(r.reader.readSubVolumeInt16(b.origin, b.size, got.data()));
    EXPECT_TRUE(boxMatches(
        got, b, true, [](int x, int y, int z) { return patternSample(SAMPLE_INT16, 1, x, y, z); }));
}

TEST_F(ReadEngineTest, TraceMaskAreaInBothLayouts) {
    // Codes run from 1 to 250 and depend on both coordinates, so swapped axes show up and the test
    // sees that codes are returned as stored, not reduced to 0 and 1.
    auto code = [](int x, int y) { return static_cast<unsigned char>(1 + (x * 17 + y) % 250); };
    {
        BrickFileWriter w(name, SAMPLE_INT8, 128, 64, 64);
        ASSERT_TRUE(w.mask(0, 0, 0, code));
        // The writer passes coordinates local to the column, so 64 is added to get the volume's x.
        ASSERT_TRUE(w.mask(1, 0, 0, [&](int u, int v) { return code(64 + u, v); }));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    for (bool traceOrder : {false, true}) {
        ASSERT_TRUE(r.open(name, traceOrder));
        // 3 x 2 traces: (0,0), (1,0), (2,0), (0,1), ... with axis 0 fastest.
        {
            const int origin[2] = {0, 0}, size[2] = {3, 2};
            // One byte more than the 3 x 2 area needs; it must still hold 0xEE after the read.
            unsigned char got[7];
            std::memset(got, 0xEE, sizeof(got));
            EXPECT_TRUE(r.reader.readTraceMask(origin, size, got));
            const unsigned char axis0[6] = {code(0, 0), code(1, 0), code(2, 0),
                                            code(0, 1), code(1, 1), code(2, 1)};
            const unsigned char trace[6] = {code(0, 0), code(0, 1), code(1, 0),
                                            code(1, 1), code(2, 0), code(2, 1)};
            EXPECT_TRUE(std::equal(got, got + 6, traceOrder ? trace : axis0));
            EXPECT_EQ(got[6], 0xEE);
        }
        // Across the two columns.
        {
            // x = 60 to 68 passes into the second column at X = 4. There, with Y = 1, the index is
            // 1 + 4 * 4 = 17 in trace order and 4 + 9 * 1 = 13 with axis 0 fastest.
            const int origin[2] = {60, 5}, size[2] = {9, 4};
            unsigned char got[36];
            EXPECT_TRUE(r.reader.readTraceMask(origin, size, got));
            for (int X = 0; X < 9; ++X)
                for (int Y = 0; Y < 4; ++Y)
                    EXPECT_EQ(got[traceOrder ? Y + 4 * X : X + 9 * Y], code(60 + X, 5 + Y));
        }
    }
}

TEST_F(ReadEngineTest, TraceMaskIsNotForcedLiveAtCoarserLevels) {
    {
        BrickFileWriter w(name, SAMPLE_INT8, 128, 64, 64);
        ASSERT_TRUE(w.mask(0, 0, 1, [](int u, int) { return static_cast<unsigned char>(u & 1); }));
        // Level 0 is live throughout, so reading the wrong level's tile would give 1 for each
        // trace instead of the alternating codes.
        ASSERT_TRUE(w.liveMask(0, 0, 0));
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    ASSERT_TRUE(r.open(name));
    ASSERT_TRUE(r.reader.setLevel(1));
    const int origin[2] = {0, 0}, size[2] = {4, 1};
    unsigned char got[4];
    EXPECT_TRUE(r.reader.readTraceMask(origin, size, got));
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 1);
    EXPECT_EQ(got[2], 0);
    EXPECT_EQ(got[3], 1);
}

TEST_F(ReadEngineTest, TraceMaskOfMissingTileOrClosedReaderKeepsTheDestination) {
    {
        BrickFileWriter w(name, SAMPLE_INT8, 128, 64, 64);
        ASSERT_TRUE(w.liveMask(0, 0)); // column (1, 0) has none
        ASSERT_TRUE(w.histogram(-1.0f, 1.0f));
    }
    const int origin[2] = {62, 0}, size[2] = {4, 1};
    unsigned char got[4] = {9, 9, 9, 9};
    // A closed reader answers true here but false for a sample read; in both cases the destination
    // stays as it was.
    EXPECT_TRUE(r.reader.readTraceMask(origin, size, got)); // not open: nothing to read
    for (unsigned char m : got)
        EXPECT_EQ(m, 9);
    ASSERT_TRUE(r.open(name));
    // x = 62 and 63 come from the live tile and 64 and 65 belong to the column without one, so the
    // first two bytes change and the last two keep their 9.
    EXPECT_TRUE(r.reader.readTraceMask(origin, size, got));
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 1);
    EXPECT_EQ(got[2], 9);
    EXPECT_EQ(got[3], 9);

    // Refused areas write nothing.
    const int negative[2] = {-1, 0}, empty[2] = {0, 4};
    EXPECT_FALSE(r.reader.readTraceMask(negative, size, got));
    EXPECT_FALSE(r.reader.readTraceMask(origin, empty, got));
    EXPECT_FALSE(r.reader.readTraceMask(origin, size, nullptr));
    EXPECT_EQ(got[2], 9);
}

} // namespace
