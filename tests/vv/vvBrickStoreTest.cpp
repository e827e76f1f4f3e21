/*
 * Checks reading through vvBrickStore: bricks and mask tiles, whole or one column block at a time,
 * constant bricks, the histogram, and opening, reopening and closing. A FileBuilder lays out a
 * volume image, the image goes into the named disk of a RecordingMemoryFile, and the store opens
 * it from there. The file logs its transfers, so a test can check the bytes returned and also
 * which reads took place. Several tests note the log size after open and compare it later, or
 * preset destinations with a marker byte to show that a refused read leaves them alone. The last
 * test repeats the main path on a real file.
 */
#include "BrickStoreTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

using namespace storetest;

namespace {

using Bytes = std::vector<std::uint8_t>;
// First position that does not fit in 32 bits; as a vvFilePosition it has high word 1 and low word
// 0.
constexpr std::uint64_t GiB4 = std::uint64_t(1) << 32;
// INT_MAX and INT_MIN are macros, so these constants need a spelling of their own.
constexpr int INT_MAX_ = std::numeric_limits<int>::max();
constexpr int INT_MIN_ = std::numeric_limits<int>::min();

// Both checks run at compile time, so a change that made the store copyable would stop the build
// rather than fail a test.
static_assert(!std::is_copy_constructible<vvBrickStore>::value, "stores are not copied");
static_assert(!std::is_copy_assignable<vvBrickStore>::value, "stores are not assigned");

// Construction alone must not touch the file, which the empty log proves. Some defaults matter
// later: a store that has opened nothing writes its reserved floats as 1.0 in create, while the
// version is 0 here and becomes 1 in a created file.
TEST(vvBrickStoreTest, NewStoreState) {
    vvBrickStore own;
    EXPECT_NE(own.file(), nullptr);
    EXPECT_FALSE(own.file()->isOpen());
    RecordingMemoryFile file;
    vvBrickStore store(&file);
    EXPECT_EQ(store.file(), &file);
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_OK);
    EXPECT_EQ(store.m_levelCount, 0);
    EXPECT_EQ(store.m_fillValue, 0.0f);
    EXPECT_EQ(store.bytesPerSample(), 0);
    EXPECT_EQ(store.brickCount(), 0);
    EXPECT_EQ(store.maskCount(), 0);
    EXPECT_TRUE(store.endPosition().isZero());
    EXPECT_TRUE(store.header().hasValidMagic());
    EXPECT_EQ(store.header().version, 0u);
    EXPECT_EQ(store.infoHeader().sampleFormat, 7);
    EXPECT_EQ(store.infoHeader().increment[2], 4);
    EXPECT_EQ(store.infoHeader().reserved[0], 1.0f);
    EXPECT_EQ(store.histogramRecord().maxValue, 0.0f);
    EXPECT_TRUE(file.log.empty());
}

TEST(vvBrickStoreTest, SampleFormatSizes) {
    // Codes outside the known range count as one byte, and the code is not cut to its low byte
    // first: 258 is 0x102, whose low byte 2 would give 2 bytes, yet the answer is 1. create does
    // keep the low byte alone, so the same code there yields 2 bytes per sample.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2},   {4, 4},  {5, 4},
                                         {6, 4}, {7, 4}, {8, 1}, {255, 1}, {-1, 1}, {258, 1}};
    for (const auto& [code, bytes] : cases) {
        EXPECT_EQ(vvBrickStore::sampleFormatSize(code), bytes) << "code " << code;
    }
}

// (130, 64, 64) samples in 16-bit codes: levels 0..2 with 3, 2, 1 bricks along axis 0.
// Level 0 holds bricks 0 and 1 (brick 2 is missing), brick 0 of level 1 is constant, and
// column 1 of level 0 has a mask tile.
class StoreRead : public testing::Test {
protected:
    // The order of these members matters: store takes the address of file, so file must be
    // constructed before it and destroyed after it.
    FileBuilder builder{130, 64, 64, SAMPLE_INT16};
    RecordingMemoryFile file;
    ExposedStore store{&file};
    vvBrickedSeismicInfo info;
    Bytes brick0 = patternBytes(2 * vvBrickStore::BRICK_SAMPLES, 1);
    Bytes brick1 = patternBytes(2 * vvBrickStore::BRICK_SAMPLES, 2);
    Bytes mask = patternBytes(vvBrickStore::MASK_TILE_BYTES, 3);

    // Only prepares the builder; nothing reaches the file until install. A test can still change
    // the builder, for instance drop the masks or the histogram, as long as it does so before
    // install or openIt.
    void SetUp() override {
        builder.info.start[2] = 100;
        builder.info.increment[2] = 2;
        builder.info.cornerAnnotation0[1] = 17;
        builder.info.cornerAnnotation1[3] = -4;
        builder.info.cornerX[3] = 12345.5;
        builder.info.cornerY[0] = -9.75;
        builder.info.coordinateUnit = 2;
        builder.histogram.maxValue = 250.0f;
        builder.histogram.minValue = -125.5f;
        builder.histogram.bins[0] = 7;
        builder.histogram.bins[255] = 0xFFFFFFFFu;
        builder.addBrick(0, 0, 0, 0, brick0);
        builder.addBrick(1, 0, 0, 0, brick1);
        builder.markConstant(0, 0, 0, 1);
        builder.addMask(1, 0, 0, mask);
    }

    // Builds a fresh image on each call and replaces the one of that name. A test that edits the
    // image afterwards, by truncating it or rewriting entries, must call store.open itself,
    // because openIt would install again and undo the edit.
    void install(const char* name = "volume") { file.disk[name] = builder.build(); }
    bool openIt(const char* name = "volume") {
        install(name);
        return store.open(name, &info);
    }
};

TEST_F(StoreRead, OpenFillsTheDescriptionAndTables) {
    // Stale values go in first to show that open replaces them: the maximum has to come from the
    // histogram record and the increment from the info header.
    info.m_maxValue = 99.0;
    info.m_increment[1] = 42;
    ASSERT_TRUE(openIt());
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_OK);
    EXPECT_TRUE(file.isOpen());
    EXPECT_TRUE(file.isReadOnly());
    EXPECT_EQ(info.m_size[0], 130);
    EXPECT_EQ(info.m_size[1], 64);
    EXPECT_EQ(info.m_start[2], 100);
    EXPECT_EQ(info.m_increment[1], 1);
    EXPECT_EQ(info.m_increment[2], 2);
    EXPECT_EQ(info.m_cornerAnnotation0[1], 17);
    EXPECT_EQ(info.m_cornerAnnotation1[3], -4);
    EXPECT_EQ(info.m_cornerX[3], 12345.5);
    EXPECT_EQ(info.m_cornerY[0], -9.75);
    EXPECT_EQ(info.m_coordinateUnit, 2);
    EXPECT_EQ(info.m_sampleFormat, SAMPLE_INT16);
    EXPECT_EQ(info.m_maxValue, 250.0);
    EXPECT_EQ(info.m_minValue, -125.5);
    EXPECT_EQ(store.m_levelCount, 3);
    EXPECT_EQ(store.bytesPerSample(), 2);
    // Each level halves the brick count and rounds up: 130 samples need 3 bricks, then 2, then 1.
    // With one brick along the other axes this gives 3 + 2 + 1 = 6 brick entries and as many mask
    // columns. Level 3 does not exist and reports 0 bricks.
    EXPECT_EQ(store.brickCount(), 6);
    EXPECT_EQ(store.maskCount(), 6);
    EXPECT_EQ(store.levelBricks(0, 0), 3);
    EXPECT_EQ(store.levelBricks(1, 0), 2);
    EXPECT_EQ(store.levelBricks(2, 0), 1);
    EXPECT_EQ(store.levelBricks(3, 0), 0);
    // Slots run coarsest first: level 1's first brick is entry 1, level 0's start at 3.
    EXPECT_EQ(store.brickEntry(1), vvFilePosition::constantMarker());
    EXPECT_EQ(store.brickEntry(3).value(), builder.payloadStart());
    EXPECT_TRUE(store.brickEntry(5).isZero());
    // Mask columns follow the same slot order as bricks, so column 1 of level 0 is entry 3 + 1 =
    // 4.
    EXPECT_FALSE(store.maskEntry(4).isZero());
    EXPECT_TRUE(store.maskEntry(3).isZero());
    EXPECT_TRUE(store.brickEntry(6).isZero()); // outside: 0
    // The end position serves appending, so it stays zero after a read-only open.
    EXPECT_TRUE(store.endPosition().isZero());
}

TEST_F(StoreRead, OpenWithoutDescriptionDoesNothing) {
    install();
    // The status is preset to an unrelated failure so that an assignment inside open, even of
    // STATUS_OK, would be noticed.
    store.m_status = vvBrickStore::STATUS_WRITE_FAILED;
    EXPECT_FALSE(store.open("volume", nullptr));
    EXPECT_EQ(file.opens, 0);
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_WRITE_FAILED);
}

TEST_F(StoreRead, WholeBrickAndEveryColumnBlock) {
    ASSERT_TRUE(openIt());
    Bytes dest(brick1.size());
    ASSERT_TRUE(store.readBrick(1, 0, 0, 0, dest.data()));
    EXPECT_EQ(dest, brick1);
    ASSERT_TRUE(store.readBrick(0, 0, 0, 0, dest.data(), -7)); // any negative part: whole
    EXPECT_EQ(dest, brick0);
    const std::size_t block = 2 * vvBrickStore::BLOCK_SAMPLES;
    for (int part = 0; part < 64; ++part) {
        // One spare byte behind the block acts as a guard: a read that ran too far would overwrite
        // 0xEE. Part p starts at p * 8192 bytes, since a block is 4096 samples of two bytes, and
        // part 63 covers the last 8192 of the brick's 524288 bytes.
        Bytes got(block + 1, 0xEE);
        ASSERT_TRUE(store.readBrick(1, 0, 0, 0, got.data(), part)) << part;
        EXPECT_TRUE(std::equal(got.begin(), got.end() - 1,
                               brick1.begin() + static_cast<std::ptrdiff_t>(part * block)))
            << part;
        EXPECT_EQ(got.back(), 0xEE) << "read past the block, part " << part;
    }
}

TEST_F(StoreRead, RefusedReadsTouchNeitherTheDestinationNorTheFile) {
    ASSERT_TRUE(openIt());
    // open itself reads headers and tables, so the tests count only what is logged after this
    // point.
    const std::size_t transfersAfterOpen = file.log.size();
    struct Case {
        const char* what;
        int bx, by, bz, level, part;
    };
    // Brick (1,0,0) and mask column (1,0) of level 0 exist; each case spoils one thing.
    const Case cases[] = {
        {"level = level count", 1, 0, 0, 3, -1},
        {"level -1", 1, 0, 0, -1, -1},
        {"level INT_MIN", 1, 0, 0, INT_MIN_, -1},
        {"level INT_MAX", 1, 0, 0, INT_MAX_, -1},
        {"part 64", 1, 0, 0, 0, 64},
        {"part INT_MAX", 1, 0, 0, 0, INT_MAX_},
        {"missing brick and tile", 2, 0, 0, 0, -1},
        {"index past the directory", 1, 9, 9, 0, -1},
        {"index before the directory", -5, 0, 0, 2, -1},
        {"extreme coordinates", INT_MAX_, INT_MAX_, INT_MAX_, 0, -1},
    };
    // Both readers get the same spoiled arguments, though bz matters to bricks only. The whole
    // destination is compared with 0x5A, so a read that failed after copying some bytes would be
    // caught too. The extreme coordinates also probe the index arithmetic: INT_MAX times the 3
    // bricks of a row does not fit in an int.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes dest(2 * vvBrickStore::BRICK_SAMPLES, 0x5A);
        EXPECT_FALSE(store.readBrick(c.bx, c.by, c.bz, c.level, dest.data(), c.part));
        EXPECT_EQ(dest, Bytes(dest.size(), 0x5A));
        Bytes maskDest(vvBrickStore::MASK_TILE_BYTES, 0x5A);
        EXPECT_FALSE(store.readTraceMaskTile(c.bx, c.by, c.level, maskDest.data(), c.part));
        EXPECT_EQ(maskDest, Bytes(maskDest.size(), 0x5A));
    }
    // The constant brick refuses part 64 too, before filling anything.
    Bytes dest(2 * vvBrickStore::BRICK_SAMPLES, 0x5A);
    // A constant brick is filled without a file read, so the range check on the part has to come
    // before that shortcut; otherwise this call would succeed.
    EXPECT_FALSE(store.readBrick(0, 0, 0, 1, dest.data(), 64));
    EXPECT_EQ(dest, Bytes(dest.size(), 0x5A));
    EXPECT_EQ(file.log.size(), transfersAfterOpen);
}

TEST_F(StoreRead, MaskTileWholeAndEveryBlock) {
    ASSERT_TRUE(openIt());
    Bytes dest(vvBrickStore::MASK_TILE_BYTES);
    ASSERT_TRUE(store.readTraceMaskTile(1, 0, 0, dest.data()));
    EXPECT_EQ(dest, mask);
    // A mask block is 64 bytes, one for each trace of an 8 x 8 column block, so part p starts at p
    // * 64 and part 63 at 4032. The 65th byte of the buffer is the guard.
    for (int part = 0; part < 64; ++part) {
        Bytes got(65, 0xEE);
        ASSERT_TRUE(store.readTraceMaskTile(1, 0, 0, got.data(), part));
        EXPECT_TRUE(std::equal(got.begin(), got.end() - 1, mask.begin() + part * 64)) << part;
        EXPECT_EQ(got.back(), 0xEE) << part;
    }
}

TEST_F(StoreRead, WithoutMaskDirectoryEveryTileIsAbsent) {
    // Without a mask directory its header position is zero, which has to mean that there are no
    // tiles. Taken as an offset it would send the lookup to the file header at position 0, so each
    // refusal below must come without a transfer.
    builder.withMasks = false;
    ASSERT_TRUE(openIt());
    EXPECT_TRUE(store.header().traceMaskDirectoryPosition.isZero());
    const std::size_t transfersAfterOpen = file.log.size();
    for (int level = 0; level < store.m_levelCount; ++level) {
        for (int bx = 0; bx < store.levelBricks(level, 0); ++bx) {
            for (int part : {-1, 0, 63}) {
                unsigned char dest[4096];
                EXPECT_FALSE(store.readTraceMaskTile(bx, 0, level, dest, part));
            }
        }
    }
    EXPECT_EQ(file.log.size(), transfersAfterOpen);
}

TEST_F(StoreRead, PayloadReadFailuresAreReported) {
    builder.addBrick(2, 0, 0, 0, brick0, 1u << 30); // beyond the end of the file
    install();
    // Brick 1 keeps its first column block and a little more; the mask tile after it is gone.
    file.disk["volume"].truncate(builder.payloadStart() + brick0.size() + 8192 + 100);
    // The cut does not hinder open, because what it reads lies before the payloads. What remains
    // of them is 524288 + 8192 + 100 bytes: brick 0 is whole, brick 1 keeps block 0, and its block
    // 1 has only 100 of 8192 bytes left.
    ASSERT_TRUE(store.open("volume", &info));
    Bytes dest(brick0.size());
    EXPECT_TRUE(store.readBrick(0, 0, 0, 0, dest.data()));
    EXPECT_FALSE(store.readBrick(1, 0, 0, 0, dest.data()));
    EXPECT_TRUE(store.readBrick(1, 0, 0, 0, dest.data(), 0)); // its first block is there
    EXPECT_FALSE(store.readBrick(1, 0, 0, 0, dest.data(), 1));
    EXPECT_FALSE(store.readBrick(2, 0, 0, 0, dest.data()));
    EXPECT_FALSE(store.readTraceMaskTile(1, 0, 0, dest.data()));
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_OK); // data reads keep the status
}

TEST_F(StoreRead, EntriesNearTheTopOfTheAddressSpaceDoNotWrap) {
    ASSERT_TRUE(openIt());
    // Rewrite the directory entries in the image and reopen.
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max() - 100;
    // The position is 2^64 - 101. Part 63 of a two-byte brick adds 63 * 8192 = 516096, and a plain
    // 64-bit sum would wrap round to 515995, which lies inside the file and would return wrong
    // data as if it were the brick.
    std::uint8_t entry[8];
    vvFilePosition::fromValue(top).encode(entry);
    // Entry 4 is brick 1 of level 0 in the one directory and column 1 of level 0 in the other, at
    // 8 bytes an entry. The store holds its tables in memory, so the edit counts only after the
    // second open.
    file.disk["volume"].write(FileBuilder::BRICK_DIRECTORY_POSITION + 8 * 4, entry, 8);
    file.disk["volume"].write(builder.maskDirectoryPosition() + 8 * 4, entry, 8);
    ASSERT_TRUE(store.open("volume", &info));
    Bytes dest(brick0.size(), 0x11);
    for (int part : {-1, 0, 1, 63}) {
        EXPECT_FALSE(store.readBrick(1, 0, 0, 0, dest.data(), part)) << part;
        EXPECT_FALSE(store.readTraceMaskTile(1, 0, 0, dest.data(), part)) << part;
    }
    // The log also covers both opens, whose reads lie below 4096. Other reads must start at the
    // huge entry or above it; a position in between would be a wrapped sum.
    for (const auto& t : file.log) {
        EXPECT_TRUE(t.position < 4096 || t.position >= top) << "wrapped to " << t.position;
    }
}

TEST(vvBrickStoreTest, PositionsBeyond4GiB) {
    FileBuilder builder(64, 64, 64, SAMPLE_FLOAT32);
    const Bytes brick = patternBytes(4 * vvBrickStore::BRICK_SAMPLES, 9);
    const Bytes mask = patternBytes(vvBrickStore::MASK_TILE_BYTES, 10);
    // The last argument places the payload at a chosen offset. 2^32 + 4096 splits into high word 1
    // and low word 4096, so a reader that dropped the high word would land at 4096.
    builder.addBrick(0, 0, 0, 0, brick, GiB4 + 4096);
    builder.addMask(0, 0, 0, mask, 3 * GiB4 + 40);
    RecordingMemoryFile file;
    file.disk["big"] = builder.build();
    ASSERT_GT(file.disk["big"].size(), 3 * GiB4);
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(store.open("big", &info));
    EXPECT_EQ(store.brickEntry(0).m_high, 1u);
    EXPECT_EQ(store.brickEntry(0).m_low, 4096u);
    EXPECT_EQ(store.maskEntry(0).m_high, 3u);

    Bytes dest(brick.size());
    ASSERT_TRUE(store.readBrick(0, 0, 0, 0, dest.data()));
    EXPECT_EQ(dest, brick);
    EXPECT_EQ(file.log.back().position, GiB4 + 4096);
    ASSERT_TRUE(store.readBrick(0, 0, 0, 0, dest.data(), 63));
    // Part 63 adds 63 * 4096 samples of 4 bytes, 1032192 in all, to the 64-bit start. For the mask
    // tile below, part 2 adds 2 * 64 = 128.
    EXPECT_EQ(file.log.back().position, GiB4 + 4096 + 63 * 4 * 4096);
    ASSERT_TRUE(store.readTraceMaskTile(0, 0, 0, dest.data(), 2));
    EXPECT_EQ(file.log.back().position, 3 * GiB4 + 40 + 128);
    EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + 64, mask.begin() + 128));
}

// --- constant bricks -----------------------------------------------------------------------

struct FillCase {
    int format;
    float fill;
    Bytes sample; // the bytes of every filled sample, in the file's byte order
};

// Takes the four bytes from the lowest up, which is the file's order, so the expected bytes do not
// depend on the host's byte order. memcpy keeps the exact bit pattern, which matters for -0.0 and
// NaN, where comparing float values would not do.
Bytes bitsOf(float f) {
    Bytes b(4);
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
    return b;
}

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

const FillCase FILL_CASES[] = {
    {SAMPLE_INT8, -200.0f, {0x80}},
    {SAMPLE_INT8, 2.5f, {0x02}},
    {SAMPLE_INT8, 3.5f, {0x04}},
    {SAMPLE_INT8, -2.5f, {0xFE}},
    {SAMPLE_INT8, 0.5f, {0x00}},
    {SAMPLE_INT8, 1.5f, {0x02}},
    {SAMPLE_INT8, 0.49999997f, {0x00}},
    {SAMPLE_INT8, 2.5000002f, {0x03}},
    {SAMPLE_INT8, 126.5f, {0x7E}},
    {SAMPLE_INT8, 127.49f, {0x7F}},
    {SAMPLE_INT8, 127.5f, {0x7F}},
    {SAMPLE_INT8, -128.5f, {0x80}},
    {SAMPLE_INT8, -127.5f, {0x80}},
    {SAMPLE_INT8, INF, {0x7F}},
    {SAMPLE_INT8, -INF, {0x80}},
    {SAMPLE_INT8, NaN, {0x80}},
    {SAMPLE_UINT8, 77.0f, {0x4D}}, // one byte per sample: the same signed rule
    {SAMPLE_INT16, 1.0e6f, {0xFF, 0x7F}},
    {SAMPLE_INT16, -1.0e6f, {0x00, 0x80}},
    {SAMPLE_INT16, 2.5f, {0x02, 0x00}},
    {SAMPLE_INT16, -300.5f, {0xD4, 0xFE}}, // -300
    {SAMPLE_INT16, 32766.5f, {0xFE, 0x7F}},
    {SAMPLE_INT16, -32767.5f, {0x00, 0x80}},
    {SAMPLE_INT16, 1.0e20f, {0xFF, 0x7F}},
    {SAMPLE_INT16, NaN, {0x00, 0x80}},
    {SAMPLE_UINT16, 513.0f, {0x01, 0x02}},
    {SAMPLE_FLOAT32, 1.25f, bitsOf(1.25f)},
    {SAMPLE_FLOAT32, -0.0f, bitsOf(-0.0f)},
    {SAMPLE_FLOAT32, 2.5f, bitsOf(2.5f)},
    {SAMPLE_FLOAT32, NaN, bitsOf(NaN)},
    {7, 3.0e9f, bitsOf(3.0e9f)},
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// FillCase. It makes a failing case print its format and fill instead of the raw bytes of the
// struct.
void PrintTo(const FillCase& c, std::ostream* os) {
    *os << "format " << c.format << " fill " << c.fill;
}

class ConstantFill : public testing::TestWithParam<FillCase> {};

// Compares byte by byte so that a failure names the sample, then checks that the rest of dest
// still holds 0xA5. FAIL returns from the function it stands in, so this one must return void, and
// the calling test goes on after a failure here.
void checkFilled(const Bytes& dest, std::size_t samples, const Bytes& sample) {
    const std::size_t width = sample.size();
    for (std::size_t i = 0; i < samples; ++i) {
        for (std::size_t b = 0; b < width; ++b) {
            if (dest[i * width + b] != sample[b]) {
                FAIL() << "sample " << i << " byte " << b;
            }
        }
    }
    for (std::size_t i = samples * width; i < dest.size(); ++i) {
        if (dest[i] != 0xA5) {
            FAIL() << "filled past " << samples << " samples at byte " << i;
        }
    }
}

TEST_P(ConstantFill, WholeBrickAndOneBlockWithoutFileAccess) {
    const FillCase& c = GetParam();
    FileBuilder builder(64, 64, 64, c.format);
    builder.markConstant(0, 0, 0, 0);
    RecordingMemoryFile file;
    file.disk["c"] = builder.build();
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(store.open("c", &info));
    // Set after open and before the reads: the fill is taken when a brick is read, not when the
    // file is opened.
    store.m_fillValue = c.fill;
    const std::size_t transfersAfterOpen = file.log.size();

    // The buffers have room for 16 samples more than the read should fill, preset to 0xA5, and
    // checkFilled looks for an overrun there.
    Bytes whole((vvBrickStore::BRICK_SAMPLES + 16) * c.sample.size(), 0xA5);
    ASSERT_TRUE(store.readBrick(0, 0, 0, 0, whole.data()));
    checkFilled(whole, vvBrickStore::BRICK_SAMPLES, c.sample);

    Bytes block((vvBrickStore::BLOCK_SAMPLES + 16) * c.sample.size(), 0xA5);
    // One part of a constant brick fills 4096 samples from the start of the destination, whatever
    // the part's number.
    ASSERT_TRUE(store.readBrick(0, 0, 0, 0, block.data(), 5));
    checkFilled(block, vvBrickStore::BLOCK_SAMPLES, c.sample);

    EXPECT_EQ(file.log.size(), transfersAfterOpen);
}

INSTANTIATE_TEST_SUITE_P(vvBrickStoreTest, ConstantFill, testing::ValuesIn(FILL_CASES));

// Ties go to even whatever rounding mode the host application has left set.
TEST(vvBrickStoreTest, FillRoundingIgnoresTheRoundingMode) {
    FileBuilder builder(64, 64, 64, SAMPLE_INT8);
    builder.markConstant(0, 0, 0, 0);
    RecordingMemoryFile file;
    file.disk["c"] = builder.build();
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(store.open("c", &info));
    const std::pair<float, std::int8_t> cases[] = {{2.5f, 2}, {-2.5f, -2}, {3.5f, 4}, {2.4f, 2},
                                                   {2.6f, 3}, {-2.6f, -3}, {-0.4f, 0}};
    // The rounding mode belongs to the whole thread, so the test has to put it back or it would
    // affect the tests that run after it.
    const int original = std::fegetround();
    // A conversion that obeyed the current mode would turn 2.4 into 3 under FE_UPWARD and 2.6 into
    // 2 under FE_DOWNWARD, so the values that are not ties are telling as well.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const auto& [fill, code] : cases) {
            store.m_fillValue = fill;
            std::int8_t dest[vvBrickStore::BLOCK_SAMPLES];
            const bool ok = store.readBrick(0, 0, 0, 0, dest, 0);
            // The mode goes back before the checks, because ASSERT_TRUE may leave the test at
            // once. It is set again below for the next fill.
            std::fesetround(original);
            ASSERT_TRUE(ok);
            EXPECT_EQ(dest[0], code) << "fill " << fill << " mode " << mode;
            EXPECT_EQ(dest[4095], code);
            std::fesetround(mode);
        }
    }
    std::fesetround(original);
}

// --- histogram -----------------------------------------------------------------------------

TEST_F(StoreRead, GetHistogramReadsTheRecordAtEachCall) {
    ASSERT_TRUE(openIt());
    store.m_status = vvBrickStore::STATUS_OPEN_FAILED; // getHistogram leaves the status alone
    float maxValue = 0, minValue = 0;
    unsigned int bins[256] = {};
    ASSERT_TRUE(store.getHistogram(&maxValue, &minValue, bins));
    EXPECT_EQ(maxValue, 250.0f);
    EXPECT_EQ(minValue, -125.5f);
    EXPECT_EQ(bins[0], 7u);
    EXPECT_EQ(bins[1], 0u);
    EXPECT_EQ(bins[255], 0xFFFFFFFFu);

    vvHistogramRecord changed;
    changed.maxValue = 1.0f;
    changed.minValue = -1.0f;
    changed.bins[128] = 55;
    std::uint8_t bytes[vvHistogramRecord::SIZE];
    changed.encode(bytes);
    // The record changes underneath the open store. The next call must return the new numbers, so
    // getHistogram cannot answer from what open read earlier.
    file.disk["volume"].write(FileBuilder::HISTOGRAM_POSITION, bytes, sizeof bytes);
    ASSERT_TRUE(store.getHistogram(&maxValue, &minValue, bins));
    EXPECT_EQ(maxValue, 1.0f);
    EXPECT_EQ(minValue, -1.0f);
    EXPECT_EQ(bins[0], 0u);
    EXPECT_EQ(bins[128], 55u);

    // From here on each transfer fails. The preset 42 shows that results are handed over only
    // after a successful read.
    file.failWhen = [](const RecordingMemoryFile::Transfer&) { return true; };
    maxValue = 42.0f;
    EXPECT_FALSE(store.getHistogram(&maxValue, &minValue, bins));
    EXPECT_EQ(maxValue, 42.0f);
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_OPEN_FAILED);
}

// A file written without a histogram opens with the range 0 ... 0 and nothing is read at
// offset 0 but the file header itself.
TEST_F(StoreRead, WithoutHistogramTheRangeIsZeroAndGetHistogramFails) {
    builder.withHistogram = false;
    info.m_maxValue = 5.0;
    info.m_minValue = 6.0;
    ASSERT_TRUE(openIt());
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_OK);
    EXPECT_EQ(info.m_maxValue, 0.0);
    EXPECT_EQ(info.m_minValue, 0.0);
    // A histogram position of zero means that there is no record. Used as an offset it would make
    // the file header pass for a histogram, so the log may hold just one transfer at 0, the 40
    // bytes of the header.
    int atZero = 0;
    for (const auto& t : file.log) {
        if (t.position == 0) {
            ++atZero;
            EXPECT_EQ(t.size, vvFileHeader::SIZE);
        }
    }
    EXPECT_EQ(atZero, 1);

    float maxValue = 3.0f, minValue = 4.0f;
    unsigned int bins[256];
    bins[9] = 99;
    EXPECT_FALSE(store.getHistogram(&maxValue, &minValue, bins));
    EXPECT_EQ(maxValue, 3.0f);
    EXPECT_EQ(minValue, 4.0f);
    EXPECT_EQ(bins[9], 99u);
}

// --- open after open -----------------------------------------------------------------------

TEST_F(StoreRead, SecondOpenClosesTheFirst) {
    install("a");
    FileBuilder other(64, 64, 64, SAMPLE_INT8);
    other.histogram.maxValue = 8.0f;
    file.disk["b"] = other.build();
    ASSERT_TRUE(store.open("a", &info));
    // File b has one level, one brick, one byte per sample and a maximum of 8, so leftovers from
    // file a would show as 3, 6, 2 and 250.
    ASSERT_TRUE(store.open("b", &info));
    EXPECT_EQ(file.closes, 1);
    EXPECT_EQ(file.current(), "b");
    EXPECT_EQ(info.m_size[0], 64);
    EXPECT_EQ(info.m_maxValue, 8.0);
    EXPECT_EQ(store.m_levelCount, 1);
    EXPECT_EQ(store.brickCount(), 1);
    EXPECT_EQ(store.bytesPerSample(), 1);
}

TEST_F(StoreRead, FailedSecondOpenLeavesNoFileOpen) {
    install("a");
    Bytes junk(400, 0x33);
    file.disk["junk"] = SparseImage(junk);
    // The two names fail at different stages: the first cannot be opened at all, while the second
    // exists and is refused for its contents, 400 bytes of 0x33. Either way no file may stay open
    // and the first file's tables must be out of use.
    for (const char* second : {"missing", "junk"}) {
        SCOPED_TRACE(second);
        ASSERT_TRUE(store.open("a", &info));
        EXPECT_FALSE(store.open(second, &info));
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(store.m_levelCount, 0);
        // Not even the first file's constant brick is served any more.
        Bytes dest(2 * vvBrickStore::BRICK_SAMPLES, 0x5A);
        EXPECT_FALSE(store.readBrick(0, 0, 0, 1, dest.data()));
        EXPECT_FALSE(store.readBrick(0, 0, 0, 0, dest.data()));
        EXPECT_FALSE(store.readTraceMaskTile(1, 0, 0, dest.data()));
        EXPECT_EQ(dest, Bytes(dest.size(), 0x5A));
    }
}

TEST_F(StoreRead, CloseKeepsTheTablesButServesNothing) {
    ASSERT_TRUE(openIt());
    // The entry count outlives the close, so a read cannot go by the tables alone. The constant
    // brick is the telling case, because it needs no bytes from the file and could still be
    // filled.
    store.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.transfers(RecordingMemoryFile::Kind::Write),
              0); // read-only: nothing written back
    EXPECT_EQ(store.brickCount(), 6);
    Bytes dest(2 * vvBrickStore::BRICK_SAMPLES, 0x5A);
    EXPECT_FALSE(store.readBrick(0, 0, 0, 1, dest.data()));
    EXPECT_EQ(dest, Bytes(dest.size(), 0x5A));
}

// --- real files ------------------------------------------------------------------------------

TEST_F(StoreRead, RealFileThroughTheSystem) {
    testsupport::TempDir dir;
    const std::string name = dir.file("volume.bvx");
    const SparseImage image = builder.build();
    testsupport::writeAll(name, image.bytes(0, static_cast<std::uint32_t>(image.size())));

    CountingFile counting;
    // A second store is needed because the fixture's own one is tied to the memory file.
    vvBrickStore store2(&counting);
    ASSERT_TRUE(store2.open(name.c_str(), &info));
    EXPECT_EQ(info.m_maxValue, 250.0);
    Bytes dest(brick1.size());
    ASSERT_TRUE(store2.readBrick(1, 0, 0, 0, dest.data()));
    EXPECT_EQ(dest, brick1);
    ASSERT_TRUE(store2.readBrick(1, 0, 0, 0, dest.data(), 63));
    EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + 8192, brick1.end() - 8192));

    // The count taken around the call shows that a constant block needs no read on a real file
    // either.
    const int readsBefore = counting.readCount();
    store2.m_fillValue = -7.0f;
    ASSERT_TRUE(store2.readBrick(0, 0, 0, 1, dest.data(), 5));
    EXPECT_EQ(dest[0], 0xF9); // -7 as a little-endian 16-bit code
    EXPECT_EQ(dest[1], 0xFF);
    EXPECT_EQ(counting.readCount(), readsBefore);
    store2.close();
    EXPECT_EQ(counting.writes, 0);

    // The same store opens a good file and then a missing one. The failed open must also have
    // closed the first file, or isOpen would still be true.
    vvBrickStore own; // with a vvFile of its own
    EXPECT_TRUE(own.open(name.c_str(), &info));
    EXPECT_FALSE(own.open(dir.file("missing.bvx").c_str(), &info));
    EXPECT_EQ(own.status(), vvBrickStore::STATUS_OPEN_FAILED);
    EXPECT_FALSE(own.file()->isOpen());
}

} // namespace
