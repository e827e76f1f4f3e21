/*
 * Checks writing through vvBrickStore: create lays down a file header, an info header and two zero
 * directories, payloads are appended or overwritten, and close fills in the directories. Typically
 * a test writes through one store, closes it, and reads back through a new open or straight from
 * the bytes on the disk. Directory entries live in memory until close, so a reader that opens
 * earlier finds no bricks. The offsets recur: 40 bytes of header and 146 of info put the first
 * directory at 186, with 8 bytes per entry. Failures are injected through failWhen.
 */
#include "BrickStoreTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace storetest;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = RecordingMemoryFile::Kind;
constexpr std::uint64_t GiB4 = std::uint64_t(1) << 32;
constexpr std::uint32_t BRICK8 = vvBrickStore::BRICK_SAMPLES;      // bytes of a one-byte brick
// 524288 bytes; the failure filter of the brick retry test recognises a brick write by this size.
constexpr std::uint32_t BRICK16 = 2 * vvBrickStore::BRICK_SAMPLES; // of a two-byte brick

// Decodes the first 40 bytes as they stand on the disk, so a test sees what was written and not
// what the store holds in memory.
vvFileHeader headerOf(const SparseImage& image) {
    const Bytes bytes = image.bytes(0, vvFileHeader::SIZE);
    vvFileHeader h;
    h.decode(bytes.data());
    return h;
}

// True for an empty range too, which the size (0, 0, 0) relies on: its file ends at 186 and has no
// directory bytes.
bool allZero(const Bytes& b) {
    for (std::uint8_t v : b) {
        if (v != 0) {
            return false;
        }
    }
    return true;
}

// --- create and close ----------------------------------------------------------------------

struct CreateCase {
    std::int32_t size[3];
    // Entries are summed over the levels, each halving the bricks per axis and rounding up. For
    // 300 x 200 x 1000 that is 5*4*16 + 3*2*8 + 2*1*4 + 1*1*2 + 1 = 379 bricks and, without the
    // third axis, 20 + 6 + 2 + 1 + 1 = 30 mask columns.
    int bricks;
    int masks;
};

class CreateThenClose : public testing::TestWithParam<CreateCase> {};

TEST_P(CreateThenClose, HeaderInfoAndTwoZeroDirectories) {
    const CreateCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string name = dir.file("new.bvx");
    vvBrickStore store;
    vvBrickedSeismicInfo info = makeInfo(c.size[0], c.size[1], c.size[2], SAMPLE_INT8);
    ASSERT_TRUE(store.create(name.c_str(), &info));
    EXPECT_TRUE(store.file()->isWritable());
    EXPECT_EQ(store.brickCount(), c.bricks);
    EXPECT_EQ(store.maskCount(), c.masks);
    // create takes the space of both directories at once, so payloads start behind them: with 379
    // and 30 entries at 186 + 8 * 409 = 3458. close then resets the position to zero.
    EXPECT_EQ(store.endPosition().value(), 186u + 8u * (c.bricks + c.masks));
    store.close();
    EXPECT_TRUE(store.endPosition().isZero());

    const Bytes bytes = testsupport::readAll(name);
    ASSERT_EQ(bytes.size(), 186u + 8u * (c.bricks + c.masks));
    const SparseImage image(bytes);
    const vvFileHeader h = headerOf(image);
    EXPECT_TRUE(h.hasValidMagic());
    EXPECT_EQ(h.version, 1u);
    EXPECT_EQ(h.infoHeaderPosition.value(), 40u);
    EXPECT_EQ(h.brickDirectoryPosition.value(), 186u);
    EXPECT_EQ(h.traceMaskDirectoryPosition.value(), 186u + 8u * c.bricks);
    EXPECT_TRUE(h.histogramPosition.isZero());
    EXPECT_TRUE(allZero(Bytes(bytes.begin() + 186, bytes.end())));

    vvBrickedSeismicInfo back;
    // The stale maximum shows that open writes 0 when the file has no histogram.
    back.m_maxValue = 3.0;
    ASSERT_TRUE(store.open(name.c_str(), &back));
    EXPECT_EQ(back.m_size[0], c.size[0]);
    EXPECT_EQ(back.m_size[2], c.size[2]);
    EXPECT_EQ(back.m_maxValue, 0.0);
    unsigned char dest[4096];
    // Part 0 keeps the read within the 4096-byte buffer; a whole one-byte brick would need 262144
    // bytes.
    EXPECT_FALSE(store.readBrick(0, 0, 0, 0, dest, 0));
    EXPECT_FALSE(store.readTraceMaskTile(0, 0, 0, dest));
}

// 65 samples spill into a second brick, which calls for a second level and so makes 3 entries. A
// third size of 0 leaves no bricks but still has mask columns, 2 + 1 for 128 samples along the
// first axis.
const CreateCase CREATE_CASES[] = {
    {{64, 64, 64}, 1, 1}, {{65, 64, 64}, 3, 3}, {{300, 200, 1000}, 379, 30},
    {{0, 0, 0}, 0, 0},    {{128, 64, 0}, 0, 3},
};
INSTANTIATE_TEST_SUITE_P(vvBrickStoreWriteTest, CreateThenClose, testing::ValuesIn(CREATE_CASES));

TEST(vvBrickStoreWriteTest, CreateWritesTheDescription) {
    RecordingMemoryFile file;
    vvBrickStore store(&file);
    // The file keeps one byte of the format, so 0x102 becomes 2 and bytesPerSample is 2. The
    // coordinate unit 0x201 below is cut to 1 in the same way.
    vvBrickedSeismicInfo info = makeInfo(100, 70, 500, 0x102); // stored as its low byte, 2
    for (int a = 0; a < 3; ++a) {
        info.m_start[a] = 10 * a - 5;
        info.m_increment[a] = a + 2;
    }
    for (int k = 0; k < 4; ++k) {
        info.m_cornerAnnotation0[k] = 1000 + k;
        info.m_cornerAnnotation1[k] = 2000 + k;
        info.m_cornerX[k] = 0.5 * k;
        info.m_cornerY[k] = -0.25 * k;
    }
    info.m_coordinateUnit = 0x201;
    info.m_maxValue = 77.0; // reaches the file only through setHistogram
    ASSERT_TRUE(store.create("w", &info));
    EXPECT_EQ(store.bytesPerSample(), 2);
    store.close();

    vvInfoHeader h;
    const Bytes bytes = file.disk["w"].bytes(40, vvInfoHeader::SIZE);
    h.decode(bytes.data());
    EXPECT_EQ(h.size[1], 70);
    EXPECT_EQ(h.start[0], -5);
    EXPECT_EQ(h.increment[2], 4);
    EXPECT_EQ(h.cornerAnnotation1[3], 2003);
    EXPECT_EQ(h.cornerX[2], 1.0);
    EXPECT_EQ(h.cornerY[3], -0.75);
    EXPECT_EQ(h.sampleFormat, 2);
    EXPECT_EQ(h.coordinateUnit, 1);
    EXPECT_EQ(h.reserved[0], 1.0f);
    EXPECT_EQ(h.reserved[2], 1.0f);
    EXPECT_TRUE(headerOf(file.disk["w"]).histogramPosition.isZero());
}

TEST(vvBrickStoreWriteTest, ReservedFloatsComeFromTheLastOpenedFile) {
    FileBuilder builder(64, 64, 64, SAMPLE_INT8);
    builder.info.reserved[0] = 2.0f;
    builder.info.reserved[1] = -3.5f;
    builder.info.reserved[2] = 0.0f;
    RecordingMemoryFile file;
    file.disk["old"] = builder.build();
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(store.open("old", &info));
    // create fills the info header from the description but must keep the three floats that open
    // left in the store. They come through unchanged, 0.0 included, so a zero is not taken for an
    // unset value.
    ASSERT_TRUE(store.create("new", &info));
    store.close();
    vvInfoHeader h;
    const Bytes bytes = file.disk["new"].bytes(40, vvInfoHeader::SIZE);
    h.decode(bytes.data());
    EXPECT_EQ(h.reserved[0], 2.0f);
    EXPECT_EQ(h.reserved[1], -3.5f);
    EXPECT_EQ(h.reserved[2], 0.0f);
}

TEST(vvBrickStoreWriteTest, CreateWithoutDescriptionClosesThePreviousFile) {
    RecordingMemoryFile file;
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info = makeInfo(64, 64, 64, SAMPLE_INT8);
    ASSERT_TRUE(store.create("first", &info));
    const Bytes brick(BRICK8, 0x42);
    ASSERT_TRUE(store.writeBrick(0, 0, 0, 0, brick.data()));

    // create closes the old file even though the null description makes it fail. Closing writes
    // the directories, which is why the reader below finds the brick.
    EXPECT_FALSE(store.create("second", nullptr));
    EXPECT_EQ(file.creates, 1);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.disk.count("second"), 0u);
    // The first file was completed: its directory now names the brick.
    vvBrickStore reader(&file);
    ASSERT_TRUE(reader.open("first", &info));
    Bytes dest(BRICK8);
    ASSERT_TRUE(reader.readBrick(0, 0, 0, 0, dest.data()));
    EXPECT_EQ(dest, brick);
}

TEST(vvBrickStoreWriteTest, SecondCreateStartsFromAFreshHeader) {
    RecordingMemoryFile file;
    vvBrickStore store(&file);
    vvBrickedSeismicInfo big = makeInfo(300, 200, 1000, SAMPLE_INT16);
    ASSERT_TRUE(store.create("a", &big));
    const unsigned int bins[256] = {1, 2, 3};
    ASSERT_TRUE(store.setHistogram(5.0f, -5.0f, bins));
    const Bytes brick(BRICK16, 0x17);
    // The last brick of level 0, which has 5 x 4 x 16 bricks, so its entry is the last of 379. The
    // next file has a single entry, and tables kept from this one would show there.
    ASSERT_TRUE(store.writeBrick(4, 3, 15, 0, brick.data()));
    // The tile takes the first 4096 bytes of the brick buffer, which is what the comparison at the
    // end expects.
    ASSERT_TRUE(store.writeTraceMaskTile(4, 3, 0, brick.data()));

    vvBrickedSeismicInfo small = makeInfo(64, 64, 64, SAMPLE_INT8);
    ASSERT_TRUE(store.create("b", &small));
    EXPECT_EQ(store.brickCount(), 1);
    EXPECT_EQ(store.bytesPerSample(), 1);
    // One brick entry and one mask entry make 186 + 2 * 8 = 202; the end position of the first
    // file, behind its payloads, must not carry over.
    EXPECT_EQ(store.endPosition().value(), 186u + 16u);
    EXPECT_TRUE(store.brickEntry(0).isZero());
    EXPECT_TRUE(store.maskEntry(0).isZero());
    store.close();
    const vvFileHeader h = headerOf(file.disk["b"]);
    // A leftover histogram position would send readers of b to an offset that belongs to a.
    EXPECT_TRUE(h.histogramPosition.isZero());
    EXPECT_EQ(h.brickDirectoryPosition.value(), 186u);
    EXPECT_EQ(h.traceMaskDirectoryPosition.value(), 194u);
    EXPECT_EQ(file.disk["b"].size(), 202u);

    // And the first file is whole.
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(store.open("a", &info));
    EXPECT_EQ(info.m_maxValue, 5.0);
    Bytes dest(BRICK16);
    ASSERT_TRUE(store.readBrick(4, 3, 15, 0, dest.data()));
    EXPECT_EQ(dest, brick);
    ASSERT_TRUE(store.readTraceMaskTile(4, 3, 0, dest.data()));
    EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + 4096, brick.begin()));
}

TEST(vvBrickStoreWriteTest, CreateRefusals) {
    testsupport::TempDir dir;
    vvBrickStore store;
    vvBrickedSeismicInfo info = makeInfo(64, 64, 64, SAMPLE_INT8);
    // Here the system refuses to make the file. create reports STATUS_BAD_FILE for this as it does
    // for impossible sizes, while a failed open of a missing file gives STATUS_OPEN_FAILED.
    EXPECT_FALSE(store.create(dir.file("no/such/dir/x.bvx").c_str(), &info));
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_BAD_FILE);
    EXPECT_FALSE(store.file()->isOpen());

    // Sizes that cannot be laid out are refused before any file is made.
    RecordingMemoryFile file;
    vvBrickStore memory(&file);
    // The rows cover negative sizes and sizes whose directories grow out of bounds. INT32_MAX on
    // two axes means 2^25 x 2^25 bricks, far more than an int can count. 64 * 1024 on each axis
    // means 1024^3 = 2^30 bricks in level 0 alone, whose entries would take 8 GiB.
    const std::int32_t bad[][3] = {{-1, 64, 64},
                                   {64, 64, INT32_MIN},
                                   {INT32_MAX, INT32_MAX, 64},
                                   {64 * 1024, 64 * 1024, 64 * 1024}};
    for (const auto& size : bad) {
        vvBrickedSeismicInfo b = makeInfo(size[0], size[1], size[2], SAMPLE_INT8);
        EXPECT_FALSE(memory.create("bad", &b));
        EXPECT_EQ(memory.status(), vvBrickStore::STATUS_BAD_FILE);
    }
    EXPECT_EQ(file.creates, 0);
}

// --- bricks --------------------------------------------------------------------------------

class Writer : public testing::Test {
protected:
    // file has to come before store, which keeps its address and may still write to it when it is
    // destroyed.
    RecordingMemoryFile file;
    ExposedStore store{&file};
    // 130 samples give 3, 2 and 1 bricks. Slots run coarsest first, so level 2 has slot 0, level 1
    // slots 1 and 2, and level 0 slots 3 to 5. The tests below pass these slots to brickEntry and
    // maskEntry.
    vvBrickedSeismicInfo info = makeInfo(130, 64, 64, SAMPLE_INT16); // 6 bricks, 6 columns
    // First byte behind both directories, 186 + 96 = 282, where the first payload goes.
    std::uint64_t start = 186 + 8 * 12;

    void SetUp() override { ASSERT_TRUE(store.create("w", &info)); }
    // Shows what has been written so far, whether or not the store has been closed.
    SparseImage& image() { return file.disk["w"]; }
    // Reopens the written file in a second store.
    bool reopen(vvBrickStore& reader, vvBrickedSeismicInfo& back) {
        // The directories are filled in at close, so closing first is what makes the bricks
        // visible to the reader. It also frees the file object, which both stores share.
        store.close();
        return reader.open("w", &back);
    }
};

TEST_F(Writer, BricksAreAppendedOnceAndThenOverwritten) {
    const Bytes first = patternBytes(BRICK16, 1);
    const Bytes second = patternBytes(BRICK16, 2);
    const Bytes other = patternBytes(BRICK16, 3);
    ASSERT_TRUE(store.writeBrick(1, 0, 0, 0, first.data()));
    // Brick 1 of level 0 has slot 4. Its payload goes to 282 and the end moves to 282 + 524288 =
    // 524570. The order of writing decides the place, not the slot: the brick of slot 0 comes next
    // and lies behind this one.
    EXPECT_EQ(store.brickEntry(4).value(), start);
    EXPECT_EQ(store.endPosition().value(), start + BRICK16);
    ASSERT_TRUE(store.writeBrick(0, 0, 0, 2, other.data()));
    EXPECT_EQ(store.brickEntry(0).value(), start + BRICK16);
    ASSERT_TRUE(store.writeBrick(1, 0, 0, 0, second.data())); // in place
    EXPECT_EQ(store.brickEntry(4).value(), start);
    EXPECT_EQ(store.endPosition().value(), start + 2 * BRICK16);
    EXPECT_EQ(image().size(), start + 2 * BRICK16);
    // The overwrite went to the position held in the entry, which is why neither the end nor the
    // file size moved.
    EXPECT_EQ(file.log.back().position, start);

    vvBrickStore reader(&file);
    vvBrickedSeismicInfo back;
    ASSERT_TRUE(reopen(reader, back));
    Bytes dest(BRICK16);
    ASSERT_TRUE(reader.readBrick(1, 0, 0, 0, dest.data()));
    EXPECT_EQ(dest, second);
    ASSERT_TRUE(reader.readBrick(0, 0, 0, 2, dest.data()));
    EXPECT_EQ(dest, other);
    // This brick was not written, so its entry is still zero and the read is refused.
    EXPECT_FALSE(reader.readBrick(0, 0, 0, 0, dest.data()));
    EXPECT_EQ(image().size(), start + 2 * BRICK16); // closing appended nothing
}

TEST_F(Writer, ConstantBricksReadAsTheFillAndGetANewPlaceWhenWritten) {
    const Bytes payload = patternBytes(BRICK16, 4);
    ASSERT_TRUE(store.writeBrick(2, 0, 0, 0, payload.data()));
    // The marker takes the place of the position in the entry, so the store no longer knows where
    // the old payload lies and cannot reuse those 524288 bytes.
    EXPECT_TRUE(store.markBrickConstant(2, 0, 0, 0));
    EXPECT_TRUE(store.markBrickConstant(0, 0, 0, 1));
    EXPECT_EQ(store.brickEntry(5), vvFilePosition::constantMarker());
    EXPECT_EQ(store.endPosition().value(), start + BRICK16); // the payload stays, unreferenced

    vvBrickStore reader(&file);
    vvBrickedSeismicInfo back;
    ASSERT_TRUE(reopen(reader, back));
    // 300 needs both bytes of the code, so a fill that set one byte or swapped the two would show.
    reader.m_fillValue = 300.0f;
    const std::size_t before = file.log.size();
    Bytes dest(BRICK16);
    ASSERT_TRUE(reader.readBrick(2, 0, 0, 0, dest.data()));
    EXPECT_EQ(dest[0], 0x2C); // 300 = 0x012C
    EXPECT_EQ(dest[1], 0x01);
    EXPECT_EQ(dest[BRICK16 - 1], 0x01);
    ASSERT_TRUE(reader.readBrick(0, 0, 0, 1, dest.data(), 63));
    EXPECT_EQ(file.log.size(), before); // no payload read
    // The next store creates its file on the same file object, so the reader has to let go of it
    // first.
    reader.close();

    // Writing a constant brick again puts it at the end, not over the old payload.
    vvBrickedSeismicInfo again = makeInfo(130, 64, 64, SAMPLE_INT16);
    ExposedStore writer(&file);
    ASSERT_TRUE(writer.create("w2", &again));
    const Bytes a = patternBytes(BRICK16, 5);
    ASSERT_TRUE(writer.writeBrick(1, 0, 0, 1, a.data()));
    ASSERT_TRUE(writer.markBrickConstant(1, 0, 0, 1));
    ASSERT_TRUE(writer.writeBrick(1, 0, 0, 1, a.data()));
    // Brick 1 of level 1 has slot 2. Two writes with a mark between them take two places, 282 and
    // then 524570.
    EXPECT_EQ(writer.brickEntry(2).value(), start + BRICK16);
    EXPECT_EQ(writer.endPosition().value(), start + 2 * BRICK16);
}

TEST_F(Writer, LevelsOutsideTheFileAreRefused) {
    const Bytes payload(BRICK16, 1);
    const std::size_t before = file.log.size();
    // Levels 0 to 2 exist. Writes outside them fail, but marking returns true and changes nothing,
    // so its result does not tell whether an entry was set.
    for (int level : {-1, 3, 1000}) {
        EXPECT_FALSE(store.writeBrick(0, 0, 0, level, payload.data())) << level;
        EXPECT_FALSE(store.writeTraceMaskTile(0, 0, level, payload.data())) << level;
        EXPECT_TRUE(store.markBrickConstant(0, 0, 0, level)) << level;
    }
    EXPECT_EQ(file.log.size(), before);
    for (int i = 0; i < store.brickCount(); ++i) {
        EXPECT_TRUE(store.brickEntry(i).isZero()) << i;
    }
    EXPECT_TRUE(store.markBrickConstant(0, 0, 9, 0)); // outside the directory: nothing
    for (int i = 0; i < store.brickCount(); ++i) {
        EXPECT_TRUE(store.brickEntry(i).isZero()) << i;
    }
    EXPECT_EQ(store.endPosition().value(), start);
}

TEST_F(Writer, FailedBrickWriteIsRetriedAtTheSamePlace) {
    const Bytes payload = patternBytes(BRICK16, 6);
    store.m_status = vvBrickStore::STATUS_BAD_VERSION; // data writes leave the status alone
    int failures = 1;
    // Fails the first write of brick size and lets later ones pass. The counter stands last in the
    // condition, so transfers of another kind or size do not use it up.
    file.failWhen = [&](const RecordingMemoryFile::Transfer& t) {
        return t.kind == Kind::Write && t.size == BRICK16 && failures-- > 0;
    };
    EXPECT_FALSE(store.writeBrick(1, 0, 0, 0, payload.data()));
    // The entry and the end change only after a successful write. The retry therefore lands at 282
    // again, and the failed attempt leaves neither a gap nor an entry that points to unwritten
    // data.
    EXPECT_TRUE(store.brickEntry(4).isZero());
    EXPECT_EQ(store.endPosition().value(), start);
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_BAD_VERSION);
    ASSERT_TRUE(store.writeBrick(1, 0, 0, 0, payload.data()));
    EXPECT_EQ(store.brickEntry(4).value(), start);
    EXPECT_EQ(store.endPosition().value(), start + BRICK16);
    EXPECT_EQ(image().bytes(start, BRICK16), payload);
}

TEST_F(Writer, MaskTilesAppendThenOverwrite) {
    const Bytes tile1 = patternBytes(4096, 7);
    const Bytes tile2 = patternBytes(4096, 8);
    int failures = 1;
    // The same one-time failure for tiles, recognised by their 4096 bytes; the directories of this
    // file are 48 bytes each and pass.
    file.failWhen = [&](const RecordingMemoryFile::Transfer& t) {
        return t.kind == Kind::Write && t.size == 4096 && failures-- > 0;
    };
    EXPECT_FALSE(store.writeTraceMaskTile(2, 0, 0, tile1.data()));
    EXPECT_EQ(store.endPosition().value(), start);
    ASSERT_TRUE(store.writeTraceMaskTile(2, 0, 0, tile1.data()));
    ASSERT_TRUE(store.writeTraceMaskTile(2, 0, 0, tile2.data()));
    // Column 2 of level 0 has slot 5. Three calls leave one tile in the file: the failed one took
    // no space and the last one overwrote the second.
    EXPECT_EQ(store.maskEntry(5).value(), start);
    EXPECT_EQ(store.endPosition().value(), start + 4096);

    vvBrickStore reader(&file);
    vvBrickedSeismicInfo back;
    ASSERT_TRUE(reopen(reader, back));
    Bytes dest(4096);
    ASSERT_TRUE(reader.readTraceMaskTile(2, 0, 0, dest.data()));
    EXPECT_EQ(dest, tile2);
    EXPECT_FALSE(reader.readTraceMaskTile(1, 0, 0, dest.data()));
}

TEST_F(Writer, HistogramAppendedOnceAndRetriedAfterAFailure) {
    unsigned int bins[256];
    for (int i = 0; i < 256; ++i) {
        bins[i] = static_cast<unsigned int>(i * 3);
    }
    int failures = 1;
    file.failWhen = [&](const RecordingMemoryFile::Transfer& t) {
        return t.kind == Kind::Write && t.size == vvHistogramRecord::SIZE && failures-- > 0;
    };
    // Unlike a failed brick write, this failure is recorded in the status. The header must not
    // point to a record that is not there, so its position stays zero and the end stays put.
    EXPECT_FALSE(store.setHistogram(10.0f, -10.0f, bins));
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_WRITE_FAILED);
    EXPECT_TRUE(store.header().histogramPosition.isZero());
    EXPECT_EQ(store.endPosition().value(), start);

    ASSERT_TRUE(store.setHistogram(10.0f, -10.0f, bins));
    EXPECT_EQ(store.header().histogramPosition.value(), start);
    EXPECT_EQ(headerOf(image()).histogramPosition.value(), start); // header rewritten at once
    EXPECT_EQ(store.endPosition().value(), start + vvHistogramRecord::SIZE);
    // The record now has a place, so this call overwrites its 1032 bytes and the end remains at
    // 282 + 1032 = 1314.
    ASSERT_TRUE(store.setHistogram(20.0f, -2.0f, bins)); // in place
    EXPECT_EQ(store.endPosition().value(), start + vvHistogramRecord::SIZE);
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_OK);

    vvBrickStore reader(&file);
    vvBrickedSeismicInfo back;
    ASSERT_TRUE(reopen(reader, back));
    EXPECT_EQ(back.m_maxValue, 20.0);
    EXPECT_EQ(back.m_minValue, -2.0);
    float maxValue, minValue;
    unsigned int got[256];
    ASSERT_TRUE(reader.getHistogram(&maxValue, &minValue, got));
    // The bins hold i * 3, so the last one is 255 * 3 = 765.
    EXPECT_EQ(got[255], 765u);
    EXPECT_EQ(image().size(), start + vvHistogramRecord::SIZE);
}

TEST_F(Writer, UnclosedWriterLeavesZeroDirectories) {
    const Bytes payload = patternBytes(BRICK16, 9);
    // The payloads do reach the file here. What the file lacks is their entries, which the store
    // keeps in memory until close, and the constant mark is such an entry too.
    ASSERT_TRUE(store.writeBrick(0, 0, 0, 0, payload.data()));
    ASSERT_TRUE(store.writeTraceMaskTile(0, 0, 0, payload.data()));
    ASSERT_TRUE(store.markBrickConstant(0, 0, 0, 2));
    // The writer is still open; look at the file as another program would.
    RecordingMemoryFile other;
    // The copy gives the reader a file object of its own, so opening it does not disturb the
    // writer.
    other.disk["w"] = image();
    // These 96 bytes are still the zeros from create, and a zero entry reads as a missing brick. A
    // writer that stops early thus leaves a file that opens but has no bricks, rather than entries
    // that lead to unfinished data.
    EXPECT_TRUE(allZero(image().bytes(186, 8 * 12)));
    vvBrickStore reader(&other);
    vvBrickedSeismicInfo back;
    ASSERT_TRUE(reader.open("w", &back));
    Bytes dest(BRICK16);
    for (int level = 0; level < 3; ++level) {
        for (int bx = 0; bx < reader.levelBricks(level, 0); ++bx) {
            EXPECT_FALSE(reader.readBrick(bx, 0, 0, level, dest.data()));
            EXPECT_FALSE(reader.readTraceMaskTile(bx, 0, level, dest.data()));
        }
    }
}

TEST_F(Writer, ReadOnlyStoreRefusesEveryWrite) {
    store.close();
    vvBrickedSeismicInfo back;
    ASSERT_TRUE(store.open("w", &back));
    // The count includes what the writer wrote before and during its close, so only an attempt
    // through the read-only store could raise it.
    const int writesBefore = file.transfers(Kind::Write);
    const Bytes payload(BRICK16, 1);
    const unsigned int bins[256] = {};
    EXPECT_FALSE(store.writeBrick(0, 0, 0, 0, payload.data()));
    EXPECT_FALSE(store.writeTraceMaskTile(0, 0, 0, payload.data()));
    EXPECT_FALSE(store.setHistogram(1.0f, 0.0f, bins));
    EXPECT_FALSE(store.writeDirectories());
    // writeHeader returns the number of bytes written, so 0 is its sign of failure.
    EXPECT_EQ(store.writeHeader(), 0);
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_WRITE_FAILED);
    store.close();
    EXPECT_EQ(file.transfers(Kind::Write), writesBefore);
    EXPECT_EQ(file.image("w").size(), start); // unchanged since the writer closed it
}

TEST_F(Writer, RecordWritersReportTheirSizes) {
    // The results are record sizes in bytes. 40 + 146 = 186 is where the first directory starts,
    // and a histogram record takes 2 * 4 + 256 * 4 = 1032.
    EXPECT_EQ(store.writeHeader(), 40);
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_OK);
    EXPECT_EQ(store.writeInfoHeader(), 146);
    const unsigned int bins[256] = {};
    // setHistogram gives the record its place in the file before the next line writes it on its
    // own.
    ASSERT_TRUE(store.setHistogram(1.0f, 0.0f, bins));
    EXPECT_EQ(store.writeHistogramRecord(), 1032);
    file.failWhen = [](const RecordingMemoryFile::Transfer& t) { return t.kind == Kind::Write; };
    EXPECT_EQ(store.writeHeader(), 0);
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_WRITE_FAILED);
    // Without this reset the failure before it would already satisfy the next status check, and
    // the test could not tell whether writeInfoHeader sets the status itself.
    store.m_status = 0;
    EXPECT_EQ(store.writeInfoHeader(), 0);
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_WRITE_FAILED);
    store.m_status = 0;
    EXPECT_EQ(store.writeHistogramRecord(), 0);
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_WRITE_FAILED);
}

// --- directory and create failures ---------------------------------------------------------

TEST(vvBrickStoreWriteTest, MaskDirectoryWriteFailureIsReported) {
    RecordingMemoryFile file;
    ExposedStore store(&file);
    vvBrickedSeismicInfo info = makeInfo(130, 64, 64, SAMPLE_INT8);
    ASSERT_TRUE(store.create("w", &info));
    // The mask directory lies behind six brick entries: 186 + 6 * 8 = 234.
    const std::uint64_t maskAt = store.header().traceMaskDirectoryPosition.value();
    ASSERT_EQ(maskAt, 186u + 48u);
    // The directories are made to fail one at a time, first the masks' and then the bricks',
    // because the success of one must not hide the failure of the other.
    file.failWhen = [&](const RecordingMemoryFile::Transfer& t) {
        return t.kind == Kind::Write && t.position == maskAt;
    };
    EXPECT_FALSE(store.writeDirectories());
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_WRITE_FAILED);
    file.failWhen = [](const RecordingMemoryFile::Transfer& t) {
        return t.kind == Kind::Write && t.position == 186;
    };
    EXPECT_FALSE(store.writeDirectories());
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_WRITE_FAILED);
    // An empty function turns the failures off. The call that follows succeeds and sets the status
    // back to OK, so an earlier failure does not stick.
    file.failWhen = nullptr;
    EXPECT_TRUE(store.writeDirectories());
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_OK);
}

TEST(vvBrickStoreWriteTest, DirectoriesAppendWhenTheirPlaceIsUnset) {
    RecordingMemoryFile file;
    ExposedStore store(&file);
    vvBrickedSeismicInfo info = makeInfo(65, 64, 64, SAMPLE_INT8); // 3 and 3 entries
    ASSERT_TRUE(store.create("w", &info));
    const Bytes payload(BRICK8, 3);
    ASSERT_TRUE(store.writeBrick(1, 0, 0, 0, payload.data()));
    const std::uint64_t end = store.endPosition().value();
    // A zero position means that a directory has no place yet, so writeDirectories appends both:
    // the bricks' at 234 + 262144 = 262378 and the masks' 3 * 8 = 24 bytes further on. The header
    // has to be written again as well, or a reader would still follow the old positions.
    store.m_header.brickDirectoryPosition = vvFilePosition();
    store.m_header.traceMaskDirectoryPosition = vvFilePosition();
    ASSERT_TRUE(store.writeDirectories());
    EXPECT_EQ(store.header().brickDirectoryPosition.value(), end);
    EXPECT_EQ(store.header().traceMaskDirectoryPosition.value(), end + 24);
    EXPECT_EQ(store.endPosition().value(), end + 48);
    EXPECT_EQ(headerOf(file.disk["w"]).traceMaskDirectoryPosition.value(), end + 24);
    std::uint8_t entry[8];
    vvFilePosition::fromValue(186 + 48).encode(entry);
    // 65 samples give one brick in level 1 and two in level 0, so brick 1 of level 0 has slot 2,
    // 16 bytes into the directory. It holds 234, where the first payload went.
    EXPECT_EQ(file.disk["w"].bytes(end + 16, 8), Bytes(entry, entry + 8));
}

// One write to spoil and what create should then report. created is both its return value and
// whether the file stays open. status is held apart because create can return true and still leave
// STATUS_WRITE_FAILED, so a caller that looks at the result alone misses a lost directory.
struct CreateFailure {
    const char* what;
    std::function<bool(const RecordingMemoryFile::Transfer&)> fail;
    bool created;
    int status;
};

TEST(vvBrickStoreWriteTest, WriteFailuresDuringCreate) {
    // The positions follow the layout: header at 0, info header at 40, directories at 186 and 186
    // + 6 * 8 = 234. A file without its headers cannot be read, so those failures end create. A
    // lost directory can still be written at close, so create goes on.
    const CreateFailure cases[] = {
        {"first header", [](const RecordingMemoryFile::Transfer& t) { return t.position == 0; },
         false, vvBrickStore::STATUS_WRITE_FAILED},
        {"info header", [](const RecordingMemoryFile::Transfer& t) { return t.position == 40; },
         false, vvBrickStore::STATUS_WRITE_FAILED},
        {"brick directory",
         [](const RecordingMemoryFile::Transfer& t) { return t.position == 186; }, true,
         vvBrickStore::STATUS_WRITE_FAILED},
        {"mask directory",
         [](const RecordingMemoryFile::Transfer& t) { return t.position == 186 + 48; }, true,
         vvBrickStore::STATUS_WRITE_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingMemoryFile file;
        ExposedStore store(&file);
        // The filters in the table look at the position alone; the kind is added here so that
        // reads still pass.
        file.failWhen = [&](const RecordingMemoryFile::Transfer& t) {
            return t.kind == Kind::Write && c.fail(t);
        };
        vvBrickedSeismicInfo info = makeInfo(130, 64, 64, SAMPLE_INT8);
        EXPECT_EQ(store.create("w", &info), c.created);
        EXPECT_EQ(store.status(), c.status);
        EXPECT_EQ(file.isOpen(), c.created);
        // After a failed create no file is open and the end position is zero, so there is nothing
        // to append to and the rest does not apply.
        if (!c.created) {
            EXPECT_TRUE(store.endPosition().isZero());
            continue;
        }
        // A directory that could not be written keeps its place free: later records are
        // appended behind the place it would have taken, never over the header's pointer.
        file.failWhen = nullptr;
        const Bytes payload(BRICK8, 0x66);
        ASSERT_TRUE(store.writeBrick(0, 0, 0, 0, payload.data()));
        // This close writes the directories again, now without the failure, and the reader below
        // depends on it.
        store.close();
        vvBrickStore reader(&file);
        vvBrickedSeismicInfo back;
        ASSERT_TRUE(reader.open("w", &back));
        Bytes dest(BRICK8);
        ASSERT_TRUE(reader.readBrick(0, 0, 0, 0, dest.data()));
        EXPECT_EQ(dest, payload);
    }
}

TEST(vvBrickStoreWriteTest, FailedCreateDoesNotCarryThePreviousTables) {
    FileBuilder builder(300, 200, 1000, SAMPLE_INT8);
    builder.addBrick(0, 0, 0, 0, Bytes(BRICK8, 1));
    RecordingMemoryFile file;
    file.disk["old"] = builder.build();
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(store.open("old", &info));
    // The info header, recognised by its 146 bytes, follows the file header in create. The store
    // still had the 379 brick entries of the old file when create was called, and they must be
    // gone when it gives up.
    file.failWhen = [](const RecordingMemoryFile::Transfer& t) {
        return t.kind == Kind::Write && t.size == vvInfoHeader::SIZE;
    };
    EXPECT_FALSE(store.create("new", &info));
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_WRITE_FAILED);
    EXPECT_EQ(store.brickCount(), 0);
    // Only the header reached the new file; no directory of the old one followed it.
    EXPECT_EQ(file.disk["new"].size(), vvFileHeader::SIZE);
}

// --- beyond 4 GiB ----------------------------------------------------------------------------

TEST(vvBrickStoreWriteTest, EndPositionCarriesPast4GiB) {
    RecordingMemoryFile file; // sparse: nothing near 4 GiB is actually held
    ExposedStore store(&file);
    vvBrickedSeismicInfo info = makeInfo(130, 64, 64, SAMPLE_INT8);
    ASSERT_TRUE(store.create("huge", &info));
    // Moves the end to 2^32 - 1001, so the first brick starts below 4 GiB and ends above it. The
    // sum has to carry into the high word: 2^32 - 1001 + 262144 = 2^32 + 261143, that is (1,
    // 261143).
    store.m_endPosition = vvFilePosition(0, 0xFFFFFFFFu - 1000);
    const Bytes a = patternBytes(BRICK8, 11);
    const Bytes b = patternBytes(BRICK8, 12);
    ASSERT_TRUE(store.writeBrick(0, 0, 0, 0, a.data())); // straddles 4 GiB
    EXPECT_EQ(store.brickEntry(3), vvFilePosition(0, 0xFFFFFFFFu - 1000));
    EXPECT_EQ(store.endPosition(), vvFilePosition(1, BRICK8 - 1001));
    ASSERT_TRUE(store.writeBrick(1, 0, 0, 0, b.data())); // wholly beyond
    EXPECT_EQ(store.brickEntry(4), vvFilePosition(1, BRICK8 - 1001));
    const unsigned int bins[256] = {9};
    ASSERT_TRUE(store.setHistogram(4.0f, 1.0f, bins));
    // The record lies behind two bricks: 2 * 262144 - 1001 = 523287, with high word 1.
    EXPECT_EQ(store.header().histogramPosition, vvFilePosition(1, 2 * BRICK8 - 1001));
    store.close();

    // On disk the entry is high word first: 01 00 00 00, then the low word.
    const Bytes entry = file.disk["huge"].bytes(186 + 8 * 4, 8);
    // The high word comes first, but inside each word the lowest byte does, so an entry cannot be
    // read as one little-endian 64-bit number.
    const std::uint32_t low = BRICK8 - 1001;
    const Bytes expected = {1,
                            0,
                            0,
                            0,
                            static_cast<std::uint8_t>(low),
                            static_cast<std::uint8_t>(low >> 8),
                            static_cast<std::uint8_t>(low >> 16),
                            static_cast<std::uint8_t>(low >> 24)};
    EXPECT_EQ(entry, expected);

    vvBrickStore reader(&file);
    vvBrickedSeismicInfo back;
    ASSERT_TRUE(reader.open("huge", &back));
    EXPECT_EQ(back.m_maxValue, 4.0);
    Bytes dest(BRICK8);
    ASSERT_TRUE(reader.readBrick(0, 0, 0, 0, dest.data()));
    EXPECT_EQ(dest, a);
    ASSERT_TRUE(reader.readBrick(1, 0, 0, 0, dest.data()));
    EXPECT_EQ(dest, b);
    // The last read used the full position; with the high word dropped it would have gone to
    // 261143.
    EXPECT_EQ(file.log.back().position, GiB4 + BRICK8 - 1001);
}

// --- through the system ----------------------------------------------------------------------

TEST(vvBrickStoreWriteTest, RealFileRoundTrip) {
    testsupport::TempDir dir;
    const std::string name = dir.file("round.bvx");
    vvBrickedSeismicInfo info = makeInfo(65, 64, 64, SAMPLE_FLOAT32);
    info.m_cornerX[1] = 1234.5;
    const Bytes brick = patternBytes(4 * vvBrickStore::BRICK_SAMPLES, 13);
    const Bytes tile = patternBytes(4096, 14);
    const unsigned int bins[256] = {4, 5, 6};
    {
        // The block ends the writer's life before the file is measured and read. peek is declared
        // later and so is destroyed first, while the writer still has the file open.
        vvBrickStore writer;
        ASSERT_TRUE(writer.create(name.c_str(), &info));
        ASSERT_TRUE(writer.writeBrick(1, 0, 0, 0, brick.data()));
        ASSERT_TRUE(writer.markBrickConstant(0, 0, 0, 1));
        ASSERT_TRUE(writer.writeTraceMaskTile(1, 0, 0, tile.data()));
        ASSERT_TRUE(writer.setHistogram(2.0f, -1.0f, bins));

        // While the writer holds the file, a reader sees only zero directories.
        vvBrickStore peek;
        vvBrickedSeismicInfo seen;
        ASSERT_TRUE(peek.open(name.c_str(), &seen));
        Bytes dest(brick.size());
        EXPECT_FALSE(peek.readBrick(1, 0, 0, 0, dest.data()));
    } // destruction closes and completes the file
    // The sum is 186 + 48 + 1048576 + 4096 + 1032 = 1053938 bytes. The constant brick adds
    // nothing, since its mark is an entry in the directory.
    EXPECT_EQ(testsupport::readAll(name).size(),
              186u + 48u + brick.size() + tile.size() + vvHistogramRecord::SIZE);

    CountingFile counting;
    vvBrickStore reader(&counting);
    vvBrickedSeismicInfo back;
    ASSERT_TRUE(reader.open(name.c_str(), &back));
    EXPECT_EQ(back.m_cornerX[1], 1234.5);
    EXPECT_EQ(back.m_maxValue, 2.0);
    EXPECT_EQ(back.m_minValue, -1.0);
    Bytes dest(brick.size());
    ASSERT_TRUE(reader.readBrick(1, 0, 0, 0, dest.data()));
    EXPECT_EQ(dest, brick);
    ASSERT_TRUE(reader.readTraceMaskTile(1, 0, 0, dest.data()));
    EXPECT_TRUE(std::equal(tile.begin(), tile.end(), dest.begin()));
    // Taken after the brick and the tile were read, so the constant brick below must be filled
    // without a further read.
    const int reads = counting.readCount();
    reader.m_fillValue = 0.5f;
    ASSERT_TRUE(reader.readBrick(0, 0, 0, 1, dest.data()));
    EXPECT_EQ(counting.readCount(), reads);
    float f;
    // Sample 1000 starts at byte 4000; memcpy takes the float out of the byte buffer without an
    // aliasing cast.
    std::memcpy(&f, dest.data() + 4 * 1000, 4);
    EXPECT_EQ(f, 0.5f);
}

} // namespace
