/*
 * Pins down the byte layout of the position, file header, info header and histogram records. Each
 * test fills a record, encodes it into a byte buffer and compares the result with literal bytes,
 * or with words that le32 and le64 pick out at fixed offsets. Decoding is then tested from such
 * bytes, so a change that alters both directions alike still fails against the literals. The
 * helpers build their words by shifting, which keeps the expectations independent of the byte
 * order of the host.
 */
#include "OivVolumeNodes/vv/vvFileHeader.h"
#include "OivVolumeNodes/vv/vvFilePosition.h"
#include "OivVolumeNodes/vv/vvHistogramRecord.h"
#include "OivVolumeNodes/vv/vvInfoHeader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The buffer has exactly SIZE bytes, so comparing it with an eight-byte literal checks the
// record's size as well as its content.
Bytes encoded(const vvFilePosition& p) {
    Bytes out(vvFilePosition::SIZE);
    p.encode(out.data());
    return out;
}

// Copies the representation without converting the value, so 1.0f gives 0x3F800000. Comparing bits
// also tells -0.0f from 0.0f, which == does not.
std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The byte at the lowest offset is the least significant: 28 00 00 00 in hex gives 40. Each byte
// is widened to unsigned before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit in an int. The caller must keep at + 3 inside the buffer, since operator[] does not check.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Takes the low word first, which suits the doubles but not an encoded vvFilePosition, whose high
// word comes first. The position 2^32 + 40 read this way would give 40 * 2^32 + 1.
std::uint64_t le64(const Bytes& b, std::size_t at) {
    return le32(b, at) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}

std::uint64_t doubleBits(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// --- positions ---------------------------------------------------------------------------

struct PositionBytesCase {
    std::uint64_t value;
    Bytes bytes;
};

TEST(vvFilePositionTest, EncodesHighWordFirstEachWordLittleEndian) {
    // 0x0102030405060708 shows the mixed order best: the high word 0x01020304 becomes 04 03 02 01,
    // then the low word 0x05060708 becomes 08 07 06 05. A plain little-endian 64-bit value would
    // start with 08.
    const PositionBytesCase cases[] = {
        {(std::uint64_t(1) << 32) + 40, {0x01, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00}},
        {0, Bytes(8, 0)},
        {1, {0, 0, 0, 0, 0x01, 0, 0, 0}},
        {0x0102030405060708ull, {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}},
        {0xFFFFFFFFull, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {~std::uint64_t(0), Bytes(8, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const vvFilePosition p = vvFilePosition::fromValue(c.value);
        EXPECT_EQ(p.m_high, static_cast<std::uint32_t>(c.value >> 32));
        EXPECT_EQ(p.m_low, static_cast<std::uint32_t>(c.value));
        EXPECT_EQ(encoded(p), c.bytes);
        // Starts with both words nonzero, so a decode that left either one alone would fail, even
        // for the value 0.
        vvFilePosition back(0xDEAD, 0xBEEF);
        back.decode(c.bytes.data());
        EXPECT_EQ(back.value(), c.value);
    }
}

TEST(vvFilePositionTest, OnlyHighZeroLowOneIsTheConstantMarker) {
    struct Case {
        std::uint32_t high, low;
        bool marker, zero;
    };
    // The near misses change one word at a time: 1:1 has the marker's low word and 1:0 has a zero
    // low word, yet neither may count as marker or zero. Both words have to be tested.
    const Case cases[] = {
        {0, 1, true, false},  {0, 0, false, true},  {1, 1, false, false},
        {0, 2, false, false}, {1, 0, false, false}, {0xFFFFFFFF, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.high << ":" << c.low);
        const vvFilePosition p(c.high, c.low);
        EXPECT_EQ(p.isConstantMarker(), c.marker);
        EXPECT_EQ(p.isZero(), c.zero);
    }
    EXPECT_TRUE(vvFilePosition::constantMarker().isConstantMarker());
    EXPECT_TRUE(vvFilePosition().isZero());
}

TEST(vvFilePositionTest, AddCarriesFromLowIntoHighWord) {
    struct Case {
        std::uint32_t high, low, n;
        std::uint32_t expectHigh, expectLow;
    };
    // The sum of two 32-bit words is below 2^33, so at most one is carried. For example,
    // 0xFFFFFFF0 + 0x40000 = 0x10003FFF0, which leaves low 0x3FFF0 and adds 1 to high.
    const Case cases[] = {
        {0, 40, 146, 0, 186},
        {0, 0xFFFFFFF0u, 0x10, 1, 0},                  // lands exactly on 2^32
        {0, 0xFFFFFFF0u, 0x40000, 1, 0x3FFF0},         // a brick across the boundary
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0xFFFFFFFEu}, // largest 32-bit step
        {7, 0x80000000u, 0x80000000u, 8, 0},
        {3, 5, 0, 3, 5},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 0}, // the 64-bit value wraps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.high << ":" << c.low << " + " << c.n);
        vvFilePosition p(c.high, c.low);
        const std::uint64_t before = p.value();
        p.add(c.n);
        EXPECT_EQ(p.m_high, c.expectHigh);
        EXPECT_EQ(p.m_low, c.expectLow);
        EXPECT_EQ(p.value(), before + c.n); // modulo 2^64, as the words are
    }
}

// --- file header -------------------------------------------------------------------------

TEST(vvFileHeaderTest, NewHeaderIsMagicAndZeros) {
    const vvFileHeader h;
    // The nonzero fill exposes any byte that encode skips; zero fields must really be written.
    Bytes out(vvFileHeader::SIZE, 0xCC);
    h.encode(out.data());
    Bytes expected(40, 0);
    expected[0] = 'V';
    expected[1] = 'B';
    expected[2] = 'S';
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(h.hasValidMagic());
    EXPECT_EQ(h.version, 0u);
}

TEST(vvFileHeaderTest, EncodesEveryFieldAtItsOffset) {
    vvFileHeader h;
    h.version = 1;
    h.infoHeaderPosition = vvFilePosition::fromValue(40);
    h.traceMaskDirectoryPosition = vvFilePosition::fromValue((std::uint64_t(1) << 32) + 0x10);
    h.brickDirectoryPosition = vvFilePosition::fromValue(186);
    h.histogramPosition = vvFilePosition::fromValue(0x0102030405060708ull);
    const Bytes expected = {
        'V',  'B',  'S',  0,    0x01, 0,    0,    0,    // magic, version
        0,    0,    0,    0,    0x28, 0,    0,    0,    // info header at 40
        0x01, 0,    0,    0,    0x10, 0,    0,    0,    // masks at 2^32 + 16
        0,    0,    0,    0,    0xBA, 0,    0,    0,    // bricks at 186
        0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, // histogram
    };
    Bytes out(vvFileHeader::SIZE);
    h.encode(out.data());
    EXPECT_EQ(out, expected);

    vvFileHeader back;
    back.version = 99;
    // Decodes the literal bytes rather than the output of encode, so an error shared by both
    // cannot cancel out. The version is set to 99 beforehand to show that it is overwritten.
    back.decode(expected.data());
    EXPECT_EQ(back.version, 1u);
    EXPECT_EQ(back.infoHeaderPosition.value(), 40u);
    EXPECT_EQ(back.traceMaskDirectoryPosition.value(), (std::uint64_t(1) << 32) + 0x10);
    EXPECT_EQ(back.brickDirectoryPosition.value(), 186u);
    EXPECT_EQ(back.histogramPosition.value(), 0x0102030405060708ull);
    EXPECT_TRUE(back.hasValidMagic());
}

TEST(vvFileHeaderTest, MagicMustBeVbsAndZeroByte) {
    const Bytes good = {'V', 'B', 'S', 0};
    for (std::size_t i = 0; i < 4; ++i) {
        Bytes bad = good;
        bad[i] ^= 0x20; // "vBS", "VbS", "VBs", "VBS "
        Bytes record(vvFileHeader::SIZE, 0);
        std::memcpy(record.data(), bad.data(), 4);
        vvFileHeader h;
        // A new header already has a valid magic, so the check below fails unless decode takes all
        // four bytes from the record.
        h.decode(record.data());
        EXPECT_FALSE(h.hasValidMagic()) << "byte " << i;
    }
}

// --- info header -------------------------------------------------------------------------

TEST(vvInfoHeaderTest, NewHeaderBytes) {
    const vvInfoHeader h;
    Bytes out(vvInfoHeader::SIZE, 0xCC);
    h.encode(out.data());
    Bytes expected(vvInfoHeader::SIZE, 0);
    expected[24] = 1; // increments 1, 1, 4
    expected[28] = 1;
    expected[32] = 4;
    for (std::size_t at : {36u, 40u, 44u}) { // reserved 1.0f = 0x3F800000
        expected[at + 2] = 0x80;
        expected[at + 3] = 0x3F;
    }
    expected[144] = 7;
    EXPECT_EQ(out, expected);
}

// Every array element gets its own value, so swapped elements or arrays show up. The fractions are
// multiples of 0.25 and therefore exact in binary, which allows comparison by bits.
vvInfoHeader distinctInfoHeader() {
    vvInfoHeader h;
    for (int a = 0; a < 3; ++a) {
        h.size[a] = 1000 + a;
        h.start[a] = -2000 - a;
        h.increment[a] = 30 + a;
        h.reserved[a] = 0.25f * static_cast<float>(a + 1);
    }
    for (int k = 0; k < 4; ++k) {
        h.cornerAnnotation0[k] = 400 + k;
        h.cornerAnnotation1[k] = -500 - k;
        h.cornerX[k] = 1.0e6 + k + 0.5;
        h.cornerY[k] = -7.25e5 - k;
    }
    h.sampleFormat = 2;
    h.coordinateUnit = 2;
    return h;
}

TEST(vvInfoHeaderTest, EncodesFieldsAtTheirOffsets) {
    Bytes out(vvInfoHeader::SIZE);
    distinctInfoHeader().encode(out.data());
    // Checks mostly the first and last element of each array. The 32-bit arrays step by 4 bytes
    // and the corner coordinates by 8, so cornerX[3] lies at 80 + 3 * 8 = 104.
    EXPECT_EQ(le32(out, 0), 1000u);
    EXPECT_EQ(le32(out, 4), 1001u);
    EXPECT_EQ(le32(out, 8), 1002u);
    EXPECT_EQ(static_cast<std::int32_t>(le32(out, 12)), -2000);
    EXPECT_EQ(static_cast<std::int32_t>(le32(out, 20)), -2002);
    EXPECT_EQ(le32(out, 24), 30u);
    EXPECT_EQ(le32(out, 32), 32u);
    EXPECT_EQ(le32(out, 36), floatBits(0.25f));
    EXPECT_EQ(le32(out, 44), floatBits(0.75f));
    EXPECT_EQ(le32(out, 48), 400u);
    EXPECT_EQ(le32(out, 60), 403u);
    EXPECT_EQ(static_cast<std::int32_t>(le32(out, 64)), -500);
    EXPECT_EQ(static_cast<std::int32_t>(le32(out, 76)), -503);
    EXPECT_EQ(le64(out, 80), doubleBits(1.0e6 + 0.5));
    EXPECT_EQ(le64(out, 104), doubleBits(1.0e6 + 3.5));
    EXPECT_EQ(le64(out, 112), doubleBits(-7.25e5));
    EXPECT_EQ(le64(out, 136), doubleBits(-7.25e5 - 3));
    EXPECT_EQ(out[144], 2);
    EXPECT_EQ(out[145], 2);
}

TEST(vvInfoHeaderTest, DecodeInvertsEncodeBitForBit) {
    vvInfoHeader h = distinctInfoHeader();
    // NaN is unequal to itself and -0.0 equals 0.0, so these two values need the byte comparison,
    // isnan and signbit. The format 255 would come back as -1 if its byte were sign-extended.
    h.reserved[1] = std::numeric_limits<float>::quiet_NaN();
    h.cornerX[2] = -0.0;
    h.sampleFormat = 255;
    Bytes first(vvInfoHeader::SIZE);
    h.encode(first.data());
    vvInfoHeader back;
    back.decode(first.data());
    Bytes second(vvInfoHeader::SIZE);
    back.encode(second.data());
    EXPECT_EQ(first, second);
    // Equal bytes would also result if encode and decode both skipped a field, so some values are
    // checked directly.
    EXPECT_EQ(back.size[2], 1002);
    EXPECT_EQ(back.cornerAnnotation1[3], -503);
    EXPECT_TRUE(std::isnan(back.reserved[1]));
    EXPECT_TRUE(std::signbit(back.cornerX[2]));
    EXPECT_EQ(back.sampleFormat, 255);
}

// --- histogram ---------------------------------------------------------------------------

TEST(vvHistogramRecordTest, MaximumFirstThenMinimumThenBins) {
    vvHistogramRecord r;
    r.maxValue = 12.5f;
    r.minValue = -3.0f;
    for (int i = 0; i < 256; ++i) {
        // Puts i into the top and bottom byte, so bin 255 holds 0xFF0000FF and a bin cut to fewer
        // than 32 bits would lose its top. The arithmetic is unsigned because that value exceeds
        // the range of int.
        r.bins[i] =
            0x01000000u * static_cast<std::uint32_t>(i & 0xFF) + static_cast<std::uint32_t>(i);
    }
    Bytes out(vvHistogramRecord::SIZE);
    r.encode(out.data());
    EXPECT_EQ(le32(out, 0), floatBits(12.5f));
    EXPECT_EQ(le32(out, 4), floatBits(-3.0f));
    // The bins follow the two floats, so bin i lies at 8 + 4 * i and bin 255 at 1028.
    EXPECT_EQ(le32(out, 8), 0u);
    EXPECT_EQ(le32(out, 12), 0x01000001u);
    EXPECT_EQ(le32(out, 1028), 0xFF0000FFu);

    vvHistogramRecord back;
    back.decode(out.data());
    EXPECT_EQ(back.maxValue, 12.5f);
    EXPECT_EQ(back.minValue, -3.0f);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(back.bins[i], r.bins[i]) << i;
    }
}

TEST(vvHistogramRecordTest, NewRecordIsAllZero) {
    Bytes out(vvHistogramRecord::SIZE, 0xCC);
    vvHistogramRecord().encode(out.data());
    EXPECT_EQ(out, Bytes(vvHistogramRecord::SIZE, 0));
}

} // namespace
