// Damaged and hostile files: whatever the directories, the header or the value range
// claim, a read fails cleanly or delivers something, and never writes outside its box.

#include "vvBrickedSeismicReaderTestVolume.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace readertest;

namespace {

constexpr unsigned char GUARD = 0xA5;
constexpr std::size_t GUARD_BYTES = 4096;

// A destination with guard bands on both sides.
class GuardedBuffer {
public:
    GuardedBuffer(std::size_t bytes, unsigned char fill)
        : m_bytes(bytes), m_data(bytes + 2 * GUARD_BYTES, GUARD) {
        std::memset(m_data.data() + GUARD_BYTES, fill, bytes);
    }
    void* data() { return m_data.data() + GUARD_BYTES; }
    bool guardsIntact() const {
        for (std::size_t i = 0; i < GUARD_BYTES; ++i)
            if (m_data[i] != GUARD || m_data[GUARD_BYTES + m_bytes + i] != GUARD)
                return false;
        return true;
    }
    bool untouched(unsigned char fill) const {
        for (std::size_t i = 0; i < m_bytes; ++i)
            if (m_data[GUARD_BYTES + i] != fill)
                return false;
        return true;
    }

private:
    std::size_t m_bytes;
    std::vector<unsigned char> m_data;
};

void patchFile(const std::string& name, std::uint64_t offset, const void* bytes, std::size_t n) {
    std::fstream f(name, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
}

// A file position as the file stores it: high word first, each word little-endian.
void encodePosition(std::uint64_t value, unsigned char out[8]) {
    const std::uint32_t words[2] = {static_cast<std::uint32_t>(value >> 32),
                                    static_cast<std::uint32_t>(value)};
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b)
            out[w * 4 + b] = static_cast<unsigned char>(words[w] >> (8 * b));
}

struct Layout {
    std::uint64_t brickDirectory, maskDirectory, histogram, fileSize;
};

Layout layoutOf(const std::string& name) {
    vvBrickStore store(nullptr);
    vvBrickedSeismicInfo info;
    Layout l{};
    if (store.open(name.c_str(), &info)) {
        l.brickDirectory = store.header().brickDirectoryPosition.value();
        l.maskDirectory = store.header().traceMaskDirectoryPosition.value();
        l.histogram = store.header().histogramPosition.value();
    }
    l.fileSize = testsupport::readAll(name).size();
    return l;
}

class DamagedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 1 x 2 x 1 bricks of signed 16-bit samples: two levels.
        ASSERT_TRUE(writeFullVolume(name, SAMPLE_INT16, 64, 128, 64));
        layout = layoutOf(name);
        ASSERT_NE(layout.brickDirectory, 0u);
        ASSERT_NE(layout.maskDirectory, 0u);
    }
    // Reads the whole of level 0; true when the destination kept its guards.
    bool readWhole(bool* answer, bool* untouched) {
        vvBrickedSeismicReader reader(nullptr);
        vvBrickedSeismicInfo info;
        reader.open(name.c_str(), &info, true);
        const Box b{{0, 0, 0}, {64, 128, 64}};
        GuardedBuffer dest(b.count() * 2, 0x33);
        *answer = reader.readSubVolumeInt16(b.origin, b.size, dest.data());
        *untouched = dest.untouched(0x33);
        return dest.guardsIntact();
    }

    testsupport::TempDir dir;
    std::string name = dir.file("d.bvx");
    Layout layout;
};

// Entries 1 and 2 of either directory moved far past the end: the file lists bricks, or
// columns, that it cannot deliver, so the read fails. Level 0 is slot 1 of 2 (the coarser level
// comes first): its bricks and columns follow the one of level 1.
TEST_F(DamagedFileTest, EntriesPastTheEndOfTheFileFailTheRead) {
    const struct {
        const char* directory;
        std::uint64_t Layout::*position;
        std::uint64_t far;
    } cases[] = {{"brick", &Layout::brickDirectory, std::uint64_t(1) << 40},
                 {"mask", &Layout::maskDirectory, std::uint64_t(1) << 36}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        name = dir.file(std::string(c.directory) + ".bvx");
        ASSERT_TRUE(writeFullVolume(name, SAMPLE_INT16, 64, 128, 64));
        layout = layoutOf(name);
        unsigned char far[8];
        encodePosition(c.far, far);
        patchFile(name, layout.*c.position + 8 * 1, far, 8);
        patchFile(name, layout.*c.position + 8 * 2, far, 8);
        bool answer = true, untouched = false;
        EXPECT_TRUE(readWhole(&answer, &untouched));
        EXPECT_FALSE(answer);
        EXPECT_TRUE(untouched);
    }
}

TEST_F(DamagedFileTest, BrickEntryReachingPastTheEndFailsTheRead) {
    unsigned char nearEnd[8];
    encodePosition(layout.fileSize - 1000, nearEnd);
    patchFile(name, layout.brickDirectory + 8 * 2, nearEnd, 8);
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, false));
    const Box b{{0, 64, 0}, {64, 64, 64}};
    GuardedBuffer dest(b.count() * 2, 0x33);
    EXPECT_FALSE(reader.readSubVolumeInt16(b.origin, b.size, dest.data()));
    EXPECT_EQ(reader.readStatus(), vvBrickStore::STATUS_READ_FAILED);
    EXPECT_TRUE(dest.untouched(0x33));
    EXPECT_TRUE(dest.guardsIntact());
}

// Column blocks 0..2 of the brick lie inside the file, block 3 runs past its end: the
// fetch stops at the first failed part and the read fails.
TEST_F(DamagedFileTest, PartialBrickStopsAtItsFirstFailedPart) {
    const std::uint32_t part = 2 * PART_SAMPLES;
    const std::uint64_t start = layout.fileSize - 3 * part - 100;
    unsigned char position[8];
    encodePosition(start, position);
    patchFile(name, layout.brickDirectory + 8 * 2, position, 8);
    CountingReader r;
    ASSERT_TRUE(r.open(name, true));
    const Box b{{3, 64, 0}, {1, 64, 64}};
    GuardedBuffer dest(b.count() * 2, 0x33);
    EXPECT_FALSE(r.reader.readSubVolumeInt16(b.origin, b.size, dest.data()));
    EXPECT_TRUE(dest.untouched(0x33));
    const auto parts = r.file.readsOfSize(part);
    EXPECT_GE(parts.size(), 3u);
    for (const auto& p : parts)
        EXPECT_LT(p.position, start + 4 * part);
}

TEST_F(DamagedFileTest, EntriesPointingIntoOtherRecordsStayInsideTheBox) {
    // Both bricks of level 0 start inside the header, the mask tile inside a brick.
    unsigned char header[8], inside[8];
    encodePosition(7, header);
    encodePosition(layout.fileSize / 2 + 3, inside);
    patchFile(name, layout.brickDirectory + 8 * 1, header, 8);
    patchFile(name, layout.brickDirectory + 8 * 2, header, 8);
    patchFile(name, layout.maskDirectory + 8 * 1, inside, 8);
    bool answer = false, untouched = true;
    EXPECT_TRUE(readWhole(&answer, &untouched));
}

TEST_F(DamagedFileTest, TruncatedFileFailsCleanly) {
    for (std::uint64_t keep : {layout.fileSize - 600000, std::uint64_t(300), std::uint64_t(30)}) {
        std::vector<std::uint8_t> bytes = testsupport::readAll(name);
        bytes.resize(keep);
        const std::string cut = dir.file("cut" + std::to_string(keep) + ".bvx");
        testsupport::writeAll(cut, bytes);
        vvBrickedSeismicReader reader(nullptr);
        vvBrickedSeismicInfo info;
        reader.open(cut.c_str(), &info, true);
        const Box b{{0, 0, 0}, {64, 128, 64}};
        GuardedBuffer dest(b.count() * 2, 0x33);
        reader.readSubVolumeInt16(b.origin, b.size, dest.data());
        EXPECT_TRUE(dest.guardsIntact()) << keep;
    }
}

TEST_F(DamagedFileTest, HostileValueRangeGivesAFiniteFill) {
    // NaN and infinity in the histogram's maximum and minimum.
    const std::uint32_t nanBits = 0x7FC00000u, infBits = 0x7F800000u;
    for (const auto& range : {std::pair<std::uint32_t, std::uint32_t>{nanBits, 0},
                              std::pair<std::uint32_t, std::uint32_t>{infBits, 0},
                              std::pair<std::uint32_t, std::uint32_t>{0, infBits | 0x80000000u}}) {
        unsigned char bytes[8];
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<unsigned char>(range.first >> (8 * i));
            bytes[4 + i] = static_cast<unsigned char>(range.second >> (8 * i));
        }
        patchFile(name, layout.histogram, bytes, 8);
        vvBrickedSeismicReader reader(nullptr);
        vvBrickedSeismicInfo info;
        ASSERT_TRUE(reader.open(name.c_str(), &info, true));
        const float fill = reader.m_store.m_fillValue;
        EXPECT_TRUE(fill >= -32768.0f && fill <= 32767.0f) << fill;
        EXPECT_EQ(fill, std::nearbyint(fill));
    }
}

// Random damage to the header, the info header, the directories and the value range. The
// reader may refuse the file or deliver garbage, but it never writes outside the box.
TEST_F(DamagedFileTest, RandomDamageNeverEscapesTheBox) {
    const std::vector<std::uint8_t> pristine = testsupport::readAll(name);
    const std::uint64_t metaEnd = layout.maskDirectory + 8 * 3;
    ASSERT_LT(metaEnd, pristine.size());
    std::mt19937 rng(20240611u);
    const Box boxes[] = {{{0, 0, 0}, {64, 128, 64}},
                         {{3, 0, 0}, {1, 128, 64}},
                         {{0, 70, 0}, {64, 1, 64}},
                         {{60, 60, 60}, {10, 10, 10}}};
    int opened = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> meta(pristine.begin(), pristine.begin() + metaEnd);
        std::vector<std::uint8_t> histogram(pristine.begin() + layout.histogram,
                                            pristine.begin() + layout.histogram + 8);
        const int damage = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < damage; ++i) {
            const std::uint32_t where = rng() % (metaEnd + 8);
            const auto value = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
            if (where < metaEnd)
                meta[where] = value;
            else
                histogram[where - metaEnd] = value;
        }
        patchFile(name, 0, meta.data(), meta.size());
        patchFile(name, layout.histogram, histogram.data(), histogram.size());

        vvBrickedSeismicReader reader(nullptr);
        vvBrickedSeismicInfo info;
        if (reader.open(name.c_str(), &info, round % 2 == 0))
            ++opened;
        for (int level = 0; level < 3; ++level) {
            reader.setLevel(level);
            // The output type takes turns: the widths decide the buffer arithmetic.
            const int formats[3] = {SAMPLE_INT8, SAMPLE_INT16, SAMPLE_FLOAT32};
            const int format = formats[(round + level) % 3];
            for (const Box& b : boxes) {
                GuardedBuffer dest(b.count() * bytesPerSample(format), 0x33);
                reader.readSubVolume(format, b.origin, b.size, dest.data());
                ASSERT_TRUE(dest.guardsIntact()) << "round " << round << " " << b;
            }
            const int origin[2] = {0, 60}, size[2] = {64, 10};
            GuardedBuffer mask(640, 0x33);
            reader.readTraceMask(origin, size, static_cast<unsigned char*>(mask.data()));
            ASSERT_TRUE(mask.guardsIntact()) << "round " << round;
        }
    }
    // The damage is light enough that many files still open and are read.
    EXPECT_GT(opened, 20);
}

// Fails every positioned read that starts at one place, as a disk with a bad sector would.
class BadSectorFile : public vvFile {
public:
    std::uint64_t badPosition = 0;
    bool readAt(std::uint64_t position, std::uint32_t size, void* buffer) override {
        if (badPosition != 0 && position == badPosition)
            return false;
        return vvFile::readAt(position, size, buffer);
    }
};

// The read contract: something the directories hold but the file cannot deliver fails the
// read and leaves READ_FAILED; something they do not hold falls under the one-per-cent rule
// and leaves the status alone.
TEST_F(DamagedFileTest, HeldButUnreadableFailsAbsentDoesNot) {
    struct Case {
        const char* what;
        enum Kind {
            BrickError,
            BrickPastEnd,
            MaskError,
            MaskPastEnd,
            MaskDirectoryError,
            BrickAbsent,
            MaskAbsent
        } kind;
        bool maskRead; // readTraceMask rather than a sample read
        bool answer;
        int status;
        // The report: bricks, delivered, absent, failed; tiles, delivered, absent, failed.
        std::uint64_t report[8];
    };
    const int FAILED = vvBrickStore::STATUS_READ_FAILED, OK = vvBrickStore::STATUS_OK;
    const Case cases[] = {
        {"brick read error", Case::BrickError, false, false, FAILED, {2, 1, 0, 1, 2, 2, 0, 0}},
        {"brick past the end (short read)",
         Case::BrickPastEnd,
         false,
         false,
         FAILED,
         {2, 1, 0, 1, 2, 2, 0, 0}},
        {"mask tile read error", Case::MaskError, false, false, FAILED, {2, 1, 0, 0, 2, 1, 0, 1}},
        {"mask tile past the end",
         Case::MaskPastEnd,
         false,
         false,
         FAILED,
         {2, 1, 0, 0, 2, 1, 0, 1}},
        {"mask tile read error, mask read",
         Case::MaskError,
         true,
         false,
         FAILED,
         {0, 0, 0, 0, 2, 1, 0, 1}},
        // The open survives it, but every tile may be there: reads that need one fail.
        {"mask directory read error at open",
         Case::MaskDirectoryError,
         false,
         false,
         FAILED,
         {2, 0, 0, 0, 1, 0, 0, 1}},
        {"mask directory read error, mask read",
         Case::MaskDirectoryError,
         true,
         false,
         FAILED,
         {0, 0, 0, 0, 1, 0, 0, 1}},
        {"absent brick, the other delivered",
         Case::BrickAbsent,
         false,
         true,
         OK,
         {2, 1, 1, 0, 2, 2, 0, 0}},
        {"absent mask tile, the other column delivered",
         Case::MaskAbsent,
         false,
         true,
         OK,
         {2, 1, 1, 0, 2, 1, 1, 0}},
        {"absent mask tile, mask read", Case::MaskAbsent, true, true, OK, {0, 0, 0, 0, 2, 1, 1, 0}},
    };
    const std::vector<std::uint8_t> clean = testsupport::readAll(name);
    // Level 0 is slot 1: brick directory entry 2 and mask directory entry 2 are column
    // (0, 1) of level 0, the second of its two columns.
    auto entryAt = [&](std::uint64_t at) {
        std::uint64_t hi = 0, lo = 0;
        for (int b = 3; b >= 0; --b) {
            hi = hi << 8 | clean[at + b];
            lo = lo << 8 | clean[at + 4 + b];
        }
        return hi << 32 | lo;
    };
    const std::uint64_t brickEntry = layout.brickDirectory + 8 * 2;
    const std::uint64_t maskEntry = layout.maskDirectory + 8 * 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeAll(name, clean);
        BadSectorFile file;
        unsigned char entry[8];
        switch (c.kind) {
        case Case::BrickError:
            file.badPosition = entryAt(brickEntry);
            break;
        case Case::MaskError:
            file.badPosition = entryAt(maskEntry);
            break;
        case Case::MaskDirectoryError:
            file.badPosition = layout.maskDirectory;
            break;
        case Case::BrickPastEnd:
        case Case::MaskPastEnd:
            encodePosition(layout.fileSize - 100, entry);
            patchFile(name, c.kind == Case::BrickPastEnd ? brickEntry : maskEntry, entry, 8);
            break;
        case Case::BrickAbsent:
        case Case::MaskAbsent:
            encodePosition(0, entry);
            patchFile(name, c.kind == Case::BrickAbsent ? brickEntry : maskEntry, entry, 8);
            break;
        }
        vvBrickedSeismicReader reader(&file);
        vvBrickedSeismicInfo info;
        ASSERT_TRUE(reader.open(name.c_str(), &info, true));
        bool answer;
        if (c.maskRead) {
            const int origin[2] = {0, 0}, size[2] = {64, 128};
            std::vector<unsigned char> mask(64 * 128);
            answer = reader.readTraceMask(origin, size, mask.data());
        } else {
            const Box b{{0, 0, 0}, {64, 128, 64}};
            std::vector<std::int16_t> dest(b.count(), 0x7777);
            reader.setAbsentReadsAsZero(true);
            answer = reader.readSubVolumeInt16(b.origin, b.size, dest.data());
            // Asked to, the reader zeroes exactly the absent column (0, 1): y from 64 on.
            if (c.kind == Case::BrickAbsent || c.kind == Case::MaskAbsent) {
                for (int x = 0; x < 64; ++x)
                    for (int y = 0; y < 128; ++y)
                        for (int z = 0; z < 64; z += 21)
                            ASSERT_EQ(dest[(std::size_t(x) * 128 + y) * 64 + z] == 0, y >= 64)
                                << x << " " << y << " " << z;
            }
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(reader.readStatus(), c.status);
        const vvReadReport& r = reader.report();
        const std::uint64_t seen[8] = {r.bricks, r.bricksDelivered, r.bricksAbsent, r.bricksFailed,
                                       r.tiles,  r.tilesDelivered,  r.tilesAbsent,  r.tilesFailed};
        EXPECT_EQ(std::vector<std::uint64_t>(seen, seen + 8),
                  std::vector<std::uint64_t>(c.report, c.report + 8));
        EXPECT_EQ(r.failed(), c.status == FAILED);
        if (!c.maskRead) {
            EXPECT_EQ(r.deliveredEnough(), c.answer);
        }
    }
}

// The status outlives later good reads and a reopen, for callers that look only afterwards.
TEST_F(DamagedFileTest, ReadStatusStaysUntilCleared) {
    BadSectorFile file;
    vvBrickedSeismicReader reader(&file);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, true));
    vvBrickStore store(nullptr);
    ASSERT_TRUE(store.open(name.c_str(), &info));
    const std::int64_t second = store.brickIndex(0, 1, 0, 1);
    file.badPosition = store.brickEntry(second).value();
    std::vector<std::int16_t> dest(64 * 64 * 64);
    const Box first{{0, 0, 0}, {64, 64, 64}}, bad{{0, 64, 0}, {64, 64, 64}};
    EXPECT_EQ(reader.readStatus(), vvBrickStore::STATUS_OK);
    EXPECT_FALSE(reader.readSubVolumeInt16(bad.origin, bad.size, dest.data()));
    EXPECT_TRUE(reader.readSubVolumeInt16(first.origin, first.size, dest.data()));
    EXPECT_EQ(reader.readStatus(), vvBrickStore::STATUS_READ_FAILED);
    reader.close();
    ASSERT_TRUE(reader.open(name.c_str(), &info, true));
    EXPECT_EQ(reader.readStatus(), vvBrickStore::STATUS_READ_FAILED);
    reader.clearReadStatus();
    EXPECT_EQ(reader.readStatus(), vvBrickStore::STATUS_OK);
    EXPECT_TRUE(reader.readSubVolumeInt16(first.origin, first.size, dest.data()));
    EXPECT_EQ(reader.readStatus(), vvBrickStore::STATUS_OK);
}

} // namespace
