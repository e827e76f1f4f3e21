#include "OivVolumeNodes/vv/vvBrickedFileWriter.h"
#include "BrickFileWriter.h"
#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

vvBrickedSeismicInfo infoOf(int n0, int n1, int n2, int format, double lo, double hi) {
    vvBrickedSeismicInfo info = testsupport::makeInfo(n0, n1, n2, format);
    info.m_minValue = lo;
    info.m_maxValue = hi;
    return info;
}

// A whole grid, trace (x, y) at (x * n1 + y) * n2, and one live byte per trace.
template <class T> struct Grid {
    int dims[3];
    std::vector<T> samples;
    std::vector<std::uint8_t> live;
};

// Feeds `grid` in slabs along `axis`, rearranging each slab into the writer's line order.
template <class T>
bool writeGrid(const std::string& name, const Grid<T>& g, const vvBrickedSeismicInfo& info,
               vvBrickedFileWriter::SlabAxis axis, int threads, vvBrickedFileWriter* writer) {
    vvBrickedFileWriter::Options options;
    options.slabAxis = axis;
    options.threads = threads;
    if (!writer->create(name.c_str(), info, options))
        return false;
    const int a = axis == vvBrickedFileWriter::SLAB_INLINES ? 0 : 1;
    const int other = g.dims[1 - a];
    for (int s = 0; s < writer->slabCount(); ++s) {
        const int lines = writer->slabLines(s);
        std::vector<T> slab(static_cast<std::size_t>(lines) * other * g.dims[2]);
        std::vector<std::uint8_t> live(static_cast<std::size_t>(lines) * other);
        for (int l = 0; l < lines; ++l) {
            for (int p = 0; p < other; ++p) {
                const int x = a == 0 ? s * 64 + l : p;
                const int y = a == 0 ? p : s * 64 + l;
                const std::size_t from = static_cast<std::size_t>(x) * g.dims[1] + y;
                const std::size_t to = static_cast<std::size_t>(l) * other + p;
                live[to] = g.live[from];
                std::memcpy(&slab[to * g.dims[2]], &g.samples[from * g.dims[2]],
                            sizeof(T) * g.dims[2]);
            }
        }
        if (!writer->writeSlab(slab.data(), live.data()))
            return false;
    }
    return writer->finish();
}

// Every brick payload of every level and every mask tile, as read back through the store;
// constant bricks show as an empty entry.
std::vector<std::vector<std::uint8_t>> contentsOf(const std::string& name) {
    vvBrickStore store;
    vvBrickedSeismicInfo info;
    std::vector<std::vector<std::uint8_t>> out;
    if (!store.open(name.c_str(), &info))
        return out;
    const std::size_t brickBytes =
        static_cast<std::size_t>(store.bytesPerSample()) * vvBrickStore::BRICK_SAMPLES;
    for (int k = 0; k < store.levelGeometry().levelCount(); ++k) {
        const int nx = store.levelBricks(k, 0), ny = store.levelBricks(k, 1),
                  nz = store.levelBricks(k, 2);
        for (int bx = 0; bx < nx; ++bx) {
            for (int by = 0; by < ny; ++by) {
                std::vector<std::uint8_t> tile(vvBrickStore::MASK_TILE_BYTES);
                EXPECT_TRUE(store.readTraceMaskTile(bx, by, k, tile.data()));
                out.push_back(tile);
                for (int bz = 0; bz < nz; ++bz) {
                    const std::int64_t index =
                        store.brickIndex(bx, by, bz, store.levelGeometry().slotOfLevel(k));
                    if (store.brickEntry(index).value() == 1) {
                        out.emplace_back();
                        continue;
                    }
                    std::vector<std::uint8_t> brick(brickBytes);
                    EXPECT_TRUE(store.readBrick(bx, by, bz, k, brick.data()));
                    out.push_back(brick);
                }
            }
        }
    }
    return out;
}

int traceInBrick(int u, int v) {
    return (u / 8) * 512 + (v / 8) * 64 + (u % 8) * 8 + (v % 8);
}

TEST(BrickedFileWriter, TwoSlabsOfInt16WithHandKnownLevelsMasksAndHistogram) {
    // 66 inlines: a full slab and a slab of two. Inline x holds code x + 10 * y + z at
    // crossline y; crossline 1 of inline 65 is dead.
    Grid<std::int16_t> g{{66, 2, 3}, {}, {}};
    g.samples.resize(66 * 2 * 3);
    g.live.assign(66 * 2, 1);
    for (int x = 0; x < 66; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 3; ++z)
                g.samples[(x * 2 + y) * 3 + z] = static_cast<std::int16_t>(x + 10 * y + z);
    g.live[65 * 2 + 1] = 0;
    testsupport::TempDir dir;
    const std::string name = dir.file("w.bvx");
    vvBrickedFileWriter writer;
    // Range [-32768, 32767]: each code is its own physical value, and 0 is the fill code.
    const vvBrickedSeismicInfo info = infoOf(66, 2, 3, SAMPLE_INT16, -32768.0, 32767.0);
    ASSERT_TRUE(writeGrid(name, g, info, vvBrickedFileWriter::SLAB_INLINES, 1, &writer))
        << writer.error();
    EXPECT_EQ(writer.slabCount(), 2);
    EXPECT_EQ(writer.levelCount(), 2);
    EXPECT_EQ(writer.liveTraceCount(), 131u);
    EXPECT_EQ(writer.fillCode(), 0.0);

    vvBrickStore store;
    vvBrickedSeismicInfo read;
    ASSERT_TRUE(store.open(name.c_str(), &read));
    std::vector<std::int16_t> brick(vvBrickStore::BRICK_SAMPLES);
    ASSERT_TRUE(store.readBrick(1, 0, 0, 0, brick.data()));
    auto at = [&](int u, int v, int w) { return brick[traceInBrick(u, v) * 64 + w]; };
    EXPECT_EQ(at(0, 0, 0), 64);
    EXPECT_EQ(at(1, 0, 2), 67);
    EXPECT_EQ(at(1, 1, 0), 0) << "dead trace holds the fill code";
    EXPECT_EQ(at(0, 1, 3), 0) << "padding holds the fill code";
    // Level 1, sample (32, 0, 0): inlines 64, 65 at crosslines 0, 1 with one of them dead,
    // samples 0 and 1: (64 + 65 + 74 + 65 + 66 + 75) / 6 = 68.17 -> 68.
    ASSERT_TRUE(store.readBrick(0, 0, 0, 1, brick.data()));
    EXPECT_EQ(at(32, 0, 0), 68);
    // (0, 0, 1): inlines 0, 1, crosslines 0, 1, sample 2 only: (2 + 12 + 3 + 13) / 4 = 7.5 -> 8.
    EXPECT_EQ(at(0, 0, 1), 8);
    std::vector<std::uint8_t> tile(vvBrickStore::MASK_TILE_BYTES);
    ASSERT_TRUE(store.readTraceMaskTile(1, 0, 0, tile.data()));
    EXPECT_EQ(tile[traceInBrick(1, 0)], 1);
    EXPECT_EQ(tile[traceInBrick(1, 1)], 0);
    EXPECT_EQ(tile[traceInBrick(2, 0)], 0);
    float mx = 0, mn = 0;
    unsigned int bins[256];
    ASSERT_TRUE(store.getHistogram(&mx, &mn, bins));
    EXPECT_EQ(mn, -32768.0f);
    EXPECT_EQ(mx, 32767.0f);
    // Every code lies in 0..76: bin (code + 32768) / 256 = 128.
    EXPECT_EQ(bins[128], 131u * 3u);
}

TEST(BrickedFileWriter, OnlyBricksOfTheFillCodeAreConstant) {
    // 70 x 70 x 70 int8 over [-1, 1]: fill code 0 (physical zero). Everything dead except
    // inline 0, whose samples are 1: bricks of the first brick column hold live codes, the
    // rest only fill and padding.
    Grid<std::int8_t> g{{70, 70, 70}, {}, {}};
    g.samples.assign(70 * 70 * 70, 0);
    g.live.assign(70 * 70, 0);
    for (int y = 0; y < 70; ++y) {
        g.live[y] = 1;
        for (int z = 0; z < 70; ++z)
            g.samples[static_cast<std::size_t>(y) * 70 + z] = 1;
    }
    testsupport::TempDir dir;
    vvBrickedFileWriter writer;
    const vvBrickedSeismicInfo info = infoOf(70, 70, 70, SAMPLE_INT8, -1.0, 1.0);
    ASSERT_TRUE(
        writeGrid(dir.file("c.bvx"), g, info, vvBrickedFileWriter::SLAB_INLINES, 3, &writer))
        << writer.error();
    EXPECT_EQ(writer.fillCode(), 0.0);
    // Level 0: 8 bricks, 4 of which hold inline 0; level 1: 1 brick, live.
    EXPECT_EQ(writer.brickCount(), 9u);
    EXPECT_EQ(writer.constantBrickCount(), 4u);
}

// Float samples whose sum in double depends on the order of addition: the file must not
// depend on whether it was fed by inlines or by crosslines, nor on the thread count.
TEST(BrickedFileWriter, CrosslineSlabsAndThreadsMakeTheSameFile) {
    Grid<float> g{{130, 97, 70}, {}, {}};
    g.samples.resize(static_cast<std::size_t>(130) * 97 * 70);
    g.live.resize(130 * 97);
    std::uint32_t state = 12345;
    for (float& v : g.samples) {
        state = state * 1664525u + 1013904223u;
        v = std::ldexp(static_cast<float>(state >> 8), static_cast<int>(state % 90) - 60);
    }
    for (std::size_t t = 0; t < g.live.size(); ++t)
        g.live[t] = t % 7 != 3;
    testsupport::TempDir dir;
    const vvBrickedSeismicInfo info = infoOf(130, 97, 70, SAMPLE_FLOAT32, -1.0, 1.0);
    vvBrickedFileWriter a, b;
    ASSERT_TRUE(writeGrid(dir.file("a.bvx"), g, info, vvBrickedFileWriter::SLAB_INLINES, 1, &a));
    ASSERT_TRUE(writeGrid(dir.file("b.bvx"), g, info, vvBrickedFileWriter::SLAB_CROSSLINES, 4, &b));
    const auto ca = contentsOf(dir.file("a.bvx"));
    const auto cb = contentsOf(dir.file("b.bvx"));
    ASSERT_FALSE(ca.empty());
    EXPECT_TRUE(ca == cb);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(a.histogram()[i], b.histogram()[i]);

    // And the streamed level 1 is the whole-grid rule.
    int next[3] = {65, 49, 35};
    std::vector<float> level1(static_cast<std::size_t>(65) * 49 * 35);
    std::vector<std::uint8_t> mask1(65 * 49);
    vvBrickedFileWriter::reduce(g.samples.data(), g.live.data(), g.dims, 0.0f, level1.data(),
                                mask1.data());
    vvBrickStore store;
    vvBrickedSeismicInfo read;
    ASSERT_TRUE(store.open(dir.file("b.bvx").c_str(), &read));
    std::vector<float> brick(vvBrickStore::BRICK_SAMPLES);
    ASSERT_TRUE(store.readBrick(1, 0, 0, 1, brick.data()));
    for (int u = 0; u < 1; ++u)
        for (int v = 0; v < 49; ++v)
            for (int w = 0; w < 35; ++w) {
                const float expected = level1[((64 + u) * next[1] + v) * next[2] + w];
                ASSERT_EQ(brick[traceInBrick(u, v) * 64 + w], expected) << v << " " << w;
            }
}

TEST(BrickedFileWriter, RefusesWhatItCannotWrite) {
    testsupport::TempDir dir;
    vvBrickedFileWriter writer;
    const std::string name = dir.file("r.bvx");
    struct Case {
        vvBrickedSeismicInfo info;
        const char* why;
    };
    const Case cases[] = {
        {infoOf(4, 4, 4, SAMPLE_INT16, 1.0, 1.0), "empty range"},
        {infoOf(4, 4, 4, SAMPLE_INT16, 1.0, NAN), "NaN range"},
        {infoOf(4, 0, 4, SAMPLE_INT8, -1.0, 1.0), "zero size"},
        {infoOf(4, 4, 4, 5, -1.0, 1.0), "format 5"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(writer.create(name.c_str(), c.info, {})) << c.why;
        EXPECT_STRNE(writer.error(), "") << c.why;
    }
    // A file short of a slab is not finished.
    ASSERT_TRUE(writer.create(name.c_str(), infoOf(65, 1, 1, SAMPLE_FLOAT32, 0.0, 0.0), {}));
    std::vector<float> slab(64, 1.0f);
    std::vector<std::uint8_t> live(64, 1);
    ASSERT_TRUE(writer.writeSlab(slab.data(), live.data()));
    EXPECT_FALSE(writer.finish());
    EXPECT_NE(std::string(writer.error()).find("incomplete"), std::string::npos);
    // And a file fed one slab too many refuses it.
    ASSERT_TRUE(writer.create(name.c_str(), infoOf(64, 1, 1, SAMPLE_FLOAT32, 0.0, 0.0), {}));
    ASSERT_TRUE(writer.writeSlab(slab.data(), live.data()));
    EXPECT_FALSE(writer.writeSlab(slab.data(), live.data()));
    EXPECT_TRUE(writer.finish());
}

TEST(BrickedFileWriter, ValuesAreEncodedAsTheLibraryEncodes) {
    // int8 over [-1, 1]: 1.0 -> 127, -1.0 -> -128, 5.0 saturates at 127, -0.0039 -> rounds
    // to the code of physical zero's neighbourhood.
    testsupport::TempDir dir;
    const std::string name = dir.file("v.bvx");
    vvBrickedFileWriter writer;
    ASSERT_TRUE(writer.create(name.c_str(), infoOf(1, 1, 4, SAMPLE_INT8, -1.0, 1.0), {}));
    const float values[4] = {1.0f, -1.0f, 5.0f, NAN};
    const unsigned char live[1] = {1};
    ASSERT_TRUE(writer.writeSlabValues(values, live));
    ASSERT_TRUE(writer.finish());
    vvBrickStore store;
    vvBrickedSeismicInfo read;
    ASSERT_TRUE(store.open(name.c_str(), &read));
    std::vector<std::int8_t> brick(vvBrickStore::BRICK_SAMPLES);
    ASSERT_TRUE(store.readBrick(0, 0, 0, 0, brick.data()));
    EXPECT_EQ(brick[0], 127);
    EXPECT_EQ(brick[1], -128);
    EXPECT_EQ(brick[2], 127);
    EXPECT_EQ(brick[3], -128);
    EXPECT_EQ(brick[4], 0) << "padding holds the fill code";
}

} // namespace
