/*
 * Drives SoVolumeData with a fake reader and checks when the reader is called, which tiles it is
 * asked for and which bytes come back. Sample values depend on position and come from storeSample,
 * both when FakeReader fills a buffer and when expectedLevel builds the reference, so a misplaced
 * sample shows up as differing bytes. Further cases cover failing readers, limits on tile numbers
 * and counts, samples held in memory, recorded resource settings and the defaults of the reader
 * base class. The last cases render small scenes and examine the slice draws that the render
 * action records.
 */
#include "StandinTestSupport.h"

#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>
#include <VolumeViz/elements/SoVolumeDataElement.h>
#include <VolumeViz/nodes/SoObliqueSlice.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>
#include <VolumeViz/nodes/SoROI.h>
#include <VolumeViz/nodes/SoVolumeData.h>
#include <VolumeViz/readers/SoVolumeReader.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using standintest::Toolkit;
using DataType = SoVolumeData::DataType;

// The sample at full-resolution position (x, y, z), stored in the given type.
void storeSample(DataType type, int x, int y, int z, unsigned char* dst) {
    // The weights 1, 3 and 5 differ so that swapped axes or a wrong stride change the value.
    // Position (2, 1, 1) gives 2 + 3 + 5 = 10, stored as 10.25 for FLOAT.
    const int v = x + 3 * y + 5 * z;
    switch (type) {
    case SoVolumeData::SIGNED_BYTE: {
        // Positions are not negative here, so the remainder lies in 0..126 and fits a signed byte.
        const int8_t s = static_cast<int8_t>(v % 127);
        std::memcpy(dst, &s, 1);
        break;
    }
    case SoVolumeData::SIGNED_SHORT: {
        const int16_t s = static_cast<int16_t>(v);
        // memcpy is used because dst points into a byte buffer that need not be aligned for the
        // sample type.
        std::memcpy(dst, &s, 2);
        break;
    }
    case SoVolumeData::FLOAT: {
        // A quarter is exact in binary, and a detour through an integer type would lose it.
        const float s = static_cast<float>(v) + 0.25f;
        std::memcpy(dst, &s, 4);
        break;
    }
    // UNSIGNED_BYTE and unlisted type codes take one byte that wraps modulo 256, so 300 is stored
    // as 44.
    default: {
        const uint8_t s = static_cast<uint8_t>(v);
        std::memcpy(dst, &s, 1);
        break;
    }
    }
}

// A reader that serves the samples of storeSample and records how it is driven.
class FakeReader : public SoVolumeReader {
public:
    FakeReader(const SbVec3s& dim, DataType type, bool tiles) : m_dim(dim), m_type(type) {
        // The inherited flag decides how the node fetches samples: true leads to readTile, false
        // to getSubSlice, as the slice-by-slice case below shows.
        m_dataConverted = tiles;
    }

    void getDataChar(SbBox3f& size, DataType& type, SbVec3s& dim) override {
        calls.push_back("getDataChar");
        // Leaves all three outputs untouched, so the caller can notice the failure only by what it
        // had put in them beforehand.
        if (failCharacteristics)
            return;
        size = box;
        type = m_type;
        dim = m_dim;
    }
    int getTileSize(SbVec3s& size) override {
        calls.push_back("getTileSize");
        size = tileSize;
        return 1;
    }
    // Logs the request and then fills the whole tile. The level is not passed in, so it is derived
    // from the box: with 64-sample tiles, a box from 0 to 127 has extent 128, which takes one
    // doubling, so the level is 1 and sample i comes from position lo + 2 * i.
    int readTile(int index, unsigned char*& buffer, SbBox3s tilePosition) override {
        calls.push_back("readTile");
        indices.push_back(index);
        boxes.push_back(tilePosition);
        const SbVec3s lo = tilePosition.getMin();
        const int extent = tilePosition.getMax()[0] - lo[0] + 1;
        int level = 0;
        // Needs a tile width of at least 1, since a width of 0 never reaches the extent. The case
        // with tile size (0, 64, 64) therefore depends on the node refusing before it calls
        // readTile.
        while ((tileSize[0] << level) < extent)
            ++level;
        // Writes every sample of the tile: a short buffer shows up under the sanitizers.
        const int bps = SoVolumeData::getDataTypeSize(m_type);
        for (int k = 0; k < tileSize[2]; ++k)
            for (int j = 0; j < tileSize[1]; ++j)
                for (int i = 0; i < tileSize[0]; ++i)
                    storeSample(m_type, lo[0] + (i << level), lo[1] + (j << level),
                                lo[2] + (k << level),
                                buffer + ((k * tileSize[1] + j) * tileSize[0] + i) * bps);
        // The buffer has been filled even when the result is 0, so a caller has to go by the
        // result and not by the content.
        return readTileResult;
    }
    // Writes one full-resolution slice, x fastest. Both corners of the box are inclusive, hence
    // the + 1 in the width and the <= in the loops, and rows are packed to the width of the box.
    void getSubSlice(SbBox2s& subSlice, int sliceNumber, void* data) override {
        calls.push_back("getSubSlice");
        const int bps = SoVolumeData::getDataTypeSize(m_type);
        const SbVec2s lo = subSlice.getMin(), hi = subSlice.getMax();
        const int width = hi[0] - lo[0] + 1;
        for (int y = lo[1]; y <= hi[1]; ++y)
            for (int x = lo[0]; x <= hi[0]; ++x)
                storeSample(m_type, x, y, sliceNumber,
                            static_cast<unsigned char*>(data) +
                                ((y - lo[1]) * width + (x - lo[0])) * bps);
    }

    // Holds the names of the overridden methods in the order they were called. The two vectors
    // after it gain one entry each per readTile call.
    std::vector<std::string> calls;
    std::vector<int> indices;
    std::vector<SbBox3s> boxes;
    // This and the following public fields are the reader's answers. Tests change them before
    // setReader, because the node may keep what it was told and not ask again.
    bool failCharacteristics = false;
    int readTileResult = 1;
    SbVec3s tileSize{64, 64, 64};
    SbBox3f box{-1, -1, -1, 1, 1, 1};

private:
    SbVec3s m_dim;
    DataType m_type;
};

// The whole level as storeSample says it should be.
std::vector<unsigned char> expectedLevel(const SbVec3s& dim, DataType type, int level) {
    const int bps = SoVolumeData::getDataTypeSize(type);
    const int step = 1 << level;
    // Rounds up so that a partial last step still yields a sample: 130 samples at level 2 give
    // (130 + 3) / 4 = 33.
    const int lx = (dim[0] + step - 1) / step, ly = (dim[1] + step - 1) / step,
              lz = (dim[2] + step - 1) / step;
    // The cast on the first factor makes the whole product run in size_t instead of int.
    std::vector<unsigned char> out(static_cast<std::size_t>(lx) * ly * lz * bps);
    // A coarser level takes every step-th sample without averaging, the same positions that
    // FakeReader::readTile writes for a tile of that level.
    for (int z = 0; z < lz; ++z)
        for (int y = 0; y < ly; ++y)
            for (int x = 0; x < lx; ++x)
                storeSample(type, x * step, y * step, z * step,
                            out.data() + ((static_cast<std::size_t>(z) * ly + y) * lx + x) * bps);
    return out;
}

class VolumeDataTest : public Toolkit {
protected:
    // Each test gets a new node, so no reader, buffer or size carries over. The reference taken
    // here is given back in TearDown.
    void SetUp() override {
        m_data = new SoVolumeData;
        m_data->ref();
    }
    void TearDown() override { m_data->unref(); }
    SoVolumeData* m_data = nullptr;
};

TEST_F(VolumeDataTest, TilesAreAskedForTheWayTheRendererDoes) {
    const SbVec3s dim(100, 70, 40);
    FakeReader reader(dim, SoVolumeData::SIGNED_SHORT, true);
    m_data->setReader(&reader);
    EXPECT_TRUE(reader.calls.empty()); // nothing is asked before it is needed

    // The top level is the first that fits in one tile: 100 samples need two 64-sample tiles along
    // x, and the 50 left at level 1 need one.
    EXPECT_EQ(m_data->getMaxLevel(), 1);
    std::vector<unsigned char> out;
    SbVec3s levelDim;
    ASSERT_TRUE(m_data->assembleLevel(0, out, levelDim));
    EXPECT_EQ(levelDim, dim);
    EXPECT_EQ(out, expectedLevel(dim, SoVolumeData::SIGNED_SHORT, 0));
    ASSERT_TRUE(m_data->assembleLevel(1, out, levelDim));
    EXPECT_EQ(levelDim, SbVec3s(50, 35, 20));
    EXPECT_EQ(out, expectedLevel(dim, SoVolumeData::SIGNED_SHORT, 1));

    // getDataChar once, then getTileSize once, then only tiles.
    ASSERT_GE(reader.calls.size(), 3u);
    EXPECT_EQ(reader.calls[0], "getDataChar");
    EXPECT_EQ(reader.calls[1], "getTileSize");
    for (std::size_t i = 2; i < reader.calls.size(); ++i)
        EXPECT_EQ(reader.calls[i], "readTile");

    // Whole tiles in full-resolution samples, inclusive: 64 x 2^L per axis, aligned.
    const std::vector<SbBox3s> expected = {
        SbBox3s(0, 0, 0, 63, 63, 63),    SbBox3s(64, 0, 0, 127, 63, 63),
        SbBox3s(0, 64, 0, 63, 127, 63),  SbBox3s(64, 64, 0, 127, 127, 63),
        SbBox3s(0, 0, 0, 127, 127, 127),
    };
    // A box may reach past the volume, for instance to 127 along an axis of 100 samples, because
    // tiles are not clipped. The last one is the single level 1 tile.
    EXPECT_EQ(reader.boxes, expected);
    // Numbering runs x first, then y, and continues across levels: the four level 0 tiles take 0
    // to 3 and level 1 starts at 4.
    EXPECT_EQ(reader.indices, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(VolumeDataTest, TileBufferHoldsOneTileOfTheReportedType) {
    struct Case {
        DataType type;
        std::size_t bytesPerSample;
    };
    const Case cases[] = {{SoVolumeData::SIGNED_BYTE, 1},
                          {SoVolumeData::SIGNED_SHORT, 2},
                          {SoVolumeData::FLOAT, 4},
                          {SoVolumeData::UNSIGNED_BYTE, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        FakeReader reader(SbVec3s(64, 64, 64), c.type, true);
        m_data->setReader(&reader);
        std::vector<unsigned char> tile;
        ASSERT_TRUE(m_data->loadTile(0, SbVec3s(0, 0, 0), tile));
        EXPECT_EQ(tile.size(), 64u * 64u * 64u * c.bytesPerSample);
        // The volume is exactly one tile in size, so the tile and the whole of level 0 hold the
        // same bytes.
        EXPECT_EQ(tile, expectedLevel(SbVec3s(64, 64, 64), c.type, 0));
        SbVec3s dim;
        // Starts out non-null so that the null expected below must have been written by the call.
        // With a reader set there is no sample buffer to hand out.
        void* ptr = &dim;
        DataType type;
        int bits = 0;
        ASSERT_TRUE(m_data->getVolumeData(dim, ptr, type, &bits));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(ptr, nullptr);
        EXPECT_EQ(bits, static_cast<int>(8 * c.bytesPerSample));
    }
}

TEST_F(VolumeDataTest, TilesOutsideTheVolumeAreRefused) {
    FakeReader reader(SbVec3s(130, 3, 2), SoVolumeData::UNSIGNED_BYTE, true);
    m_data->setReader(&reader);
    std::vector<unsigned char> tile;
    // 130 samples shrink to 65 and then 33, which fits a 64-sample tile, so levels 0 to 2 exist.
    // At level 0 the x axis has tiles 0 to 2, while y and z have just tile 0.
    EXPECT_EQ(m_data->getMaxLevel(), 2);
    EXPECT_TRUE(m_data->loadTile(0, SbVec3s(2, 0, 0), tile));
    EXPECT_FALSE(m_data->loadTile(0, SbVec3s(3, 0, 0), tile));
    EXPECT_FALSE(m_data->loadTile(0, SbVec3s(0, 1, 0), tile));
    EXPECT_FALSE(m_data->loadTile(0, SbVec3s(-1, 0, 0), tile));
    EXPECT_FALSE(m_data->loadTile(3, SbVec3s(0, 0, 0), tile));
    EXPECT_FALSE(m_data->loadTile(-1, SbVec3s(0, 0, 0), tile));
    SbVec3s levelDim;
    EXPECT_FALSE(m_data->assembleLevel(3, tile, levelDim));
    EXPECT_TRUE(m_data->loadTile(2, SbVec3s(0, 0, 0), tile));
    // A level 2 tile spans 64 * 4 = 256 full-resolution samples on each axis, far beyond the 3 and
    // 2 samples along y and z.
    EXPECT_EQ(reader.boxes.back(), SbBox3s(0, 0, 0, 255, 255, 255));
}

TEST_F(VolumeDataTest, ReaderFailuresGiveFalse) {
    FakeReader failing(SbVec3s(10, 10, 10), SoVolumeData::FLOAT, true);
    failing.failCharacteristics = true;
    m_data->setReader(&failing);
    // dim and ptr start with values other than the expected ones, so the zeros and the null must
    // come from the failed call.
    SbVec3s dim(1, 1, 1);
    void* ptr = &dim;
    DataType type = SoVolumeData::FLOAT;
    EXPECT_FALSE(m_data->getVolumeData(dim, ptr, type));
    EXPECT_EQ(dim, SbVec3s(0, 0, 0));
    EXPECT_EQ(ptr, nullptr);
    EXPECT_EQ(m_data->getDimension(), SbVec3s(0, 0, 0));
    // The reader returned before it wrote a box, so this is the node's own default size.
    EXPECT_EQ(m_data->getVolumeSize(), SbBox3f(-1, -1, -1, 1, 1, 1));
    EXPECT_EQ(m_data->getMaxLevel(), -1);
    std::vector<unsigned char> out;
    SbVec3s levelDim;
    EXPECT_FALSE(m_data->loadTile(0, SbVec3s(0, 0, 0), out));
    EXPECT_FALSE(m_data->assembleLevel(0, out, levelDim));
    EXPECT_EQ(failing.calls, std::vector<std::string>{"getDataChar"}); // asked once only

    FakeReader refusing(SbVec3s(10, 10, 10), SoVolumeData::FLOAT, true);
    refusing.readTileResult = 0;
    m_data->setReader(&refusing);
    EXPECT_FALSE(m_data->loadTile(0, SbVec3s(0, 0, 0), out));

    FakeReader oddTiles(SbVec3s(10, 10, 10), SoVolumeData::FLOAT, true);
    // One zero axis spoils the whole tile size: loading fails and the reported dimension is zero
    // on every axis, including the two that were 64.
    oddTiles.tileSize = SbVec3s(0, 64, 64);
    m_data->setReader(&oddTiles);
    EXPECT_FALSE(m_data->loadTile(0, SbVec3s(0, 0, 0), out));
    EXPECT_EQ(m_data->getTileDimension(), SbVec3s(0, 0, 0));

    // Type code 3 has no sample size, as DataTypeCodes checks, so the valid dimensions reported
    // along with it must be dropped too.
    FakeReader badType(SbVec3s(10, 10, 10), static_cast<DataType>(3), true);
    m_data->setReader(&badType);
    EXPECT_EQ(m_data->getDimension(), SbVec3s(0, 0, 0));
}

TEST_F(VolumeDataTest, TileNumbersBeyondTheReadersIndexAreRefused) {
    // One-sample tiles of the largest volume number about 2^45: past an int.
    FakeReader reader(SbVec3s(32767, 32767, 32767), SoVolumeData::UNSIGNED_BYTE, true);
    // With one-sample tiles, a level 0 tile number equals the linear position of its sample, which
    // the loop below computes for comparison.
    reader.tileSize = SbVec3s(1, 1, 1);
    m_data->setReader(&reader);
    struct Case {
        int level;
        SbVec3s index;
        bool loads;
    };
    const Case cases[] = {
        {0, SbVec3s(0, 0, 0), true},
        {0, SbVec3s(32766, 0, 0), true},
        {0, SbVec3s(0, 0, 2), true},  // 2 x 32767^2 still fits
        {0, SbVec3s(0, 0, 3), false}, // 3 x 32767^2 does not
        {0, SbVec3s(32766, 32766, 32766), false},
        {1, SbVec3s(0, 0, 0), false}, // every level-0 tile comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.level << ": " << c.index[0] << " " << c.index[1] << " " << c.index[2]);
        // The reader is shared by all cases, so its log is emptied to leave just the requests of
        // this one.
        reader.indices.clear();
        std::vector<unsigned char> tile;
        EXPECT_EQ(m_data->loadTile(c.level, c.index, tile), c.loads);
        if (c.loads) {
            ASSERT_EQ(reader.indices.size(), 1u);
            // Evaluated only for cases that load, where it fits an int: the largest is 2 * 32767 *
            // 32767 = 2147352578, just under 2147483647.
            EXPECT_EQ(reader.indices[0], (c.index[2] * 32767 + c.index[1]) * 32767 + c.index[0]);
        } else {
            EXPECT_TRUE(reader.indices.empty()); // the reader is not asked at all
        }
    }
}

TEST_F(VolumeDataTest, AssemblingALevelOfTinyTilesIsRefusedPastTheTileLimit) {
    struct Case {
        SbVec3s dim;
        SbVec3s tileSize;
        bool assembles;
    };
    // The limit is 2^16 tile reads.
    const Case cases[] = {
        {SbVec3s(64, 64, 16), SbVec3s(1, 1, 1), true},    // 65536 tiles: just within
        {SbVec3s(64, 64, 17), SbVec3s(1, 1, 1), false},   // 69632 tiles
        {SbVec3s(512, 512, 64), SbVec3s(2, 2, 2), false}, // 2^21 tiles of 8 bytes
        {SbVec3s(60, 50, 40), SbVec3s(4, 4, 4), true},
    };
    // The expectations in the table hold for this limit only. Checking it first makes a changed
    // limit fail here and not as puzzling results per case.
    ASSERT_EQ(SoVolumeData::getMaxAssembleTiles(), std::size_t(1) << 16);
    // The last case has 120000 samples but only 15 * 13 * 10 = 1950 tiles, with 50 / 4 rounded up,
    // so it shows that tiles are counted and not samples.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dim[0] << " x " << c.dim[1] << " x " << c.dim[2]);
        FakeReader reader(c.dim, SoVolumeData::UNSIGNED_BYTE, true);
        reader.tileSize = c.tileSize;
        m_data->setReader(&reader);
        std::vector<unsigned char> out;
        SbVec3s levelDim;
        EXPECT_EQ(m_data->assembleLevel(0, out, levelDim), c.assembles);
        if (c.assembles) {
            EXPECT_EQ(out, expectedLevel(c.dim, SoVolumeData::UNSIGNED_BYTE, 0));
        } else {
            EXPECT_TRUE(reader.boxes.empty()); // refused before any tile is read
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST_F(VolumeDataTest, ReaderWithoutTilesIsReadSliceBySlice) {
    const SbVec3s dim(90, 20, 7);
    FakeReader reader(dim, SoVolumeData::FLOAT, false);
    m_data->setReader(&reader);
    std::vector<unsigned char> out;
    SbVec3s levelDim;
    ASSERT_TRUE(m_data->assembleLevel(0, out, levelDim));
    EXPECT_EQ(out, expectedLevel(dim, SoVolumeData::FLOAT, 0));
    ASSERT_TRUE(m_data->assembleLevel(1, out, levelDim));
    // The odd axis rounds up, 7 to 4. The reader serves only full-resolution slices, so the node
    // has to pick every second sample itself.
    EXPECT_EQ(levelDim, SbVec3s(45, 10, 4));
    EXPECT_EQ(out, expectedLevel(dim, SoVolumeData::FLOAT, 1));
    for (const std::string& call : reader.calls)
        EXPECT_TRUE(call == "getDataChar" || call == "getSubSlice") << call;
    // getTileSize is not among the calls allowed above, so this 64 is the node's own default and
    // not the reader's answer.
    EXPECT_EQ(m_data->getTileDimension(), SbVec3s(64, 64, 64));
}

TEST_F(VolumeDataTest, SamplesFromMemory) {
    const SbVec3s dim(130, 3, 2);
    std::vector<unsigned char> samples = expectedLevel(dim, SoVolumeData::UNSIGNED_BYTE, 0);
    m_data->setVolumeData(dim, samples.data(), SoVolumeData::UNSIGNED_BYTE);
    SbVec3s got;
    void* ptr = nullptr;
    DataType type;
    ASSERT_TRUE(m_data->getVolumeData(got, ptr, type));
    EXPECT_EQ(got, dim);
    // The same pointer comes back, so the caller's buffer is used in place and has to stay alive
    // while the node reads from it.
    EXPECT_EQ(ptr, samples.data());
    EXPECT_EQ(m_data->getDimension(), dim);

    std::vector<unsigned char> out;
    SbVec3s levelDim;
    ASSERT_TRUE(m_data->assembleLevel(0, out, levelDim));
    EXPECT_EQ(out, samples);
    ASSERT_TRUE(m_data->assembleLevel(2, out, levelDim));
    // Thin axes never drop to zero: (3 + 3) / 4 and (2 + 3) / 4 both give 1.
    EXPECT_EQ(levelDim, SbVec3s(33, 1, 1));
    EXPECT_EQ(out, expectedLevel(dim, SoVolumeData::UNSIGNED_BYTE, 2));

    // A reader, once set, takes over from the buffer.
    FakeReader reader(SbVec3s(8, 8, 8), SoVolumeData::SIGNED_BYTE, true);
    m_data->setReader(&reader);
    EXPECT_EQ(m_data->getDimension(), SbVec3s(8, 8, 8));
    // Removing the reader brings the memory volume back, so setReader must not discard the buffer
    // settings.
    m_data->setReader(nullptr);
    EXPECT_EQ(m_data->getDimension(), dim);

    SoVolumeData* empty = new SoVolumeData;
    empty->ref();
    EXPECT_FALSE(empty->getVolumeData(got, ptr, type));
    // Zero samples along y make the volume empty even though the pointer is valid.
    empty->setVolumeData(SbVec3s(4, 0, 4), samples.data());
    EXPECT_FALSE(empty->getVolumeData(got, ptr, type));
    empty->unref();
}

TEST_F(VolumeDataTest, VolumeSizeFromReaderOrSetExplicitly) {
    FakeReader reader(SbVec3s(8, 8, 8), SoVolumeData::SIGNED_BYTE, true);
    reader.box = SbBox3f(0, 0, 0, 100, 50, 20);
    m_data->setReader(&reader);
    EXPECT_EQ(m_data->getVolumeSize(), SbBox3f(0, 0, 0, 100, 50, 20));
    // A size set explicitly wins over the box the reader reported.
    m_data->setVolumeSize(SbBox3f(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(m_data->getVolumeSize(), SbBox3f(1, 2, 3, 4, 5, 6));

    // A new reader is asked again.
    FakeReader other(SbVec3s(16, 8, 4), SoVolumeData::SIGNED_BYTE, true);
    m_data->setReader(&other);
    EXPECT_EQ(m_data->getDimension(), SbVec3s(16, 8, 4));
    // One getDataChar call shows that the first reader's characteristics were not reused, and that
    // asking for the dimension does not trigger getTileSize.
    EXPECT_EQ(other.calls, std::vector<std::string>{"getDataChar"});
}

TEST_F(VolumeDataTest, ResourceParametersRecordEveryCall) {
    SoVolumeData::LDMResourceParameter* ldm = m_data->getLdmResourceParameter();
    ASSERT_NE(ldm, nullptr);
    EXPECT_EQ(ldm, m_data->getLdmResourceParameter());
    EXPECT_TRUE(ldm->getCalls().empty());
    ldm->fixParams(1);
    ldm->setLoadPolicy(SoVolumeData::LDMResourceParameter::ALWAYS);
    ldm->setMaxMainMemory(1);
    ldm->setMaxTexMemory(1);
    ldm->setMax2DTextures(500);
    // The second call to the same setter matters: the log must keep both 1 and 36 in order, while
    // the getter returns just the latest value.
    ldm->setMaxMainMemory(36);
    const std::vector<std::pair<std::string, int>> expected = {
        {"fixParams", 1},       {"setLoadPolicy", 1},      {"setMaxMainMemory", 1},
        {"setMaxTexMemory", 1}, {"setMax2DTextures", 500}, {"setMaxMainMemory", 36}};
    // Has to be an ASSERT, since the loop indexes getCalls() by the length of expected.
    ASSERT_EQ(ldm->getCalls().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ldm->getCalls()[i].name, expected[i].first);
        EXPECT_EQ(ldm->getCalls()[i].value, expected[i].second);
    }
    EXPECT_EQ(SoVolumeData::LDMResourceParameter::ALWAYS, 1);
    EXPECT_EQ(ldm->getMaxMainMemory(), 36);
    EXPECT_EQ(ldm->getMaxTexMemory(), 1);
    EXPECT_EQ(ldm->getMax2DTextures(), 500);
    EXPECT_EQ(ldm->getLoadPolicy(), SoVolumeData::LDMResourceParameter::ALWAYS);
    EXPECT_EQ(ldm->getFixedParams(), 1);
    ldm->clearCalls();
    EXPECT_TRUE(ldm->getCalls().empty());
}

TEST_F(VolumeDataTest, DataTypeCodes) {
    // Pins the numeric values, which reordering the enumerators could change without a compile
    // error.
    EXPECT_EQ(SoVolumeData::SIGNED_BYTE, 4);
    EXPECT_EQ(SoVolumeData::SIGNED_SHORT, 5);
    EXPECT_EQ(SoVolumeData::FLOAT, 10);
    EXPECT_EQ(SoVolumeData::getDataTypeSize(static_cast<DataType>(3)), 0);
}

TEST(VolumeReaderBase, DefaultAnswers) {
    FakeReader reader(SbVec3s(1, 1, 1), SoVolumeData::FLOAT, false);
    SoVolumeReader& base = reader;
    double dmin = 5, dmax = 5;
    int64_t imin = 5, imax = 5;
    EXPECT_EQ(base.getBorderFlag(), -1);
    EXPECT_EQ(base.getMinMax(dmin, dmax), 0);
    EXPECT_EQ(base.getMinMax(imin, imax), 0);
    EXPECT_EQ(base.getNumSignificantBits(), 0);
    EXPECT_EQ(base.isThreadSafe(), 0);
    EXPECT_EQ(base.getNextSlice(0, nullptr), 0);
    int user = 0;
    base.setUserData(&user);
    EXPECT_EQ(base.getUserData(), &user);
    base.setOutputDataType(true, SoVolumeData::SIGNED_SHORT);
    DataType t;
    EXPECT_TRUE(base.getOutputDataTypeChange(t));
    EXPECT_EQ(t, SoVolumeData::SIGNED_SHORT);
    // The base's own readTile answers 0.
    unsigned char* buffer = nullptr;
    // The qualified name bypasses virtual dispatch. A plain call would run FakeReader's override,
    // which writes through buffer, and that is null here.
    EXPECT_EQ(base.SoVolumeReader::readTile(0, buffer, SbBox3s(0, 0, 0, 63, 63, 63)), 0);
}

class SliceDraws : public Toolkit {};

TEST_F(SliceDraws, EachSliceRecordsWhatIsInForce) {
    SoSeparator* root = new SoSeparator;
    root->ref();
    SoSeparator* inner = new SoSeparator;
    SoMaterial* material = new SoMaterial;
    material->diffuseColor.setValue(1, 0, 0);
    material->emissiveColor.setValue(0, 0.5f, 0);
    SoVolumeData* data = new SoVolumeData;
    static unsigned char samples[10 * 20 * 30];
    data->setVolumeData(SbVec3s(10, 20, 30), samples);
    data->setVolumeSize(SbBox3f(0, 0, 0, 10, 20, 30));
    SoROI* roi = new SoROI;
    roi->box.setValue(1, 2, 3, 4, 5, 6);
    SoTranslation* move = new SoTranslation;
    move->translation.setValue(1, 2, 3);
    SoOrthoSlice* ortho = new SoOrthoSlice;
    ortho->axis = SoOrthoSlice::X;
    ortho->sliceNumber.setValue(3u);
    ortho->interpolation = SoOrthoSlice::NEAREST;
    SoObliqueSlice* oblique = new SoObliqueSlice;
    oblique->plane.setValue(SbPlane(SbVec3f(0, 1, 0), 5.0f));
    SoDrawStyle* invisible = new SoDrawStyle;
    invisible->style = SoDrawStyle::INVISIBLE;
    // Child order matters, because a node affects what follows it. Both named slices see the
    // material, volume, region and translation, while the last slice comes after the INVISIBLE
    // style and must not be recorded.
    for (SoNode* n : std::vector<SoNode*>{material, data, roi, move, ortho, oblique, invisible,
                                          new SoOrthoSlice})
        inner->addChild(n);
    root->addChild(inner);
    // Placed after the inner separator, which restores the state when it ends, so neither the
    // volume nor the invisible style reaches this slice.
    SoOrthoSlice* outside = new SoOrthoSlice;
    root->addChild(outside);

    SoGLRenderAction render(SbViewportRegion(100, 100));
    render.apply(root);
    const std::vector<SoGLRenderAction::SliceDraw>& draws = render.getSliceDraws();
    ASSERT_EQ(draws.size(), 3u);

    const SoGLRenderAction::SliceDraw& a = draws[0];
    EXPECT_EQ(a.node, ortho);
    EXPECT_EQ(a.kind, SoGLRenderAction::SliceDraw::ORTHO);
    EXPECT_EQ(a.axis, 0);
    EXPECT_EQ(a.sliceNumber, 3u);
    EXPECT_EQ(a.interpolation, 0);
    EXPECT_EQ(a.diffuse, SbColor(1, 0, 0));
    EXPECT_EQ(a.emissive, SbColor(0, 0.5f, 0));
    SbVec3f origin;
    // Mapping the origin through the recorded matrix reads off its translation.
    a.modelMatrix.multVecMatrix(SbVec3f(0, 0, 0), origin);
    EXPECT_EQ(origin, SbVec3f(1, 2, 3));
    EXPECT_EQ(a.volumeData, data);
    EXPECT_EQ(a.volumeDimension, SbVec3s(10, 20, 30));
    EXPECT_EQ(a.volumeSize, SbBox3f(0, 0, 0, 10, 20, 30));
    EXPECT_EQ(a.roi, roi);
    EXPECT_EQ(a.roiBox, SbBox3s(1, 2, 3, 4, 5, 6));
    // Ten voxels over 0 to 10 are each 1 wide, so layer 3 spans 3 to 4 and its middle is 3.5.
    EXPECT_EQ(a.plane.getNormal(), SbVec3f(1, 0, 0));
    EXPECT_FLOAT_EQ(a.plane.getDistanceFromOrigin(), 3.5f); // centre of voxel layer 3

    const SoGLRenderAction::SliceDraw& b = draws[1];
    EXPECT_EQ(b.node, oblique);
    EXPECT_EQ(b.kind, SoGLRenderAction::SliceDraw::OBLIQUE);
    EXPECT_EQ(b.plane, SbPlane(SbVec3f(0, 1, 0), 5.0f));
    // This slice never sets its interpolation, so 1 is the default; the NEAREST of the slice
    // before it must not carry over.
    EXPECT_EQ(b.interpolation, 1);
    EXPECT_EQ(b.volumeData, data);

    const SoGLRenderAction::SliceDraw& c = draws[2];
    EXPECT_EQ(c.node, outside);
    // The separator has ended, so the volume, region and material are gone and the two colours
    // below are the defaults.
    EXPECT_EQ(c.volumeData, nullptr);
    EXPECT_EQ(c.roi, nullptr);
    EXPECT_EQ(c.emissive, SbColor(0, 0, 0));
    EXPECT_EQ(c.diffuse, SbColor(0.8f, 0.8f, 0.8f));

    // Each apply starts a new list.
    render.apply(root);
    EXPECT_EQ(render.getSliceDraws().size(), 3u);
    root->unref();
}

TEST_F(SliceDraws, DirectRenderSeesTheStateAsPrepared) {
    SoOrthoSlice* slice = new SoOrthoSlice;
    slice->ref();
    SoGLRenderAction render(SbViewportRegion(100, 100));
    SoState* state = render.getState();
    const SbColor emissive(0.2f, 0.3f, 0.4f);
    // The state is changed directly, without nodes or apply, so the slice must read the emissive
    // colour from the action's state when GLRender is called.
    SoLazyElement::setEmissive(state, &emissive);
    slice->GLRender(&render);
    ASSERT_EQ(render.getSliceDraws().size(), 1u);
    EXPECT_EQ(render.getSliceDraws()[0].emissive, emissive);
    // The base slice pushes and pops nothing of its own.
    EXPECT_EQ(state->getPushCount(), 0);
    EXPECT_EQ(state->getPopCount(), 0);
    render.clearSliceDraws();
    EXPECT_TRUE(render.getSliceDraws().empty());
    slice->unref();
}

} // namespace
