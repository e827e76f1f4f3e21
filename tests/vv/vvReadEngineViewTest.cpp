// Reads through the view of the store's own file (copied or converted straight into the
// destination, thin slices taking only the traces they need) against the positional reads of
// a file object of the caller's, which the store never bypasses; and a file shortened under
// an open reader.

#include "vvBrickedSeismicReaderTestVolume.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace readertest;

namespace {

constexpr unsigned char UNTOUCHED = 0x77;

// 2 x 2 x 2 bricks with every case of the engine: a live column, one with a few dead
// traces, an all-dead one, and one holding a constant brick and an absent one.
bool writeMixedVolume(const std::string& name, int format) {
    BrickFileWriter w(name, format, 128, 128, 128);
    bool ok = w.created();
    ok = ok && w.liveMask(0, 0) && patternBrick(w, 0, 0, 0) && patternBrick(w, 0, 0, 1);
    ok = ok && w.mask(1, 0, 0, [](int u, int v) { return (u * 5 + v) % 11 == 0 ? 0 : 1; });
    ok = ok && patternBrick(w, 1, 0, 0) && patternBrick(w, 1, 0, 1);
    ok = ok && w.mask(0, 1, 0, [](int, int) { return 0; });
    ok = ok && patternBrick(w, 0, 1, 0) && patternBrick(w, 0, 1, 1);
    ok = ok && w.liveMask(1, 1) && w.constant(1, 1, 0); // brick (1, 1, 1) absent
    return ok && w.histogram(-1.5f, 2.0f);
}

struct Read {
    bool answer;
    std::vector<unsigned char> bytes;
};

Read readBox(vvBrickedSeismicReader& reader, int format, const Box& b) {
    Read r;
    r.bytes.assign(b.count() * bytesPerSample(format), UNTOUCHED);
    r.answer = reader.readSubVolume(format, b.origin, b.size, r.bytes.data());
    return r;
}

TEST(ReadEngineViewTest, ViewedReadsEqualPositionalReadsBitForBit) {
    testsupport::TempDir dir;
    const Box boxes[] = {
        {{0, 0, 0}, {128, 128, 128}}, // every brick whole
        {{64, 0, 64}, {64, 64, 64}},  // one brick, mixed mask
        {{30, 50, 20}, {70, 60, 90}}, // parts of every brick
        {{70, 0, 0}, {1, 128, 128}},  // an inline
        {{0, 77, 0}, {128, 1, 128}},  // a crossline
        {{0, 0, 99}, {128, 128, 1}},  // a time slice
        {{9, 66, 3}, {1, 1, 120}},    // one trace
        {{100, 3, 5}, {1, 1, 1}},     // one sample
        {{60, 60, 60}, {8, 8, 8}},    // a little cube across the middle
    };
    const int formats[] = {SAMPLE_INT8, SAMPLE_UINT8, SAMPLE_INT16, SAMPLE_UINT16, SAMPLE_FLOAT32};
    for (int fileFormat : {SAMPLE_INT8, SAMPLE_INT16, SAMPLE_UINT16, SAMPLE_FLOAT32}) {
        const std::string name = dir.file("mixed" + std::to_string(fileFormat) + ".bvx");
        ASSERT_TRUE(writeMixedVolume(name, fileFormat));
        for (bool traceOrder : {true, false}) {
            CountingReader positional;
            ASSERT_TRUE(positional.open(name, traceOrder));
            vvBrickedSeismicReader viewed(nullptr);
            vvBrickedSeismicInfo info;
            ASSERT_TRUE(viewed.open(name.c_str(), &info, traceOrder));
            ASSERT_NE(viewed.m_store.brickView(0, 0, 0, 0), nullptr) << "no view";
            EXPECT_EQ(viewed.m_store.brickView(1, 1, 0, 0), nullptr); // constant
            EXPECT_EQ(viewed.m_store.brickView(1, 1, 1, 0), nullptr); // absent
            EXPECT_EQ(positional.reader.m_store.brickView(0, 0, 0, 0), nullptr);
            for (int outFormat : formats) {
                for (const Box& b : boxes) {
                    SCOPED_TRACE(::testing::Message()
                                 << "file " << fileFormat << " as " << outFormat << " trace order "
                                 << traceOrder << " " << b);
                    const Read want = readBox(positional.reader, outFormat, b);
                    const Read got = readBox(viewed, outFormat, b);
                    EXPECT_TRUE(want.answer);
                    EXPECT_EQ(got.answer, want.answer);
                    ASSERT_TRUE(got.bytes == want.bytes);
                }
            }
        }
    }
}

// Another process shortens the file under an open reader. Windows refuses while the view
// exists; elsewhere the bricks past the new end fail (their part of the destination stays
// as it was) while those before it are delivered, and the process lives on.
// The read stops at the first brick past the new end and answers false; what it delivered
// before is whole, nothing is half a brick.
TEST(ReadEngineViewTest, FileShortenedUnderAnOpenReaderFailsTheReadAtTheBricksPastItsEnd) {
    testsupport::TempDir dir;
    const std::string name = dir.file("cut.bvx");
    ASSERT_TRUE(writeFullVolume(name, SAMPLE_INT16, 128, 128, 128));
    const std::uintmax_t fullSize = std::filesystem::file_size(name);
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, true));
    ASSERT_TRUE(reader.m_store.file()->hasView());

    std::error_code ec;
    std::filesystem::resize_file(name, fullSize / 2, ec);
    const Box whole{{0, 0, 0}, {128, 128, 128}};
    const Read got = readBox(reader, SAMPLE_INT16, whole);
    int delivered = 0, failed = 0;
    for (int bx = 0; bx < 2; ++bx)
        for (int by = 0; by < 2; ++by)
            for (int bz = 0; bz < 2; ++bz) {
                bool all = true, none = true;
                for (int u = 0; u < 64; u += 9)
                    for (int v = 0; v < 64; v += 7)
                        for (int w = 0; w < 64; w += 5) {
                            const int x = bx * 64 + u, y = by * 64 + v, z = bz * 64 + w;
                            std::int16_t s;
                            std::memcpy(&s, &got.bytes[2 * (std::size_t(x * 128 + y) * 128 + z)],
                                        2);
                            all = all && s == patternSample(SAMPLE_INT16, 0, x, y, z);
                            none = none && s == std::int16_t(0x7777);
                        }
                EXPECT_TRUE(all || none) << bx << by << bz << ": a brick half delivered";
                delivered += all;
                failed += none;
            }
#if defined(_WIN32)
    EXPECT_TRUE(ec) << "a mapped file was shortened";
    EXPECT_TRUE(got.answer);
    EXPECT_EQ(delivered, 8);
#else
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_FALSE(got.answer);
    EXPECT_EQ(reader.readStatus(), vvBrickStore::STATUS_READ_FAILED);
    EXPECT_GT(delivered, 0);
    EXPECT_GT(failed, 0);
    EXPECT_EQ(delivered + failed, 8);
#endif
}

} // namespace
