/*
 * Replays fuzz inputs as ordinary tests and checks the parts the fuzz targets depend on. A table
 * pairs each target's name with its entry function; the name also selects the target's seeds and
 * matches stored regression inputs to it. The replay fixture installs a handler that turns a
 * failed check inside a fuzz body into a test failure. The other tests open the brick store seeds
 * with the store itself, hold the store to size limits for volumes with an empty axis, and pin
 * down how the in-memory file reads and writes.
 */
#include "FuzzControl.h"
#include "FuzzEntries.h"
#include "FuzzRegressionInputs.h"
#include "FuzzSeeds.h"
#include "vvMemoryFile.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvFileHeader.h"
#include "OivVolumeNodes/vv/vvInfoHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Entry = int (*)(const std::uint8_t*, std::size_t);

struct Target {
    // Used as a key: seedsFor() takes it, and regression inputs name their target by the same
    // string.
    const char* name;
    Entry entry;
};

const Target TARGETS[] = {
    {"brick_store", oivvnfuzz::fuzzBrickStore},
    {"seismic_reader", oivvnfuzz::fuzzSeismicReader},
    {"scene_reader", oivvnfuzz::fuzzSceneReader},
};

// The fuzz bodies' own checks become test failures here instead of an abort.
void failTest(const char* condition, const char* file, int line) {
    // Non-fatal, and reported at the place of the check inside the fuzz body. Control returns to
    // that body, so one input can report several failures.
    ADD_FAILURE_AT(file, line) << "fuzz check failed: " << condition;
}

class FuzzReplay : public ::testing::Test {
protected:
    void SetUp() override { oivvnfuzz::setFailureHandler(failTest); }
    // The handler is shared state, so it is taken out again before a test outside this fixture
    // runs.
    void TearDown() override { oivvnfuzz::setFailureHandler(nullptr); }
};

TEST_F(FuzzReplay, EveryTargetRunsItsSeedsCleanly) {
    for (const Target& target : TARGETS) {
        const std::vector<oivvnfuzz::FuzzSeed> seeds = oivvnfuzz::seedsFor(target.name);
        EXPECT_GE(seeds.size(), 3u) << target.name;
        for (const oivvnfuzz::FuzzSeed& seed : seeds) {
            SCOPED_TRACE(std::string(target.name) + " " + seed.name);
            // The return value is not looked at: a run passes if it comes back and no check
            // reported a failure.
            target.entry(seed.bytes.data(), seed.bytes.size());
        }
    }
}

TEST_F(FuzzReplay, InputsThatOnceBrokeATargetRunCleanly) {
    std::size_t count = 0;
    const oivvnfuzz::FuzzRegressionInput* inputs = oivvnfuzz::regressionInputs(count);
    for (std::size_t i = 0; i < count; ++i) {
        const oivvnfuzz::FuzzRegressionInput& input = inputs[i];
        SCOPED_TRACE(std::string(input.target) + "/" + input.name);
        const Target* found = nullptr;
        for (const Target& target : TARGETS) {
            // Compares the characters, since the two names are separate strings whose addresses
            // need not match.
            if (std::strcmp(target.name, input.target) == 0) {
                found = &target;
            }
        }
        // Fatal, because found is dereferenced next.
        ASSERT_NE(nullptr, found) << "regression input outside a target's folder";
        found->entry(input.data, input.size);
    }
}

TEST_F(FuzzReplay, DegenerateInputsRunCleanly) {
    // The last element uses parentheses to get 300 bytes of 0xFF; braces would list the two
    // numbers as elements.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        {0},
        {255},
        {0, 'V', 'B', 'S', 0},
        {1, 3, 'V', 'B', 'S', 0, 1, 0, 0, 0},
        std::vector<std::uint8_t>(300, 0xFF),
    };
    for (const Target& target : TARGETS) {
        for (const std::vector<std::uint8_t>& input : inputs) {
            SCOPED_TRACE(std::string(target.name) + " of " + std::to_string(input.size()) +
                         " bytes");
            // An empty input is passed as a null pointer with size 0, so the entries must not
            // touch the pointer before looking at the size.
            target.entry(input.empty() ? nullptr : input.data(), input.size());
        }
    }
}

// Seeds are only worth their bytes if they are valid files: each must open, and together
// they must span the formats and layouts that the fuzzer should start from.
TEST(FuzzSeeds, BrickedSeedsAreValidFilesCoveringEveryFormatAndLayout) {
    // Gathered over all seeds and checked after the loop, so a single seed need not cover
    // everything. Opposites such as masked and unmasked have separate flags because both kinds
    // must occur.
    std::set<int> formats;
    bool deep = false, masked = false, unmasked = false, histogram = false, noHistogram = false;
    bool constant = false, missing = false, data = false;
    for (const oivvnfuzz::FuzzSeed& seed : oivvnfuzz::seedsFor("brick_store")) {
        SCOPED_TRACE(seed.name);
        // Splits the seed into the file's bytes and a minimum size. The view then reads as zeros
        // from the end of the bytes up to that size.
        FuzzFileInput input(seed.bytes.data(), seed.bytes.size());
        vvMemoryFile file;
        file.setView(input.file, input.fileSize, input.minimumSize);
        vvBrickStore store(&file);
        vvBrickedSeismicInfo info;
        // Fatal, since the checks below read the geometry and directory of an opened store.
        ASSERT_TRUE(store.open("seed", &info));
        formats.insert(info.m_sampleFormat);
        deep = deep || store.m_levelCount >= 3;
        masked = masked || !store.header().traceMaskDirectoryPosition.isZero();
        unmasked = unmasked || store.header().traceMaskDirectoryPosition.isZero();
        histogram = histogram || !store.header().histogramPosition.isZero();
        noHistogram = noHistogram || store.header().histogramPosition.isZero();
        for (int i = 0; i < store.brickCount(); ++i) {
            const vvFilePosition entry = store.brickEntry(i);
            if (entry.isZero()) {
                missing = true;
            } else if (entry.isConstantMarker()) {
                constant = true;
            } else {
                data = true;
            }
        }
        // The data brick reads whole: the minimum size gives back the zeros cut off.
        for (int level = 0; level < store.m_levelCount; ++level) {
            for (int b = 0; b < store.levelBricks(level, 0) * store.levelBricks(level, 1) *
                                    store.levelBricks(level, 2);
                 ++b) {
                const int nx = store.levelBricks(level, 0), ny = store.levelBricks(level, 1);
                // Takes the running number apart with x fastest. With nx = 2 and ny = 3, b = 5
                // gives bx = 1, by = 2 % 3 = 2 and bz = 5 / 6 = 0.
                const int bx = b % nx, by = (b / nx) % ny, bz = b / (nx * ny);
                // Directory slots count the levels in reverse, so level 0 is in the last slot.
                // readBrick() below takes the level itself.
                const vvFilePosition entry =
                    store.brickEntry(store.brickIndex(bx, by, bz, store.m_levelCount - 1 - level));
                if (entry.isZero() || entry.isConstantMarker()) {
                    continue;
                }
                std::vector<std::uint8_t> brick(static_cast<std::size_t>(store.bytesPerSample()) *
                                                vvBrickStore::BRICK_SAMPLES);
                EXPECT_TRUE(store.readBrick(bx, by, bz, level, brick.data()));
                // A non-zero byte among the first 64 shows that stored samples were read and not
                // just the zeros that pad the view.
                EXPECT_NE(brick.end(), std::find_if(brick.begin(), brick.begin() + 64,
                                                    [](std::uint8_t v) { return v != 0; }))
                    << "the brick's head holds varied samples";
            }
        }
    }
    // Compared as a whole set, so a seed in a further format fails here as well as a missing one.
    EXPECT_EQ((std::set<int>{0, 1, 2, 3, 4, 6}), formats);
    EXPECT_TRUE(deep);
    EXPECT_TRUE(masked);
    EXPECT_TRUE(unmasked);
    EXPECT_TRUE(histogram);
    EXPECT_TRUE(noHistogram);
    EXPECT_TRUE(constant);
    EXPECT_TRUE(missing);
    EXPECT_TRUE(data);
}

TEST(FuzzSeeds, EveryTargetHasSeedsAndNoOtherNameHas) {
    for (const Target& target : TARGETS) {
        EXPECT_FALSE(oivvnfuzz::seedsFor(target.name).empty()) << target.name;
    }
    // An unknown name gives an empty list and not some other target's seeds.
    EXPECT_TRUE(oivvnfuzz::seedsFor("no_such_target").empty());
}

// Found by fuzzing the adaptor: a file with an empty axis has no bricks, so nothing bounded
// its other sizes, and getAnnotation appended 805 million numbers for a 200-byte file (the
// store also allocated mask directories sized by them). Such sizes must now be backed by
// the file, as a directory of 8-byte entries would be; a 210-byte file here.
TEST(FuzzFindings, SizesOfAVolumeWithAnEmptyAxisMustBeBackedByTheFile) {
    struct Case {
        std::int32_t size[3];
        bool opens;
    };
    // An empty axis alone is no reason to refuse a file: 0 x 640 x 0 opens, while 0 x 0 x 2000000
    // asks for more than 210 bytes can back. The last row has no empty axis and must find its
    // whole directory in the 24 bytes after the headers.
    const Case cases[] = {
        {{0, 805306368, 0}, false}, {{2147483647, 64, 0}, false}, {{64, 0, 2147483647}, false},
        {{0, 0, 2000000}, false},   {{128, 64, 0}, true},         {{0, 640, 0}, true},
        {{0, 0, 0}, true},          {{65, 64, 64}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size[0]) + " x " + std::to_string(c.size[1]) + " x " +
                     std::to_string(c.size[2]));
        // Header, info header, and room for a three-entry brick directory at 186.
        std::vector<std::uint8_t> bytes(vvFileHeader::SIZE + vvInfoHeader::SIZE + 24, 0);
        vvFileHeader header;
        header.version = 1;
        header.infoHeaderPosition = vvFilePosition(0, vvFileHeader::SIZE);
        header.brickDirectoryPosition = vvFilePosition(0, vvFileHeader::SIZE + vvInfoHeader::SIZE);
        header.encode(bytes.data());
        vvInfoHeader infoHeader;
        for (int a = 0; a < 3; ++a) {
            infoHeader.size[a] = c.size[a];
        }
        infoHeader.sampleFormat = 0;
        infoHeader.encode(bytes.data() + vvFileHeader::SIZE);
        vvMemoryFile file;
        file.setView(bytes.data(), bytes.size());
        vvBrickStore store(&file);
        vvBrickedSeismicInfo back;
        EXPECT_EQ(c.opens, store.open("empty-axis", &back));
        // A refused file must also leave the status that tells a bad file from other failures.
        EXPECT_EQ(c.opens ? vvBrickStore::STATUS_OK : vvBrickStore::STATUS_BAD_FILE,
                  store.status());
    }
}

// The in-memory file the fuzz targets read through behaves like a file of its view
// followed by zeros up to the minimum size.
TEST(FuzzMemoryFile, ViewReadsAsItsBytesThenZerosUpToTheMinimumSize) {
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    vvMemoryFile file;
    file.setView(bytes, sizeof bytes, 10);
    ASSERT_TRUE(file.open("view", true, true));
    EXPECT_EQ(10u, file.size());
    struct Case {
        std::uint64_t position;
        std::uint32_t size;
        bool whole;
        std::uint32_t some;
        std::vector<std::uint8_t> expected;
    };
    // The view ends at 10. Reading 3 bytes at 8 therefore fails as a whole read but gives 2 bytes
    // as a partial one, and a read at 10 gives none. The position 2^40 would become 0, and find a
    // byte, if it were cut to 32 bits.
    const Case cases[] = {
        {0, 4, true, 4, {1, 2, 3, 4}}, {2, 4, true, 4, {3, 4, 0, 0}},
        {8, 2, true, 2, {0, 0}},       {8, 3, false, 2, {0, 0}},
        {10, 1, false, 0, {}},         {std::uint64_t(1) << 40, 1, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Filled with 0xEE so that a byte the read leaves unwritten cannot pass for one of the
        // expected zeros.
        std::vector<std::uint8_t> out(c.size, 0xEE);
        EXPECT_EQ(c.whole, file.readAt(c.position, c.size, out.data()));
        std::vector<std::uint8_t> some(c.size, 0xEE);
        EXPECT_EQ(c.some, file.readSomeAt(c.position, c.size, some.data()));
        // Cuts the buffer to the bytes that should have been delivered before comparing; what lies
        // behind them is not checked.
        some.resize(c.some);
        EXPECT_EQ(c.expected, some);
    }
    EXPECT_FALSE(file.writeAt(0, 1, bytes)) << "a view is read-only";
    EXPECT_FALSE(file.open("view", false, true)) << "and cannot be opened for writing";
}

TEST(FuzzMemoryFile, CreateAndWritesBuildAnImageThatReadsBack) {
    vvMemoryFile file;
    EXPECT_FALSE(file.open("nothing", true, true)) << "nothing to open before create";
    ASSERT_TRUE(file.create("image", true));
    const std::uint8_t bytes[3] = {7, 8, 9};
    EXPECT_TRUE(file.writeAt(5, 3, bytes));
    // Writing 3 bytes at 5 into an empty image makes it 8 bytes long, with the gap in front filled
    // with zeros.
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 0, 0, 7, 8, 9}), file.image());
    file.close();
    // Closing and opening again shows that the image outlives close(), and makes the file
    // read-only for the last check.
    ASSERT_TRUE(file.open("image", true, true));
    std::uint8_t back[3] = {};
    EXPECT_TRUE(file.readAt(5, 3, back));
    EXPECT_EQ(0, std::memcmp(bytes, back, 3));
    EXPECT_FALSE(file.write(1, bytes)) << "opened read-only";
}

} // namespace
