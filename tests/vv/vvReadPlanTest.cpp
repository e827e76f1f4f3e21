// Read plans: merging, and the reader asking the file for exactly the bytes its copy takes.

#include "vvBrickedSeismicReaderTestVolume.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvReadPlan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace readertest;

namespace {

// Flattens the plan into plain pairs, which can be compared as a whole vector and printed when an
// expectation fails.
std::vector<std::pair<std::uint64_t, std::uint64_t>> rangesOf(const vvReadPlan& plan) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::size_t i = 0; i < plan.count(); ++i)
        out.emplace_back(plan.ranges()[i].offset, plan.ranges()[i].length);
    return out;
}

TEST(ReadPlanTest, FinishSortsAndMergesRangesThatOverlapOrTouch) {
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // The largest 64-bit value, 2^64 - 1. A range may not end beyond it: offset TOP - 4 with
    // length 100 would wrap round to a small end, so the plan must cut the length to TOP - (TOP -
    // 4) = 4.
    constexpr std::uint64_t TOP = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* what;
        Ranges added;
        Ranges merged;
    } cases[] = {
        {"nothing", {}, {}},
        {"empty ranges dropped", {{5, 0}, {9, 0}}, {}},
        {"one", {{7, 3}}, {{7, 3}}},
        {"touching", {{0, 10}, {10, 5}}, {{0, 15}}},
        {"a gap of one byte kept", {{0, 10}, {11, 5}}, {{0, 10}, {11, 5}}},
        {"out of order", {{100, 10}, {0, 10}, {50, 10}}, {{0, 10}, {50, 10}, {100, 10}}},
        {"overlapping", {{0, 10}, {5, 10}}, {{0, 15}}},
        {"contained", {{0, 100}, {10, 5}, {90, 10}}, {{0, 100}}},
        {"chain out of order", {{20, 10}, {0, 10}, {10, 10}, {40, 1}}, {{0, 30}, {40, 1}}},
        {"duplicates", {{8, 8}, {8, 8}}, {{8, 8}}},
        {"end at 2^64 cut", {{TOP - 4, 100}}, {{TOP - 4, 4}}},
    };
    // Each case goes through the whole life of a plan: add in the given order, finish, inspect,
    // clear. The ranges are compared only after finish(), which does the sorting and merging.
    for (const Case& c : cases) {
        vvReadPlan plan;
        for (const auto& r : c.added)
            plan.add(r.first, r.second);
        plan.finish();
        EXPECT_EQ(rangesOf(plan), c.merged) << c.what;
        // bytes() must count the merged ranges, not what was added: {0, 10} and {5, 10} add up to
        // 20 bytes but cover only 15.
        std::uint64_t bytes = 0;
        for (const auto& r : c.merged)
            bytes += r.second;
        EXPECT_EQ(plan.bytes(), bytes) << c.what;
        plan.clear();
        EXPECT_TRUE(plan.empty()) << c.what;
    }
}

// A positional file that records what the reader asks for ahead and what it then reads.
class PlanningFile : public CountingFile {
public:
    // Grows over successive prefetch calls, so a test empties it before the read it wants to look
    // at.
    std::vector<vvByteRange> prefetched;
    bool prefetch(const vvByteRange* ranges, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            // The comparison is strict because touching ranges should already be one: after {0,
            // 10} the next range may start at 11 at the earliest. Order is checked within one call
            // only, not from one call to the next.
            if (i > 0) { // handed over sorted and merged
                EXPECT_GT(ranges[i].offset, ranges[i - 1].offset + ranges[i - 1].length);
            }
            prefetched.push_back(ranges[i]);
        }
        return CountingFile::prefetch(ranges, count);
    }
};

// Column (0, 0) live, (1, 0) dead (its bricks are never needed), (0, 1) one constant and one
// absent brick (nothing stored to fetch), (1, 1) a checkerboard of dead traces.
class ReadEnginePlanTest : public ::testing::TestWithParam<bool> {
protected:
    // The volume is written once and then only read by the tests of the suite, whichever layout
    // they open it with. Column (0, 1) gets a constant at bz = 0 and nothing at bz = 1, which is
    // what makes that second brick absent.
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir();
        s_name = s_dir->file("plan.bvx");
        BrickFileWriter w(s_name, SAMPLE_INT16, 128, 128, 128);
        bool ok = w.histogram(-1.0f, 1.0f);
        for (int bz = 0; bz < 2; ++bz)
            ok = ok && patternBrick(w, 0, 0, bz) && patternBrick(w, 1, 0, bz) &&
                 patternBrick(w, 1, 1, bz);
        ok = ok && w.constant(0, 1, 0);
        ok = ok && w.liveMask(0, 0) && w.liveMask(0, 1);
        // The bricks of this column are stored even though its traces are all dead, so a reader
        // that fetched them needlessly would have real bytes to ask for.
        ok = ok && w.mask(1, 0, 0, [](int, int) { return static_cast<unsigned char>(0); });
        // A trace is live where u + v is odd: (0, 0) is dead, (0, 1) is live.
        ok = ok &&
             w.mask(1, 1, 0, [](int u, int v) { return static_cast<unsigned char>((u + v) & 1); });
        ASSERT_TRUE(ok && w.close());
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    static testsupport::TempDir* s_dir;
    static std::string s_name;
};
testsupport::TempDir* ReadEnginePlanTest::s_dir = nullptr;
std::string ReadEnginePlanTest::s_name;

// Compares two sets of bytes, those announced through prefetch() and those then read. Both go
// through a vvReadPlan first, so the order of the reads and how they are split or repeated make no
// difference. Equality works both ways: a byte read without notice fails the test, and so does one
// announced but never read.
TEST_P(ReadEnginePlanTest, EveryByteReadWasAskedForAndNothingElse) {
    // The single trace at (65, 66) is trace (1, 2) of column (1, 1); 1 + 2 is odd, so it is live
    // in the checkerboard and its samples have to come from the file.
    const Box boxes[] = {
        {{0, 0, 0}, {128, 128, 128}}, // whole
        {{70, 0, 0}, {1, 128, 128}},  // thin along axis 0: eight blocks side by side a brick
        {{0, 77, 0}, {128, 1, 128}},  // thin along axis 1: one block in each block row
        {{0, 0, 99}, {128, 128, 1}},  // thin along axis 2: whole bricks
        {{65, 66, 0}, {1, 1, 128}},   // one trace
        {{30, 31, 32}, {70, 71, 72}}, // entering every brick part-way
        {{0, 64, 0}, {64, 64, 128}},  // the column without stored bricks
    };
    for (const Box& b : boxes) {
        // A new file and reader for each box, so nothing kept from an earlier box can hide a read.
        // The file is declared first and so outlives the reader that holds a pointer to it.
        PlanningFile file;
        vvBrickedSeismicReader reader(&file);
        vvBrickedSeismicInfo info;
        ASSERT_TRUE(reader.open(s_name.c_str(), &info, GetParam()));
        file.reads.clear(); // what the open read and asked for is not the read's
        file.prefetched.clear();
        std::vector<std::int16_t> out(b.count());
        reader.readSubVolumeInt16(b.origin, b.size, out.data());
        EXPECT_EQ(reader.readStatus(), vvBrickStore::STATUS_OK) << b;

        vvReadPlan asked, read;
        for (const vvByteRange& r : file.prefetched)
            asked.add(r.offset, r.length);
        for (const auto& r : file.reads)
            read.add(r.position, r.size);
        asked.finish();
        read.finish();
        // Guards against two empty plans comparing equal. It holds even for the column without
        // stored bricks, where the file is still consulted.
        EXPECT_FALSE(read.empty()) << b;
        EXPECT_EQ(rangesOf(asked), rangesOf(read)) << b;
    }
}

// Runs each test with false and true, handed to open() as its last argument, the trace order.
INSTANTIATE_TEST_SUITE_P(BothLayouts, ReadEnginePlanTest, ::testing::Bool());

TEST_P(ReadEnginePlanTest, TraceMaskReadAsksForItsTiles) {
    PlanningFile file;
    vvBrickedSeismicReader reader(&file);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(s_name.c_str(), &info, GetParam()));
    file.reads.clear();
    file.prefetched.clear();
    // Inlines 10 to 109 and crosslines 0 to 127 touch all four 64 x 64 columns, two of them only
    // in part along the first axis.
    const int origin[2] = {10, 0}, size[2] = {100, 128};
    std::vector<unsigned char> mask(100 * 128);
    ASSERT_TRUE(reader.readTraceMask(origin, size, mask.data()));
    vvReadPlan asked, read;
    for (const vvByteRange& r : file.prefetched)
        asked.add(r.offset, r.length);
    for (const auto& r : file.reads)
        read.add(r.position, r.size);
    asked.finish();
    read.finish();
    // A tile holds one byte for each of its 64 x 64 = 4096 traces and is read whole, so the 12800
    // mask bytes wanted cost 16384 bytes read.
    EXPECT_EQ(read.bytes(), 4u * 4096u);
    EXPECT_EQ(rangesOf(asked), rangesOf(read));
}

// prefetch() is only a hint: on an open file it answers true whatever the ranges, even for an
// empty plan or one outside the file. Only a closed file makes it answer false.
TEST(FilePrefetchTest, AdviceAnyRangeWithOrWithoutAViewClosedFileRefuses) {
    testsupport::TempDir dir;
    const std::string name = dir.file("bytes.bin");
    {
        std::ofstream out(name, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 3; ++i)
            out << block;
    }
    const std::uint64_t size = 3u << 20;
    // The last plan starts at 2^63, one more than a signed 64-bit file position can hold.
    const std::vector<vvByteRange> plans[] = {
        {},
        {{0, 1}},
        {{100, 4096}, {9000, 8192}, {1 << 20, 1 << 20}},
        {{size - 10, 100}},               // past the end
        {{size + 4096, 4096}},            // wholly past it
        {{0, size}},                      // the whole file, in pieces
        {{std::uint64_t(1) << 63, 4096}}, // past any file position
    };
    for (bool view : {false, true}) {
        vvFile file;
        ASSERT_TRUE(file.open(name.c_str(), true, true));
        if (view) {
            ASSERT_TRUE(file.mapView());
        }
        for (const auto& plan : plans)
            EXPECT_TRUE(file.prefetch(plan.data(), plan.size())) << view << " " << plan.size();
        // The reads are unchanged by the advice.
        char got[4] = {};
        EXPECT_TRUE(file.readAt(size - 4, 4, got));
        EXPECT_EQ(std::string(got, 4), "xxxx");
        file.close();
        const vvByteRange one{0, 1};
        EXPECT_FALSE(file.prefetch(&one, 1));
    }
}

} // namespace
