#include "OivVolumeNodes/vv/vvSampleConvert.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();
const double FLOAT_MAX = std::numeric_limits<float>::max();

int sampleSize(int format) {
    switch (format) {
    case SAMPLE_INT8:
    case SAMPLE_UINT8:
        return 1;
    case SAMPLE_INT16:
    case SAMPLE_UINT16:
        return 2;
    default:
        return 4;
    }
}

// Samples are handled as doubles in the tests: every value of every sample type is exact.
void storeSample(int format, unsigned char* at, double value) {
    switch (format) {
    case SAMPLE_INT8: {
        const auto v = static_cast<std::int8_t>(value);
        std::memcpy(at, &v, 1);
        break;
    }
    case SAMPLE_UINT8: {
        const auto v = static_cast<std::uint8_t>(value);
        std::memcpy(at, &v, 1);
        break;
    }
    case SAMPLE_INT16: {
        const auto v = static_cast<std::int16_t>(value);
        std::memcpy(at, &v, 2);
        break;
    }
    case SAMPLE_UINT16: {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(at, &v, 2);
        break;
    }
    default: {
        const auto v = static_cast<float>(value);
        std::memcpy(at, &v, 4);
        break;
    }
    }
}

double loadSample(int format, const unsigned char* at) {
    switch (format) {
    case SAMPLE_INT8: {
        std::int8_t v;
        std::memcpy(&v, at, 1);
        return v;
    }
    case SAMPLE_UINT8: {
        std::uint8_t v;
        std::memcpy(&v, at, 1);
        return v;
    }
    case SAMPLE_INT16: {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    case SAMPLE_UINT16: {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    default: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
}

std::uint32_t floatBits(double value) {
    const float f = static_cast<float>(value);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float floatFromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Equal as output values: bit for bit for floats (so -0 and +0 differ), any NaN matching
// any NaN.
bool sameOutput(int format, double got, double want) {
    if (format != SAMPLE_FLOAT32)
        return got == want;
    if (std::isnan(got) || std::isnan(want))
        return std::isnan(got) && std::isnan(want);
    return floatBits(got) == floatBits(want);
}

// ---------------------------------------------------------------------------------------
// Reference conversions, written straight from the definitions, one sample at a time.

struct Reference {
    Reference(double lo, double hi)
        : lo(lo), hi(hi), b(static_cast<float>(lo)),
          d8(static_cast<float>((hi - lo) * 0.00392156862745098)),
          d16(static_cast<float>((hi - lo) * 1.5259021896696422e-05)),
          e8(static_cast<float>(255 / (hi - lo))), e16(static_cast<float>(65535 / (hi - lo))) {}

    // Code steps above the lowest code, and the step of the format.
    float decode(int format, double stored) const {
        const bool wide = sampleSize(format) == 2;
        double index = stored;
        if (format == SAMPLE_INT8)
            index += 128;
        if (format == SAMPLE_INT16)
            index += 32768;
        return static_cast<float>(index * static_cast<double>(wide ? d16 : d8) +
                                  static_cast<double>(b));
    }

    // rint with ties to even; a non-finite quantity is below every bound.
    static double rint(float t) { return std::isfinite(t) ? std::nearbyint(t) : -INF; }

    // Unsigned code 0..top for x, as the encodings define it.
    double encode(float x, float e, double top) const {
        const float t = static_cast<float>((static_cast<double>(x) - b) * e);
        const double c = rint(t);
        if (c <= 0)
            return 0;
        if (c >= top)
            return top;
        return c;
    }

    static double fromUnsignedCode(int outFormat, double c) {
        if (outFormat == SAMPLE_INT8)
            return c - 128;
        if (outFormat == SAMPLE_INT16)
            return c - 32768;
        return c;
    }

    double widen(int inFormat, int outFormat, double stored) const {
        const bool signedOut = outFormat == SAMPLE_INT16;
        const double codeLow = signedOut ? -128 : 0;
        const double codeHigh = signedOut ? 127 : 255;
        if (std::nearbyint(lo) == codeLow && std::nearbyint(hi) == codeHigh) {
            const double index = inFormat == SAMPLE_INT8 ? stored + 128 : stored;
            return index + codeLow;
        }
        const double low = signedOut ? -32768 : 0;
        const double high = signedOut ? 32767 : 65535;
        const float v = decode(inFormat, stored);
        const double c = rint(v);
        if (c < low)
            return low;
        if (c > high)
            return high;
        return c;
    }

    double convert(int inFormat, int outFormat, double stored) const {
        if (outFormat == SAMPLE_FLOAT32)
            return decode(inFormat, stored);
        if (inFormat == SAMPLE_FLOAT32) {
            const bool narrow = sampleSize(outFormat) == 1;
            return fromUnsignedCode(outFormat, encode(static_cast<float>(stored), narrow ? e8 : e16,
                                                      narrow ? 255 : 65535));
        }
        if (sampleSize(inFormat) == sampleSize(outFormat)) { // sign flips
            const double half = sampleSize(inFormat) == 1 ? 128 : 32768;
            return inFormat == SAMPLE_INT8 || inFormat == SAMPLE_INT16 ? stored + half
                                                                       : stored - half;
        }
        if (inFormat == SAMPLE_INT16) // narrowing: the physical value, encoded with e8
            return fromUnsignedCode(outFormat, encode(decode(inFormat, stored), e8, 255));
        return widen(inFormat, outFormat, stored);
    }

    double lo, hi;
    float b, d8, d16, e8, e16;
};

// ---------------------------------------------------------------------------------------

struct Kernel {
    const char* name;
    SampleConvertFn fn;
    int in;
    int out;
};

const Kernel KERNELS[] = {
    {"FlipSign8 s", vvConvertFlipSign8, SAMPLE_INT8, SAMPLE_UINT8},
    {"FlipSign8 u", vvConvertFlipSign8, SAMPLE_UINT8, SAMPLE_INT8},
    {"FlipSign16", vvConvertFlipSign16, SAMPLE_INT16, SAMPLE_UINT16},
    {"Int8ToInt16", vvConvertInt8ToInt16, SAMPLE_INT8, SAMPLE_INT16},
    {"UInt8ToInt16", vvConvertUInt8ToInt16, SAMPLE_UINT8, SAMPLE_INT16},
    {"Int8ToUInt16", vvConvertInt8ToUInt16, SAMPLE_INT8, SAMPLE_UINT16},
    {"UInt8ToUInt16", vvConvertUInt8ToUInt16, SAMPLE_UINT8, SAMPLE_UINT16},
    {"Int8ToFloat", vvConvertInt8ToFloat, SAMPLE_INT8, SAMPLE_FLOAT32},
    {"UInt8ToFloat", vvConvertUInt8ToFloat, SAMPLE_UINT8, SAMPLE_FLOAT32},
    {"Int16ToFloat", vvConvertInt16ToFloat, SAMPLE_INT16, SAMPLE_FLOAT32},
    {"UInt16ToFloat", vvConvertUInt16ToFloat, SAMPLE_UINT16, SAMPLE_FLOAT32},
    {"Int16ToInt8", vvConvertInt16ToInt8, SAMPLE_INT16, SAMPLE_INT8},
    {"Int16ToUInt8", vvConvertInt16ToUInt8, SAMPLE_INT16, SAMPLE_UINT8},
    {"FloatToInt8", vvConvertFloatToInt8, SAMPLE_FLOAT32, SAMPLE_INT8},
    {"FloatToUInt8", vvConvertFloatToUInt8, SAMPLE_FLOAT32, SAMPLE_UINT8},
    {"FloatToInt16", vvConvertFloatToInt16, SAMPLE_FLOAT32, SAMPLE_INT16},
    {"FloatToUInt16", vvConvertFloatToUInt16, SAMPLE_FLOAT32, SAMPLE_UINT16},
};

struct Range {
    double lo;
    double hi;
};

// Ranges that take every path: the widenings' code ranges (exactly and after rounding),
// ranges whose decoded values saturate, tiny and huge spans, narrow spans far from zero
// (where rounding a decoded value to float shows in its encoding), a reversed range,
// equal bounds (zero span, also of -0 and +0), a span so small that the factors overflow,
// and non-finite bounds.
const Range RANGES[] = {
    {-1, 1},         {0, 255},          {-128, 127},   {-128.4, 126.6}, {-128.5, 127.4},
    {-128.5, 126.5}, {-127.5, 127.5},   {0.4, 255.49}, {0, 65535},      {-32768, 32767},
    {-256, 254},     {0, 510},          {0, 100000},   {-100000, 0},    {0.1, 0.7},
    {671.53, 672.6}, {527.549, 527.61}, {1e-3, 2e-3},  {-1e30, 1e30},   {-FLOAT_MAX, FLOAT_MAX},
    {5, -5},         {2.5, 2.5},        {-0.0, 0.0},   {1e-42, 2e-42},  {NaN, 1},
    {-INF, INF},
};

// Runs fn in place on `stored` (samples of format in) inside a buffer sized for the wider
// element, `offset` bytes into a larger allocation whose bytes around the buffer must stay
// untouched. Returns the count output elements.
std::vector<double> runInPlace(const Kernel& kernel, const std::vector<double>& stored, double lo,
                               double hi, std::size_t offset = 0) {
    constexpr std::size_t GUARD = 64;
    constexpr unsigned char SENTINEL = 0xa5;
    const std::size_t count = stored.size();
    const std::size_t inSize = static_cast<std::size_t>(sampleSize(kernel.in));
    const std::size_t outSize = static_cast<std::size_t>(sampleSize(kernel.out));
    const std::size_t bytes = count * (inSize > outSize ? inSize : outSize);
    std::vector<unsigned char> memory(offset + bytes + GUARD, SENTINEL);
    unsigned char* buffer = memory.data() + offset;
    for (std::size_t i = 0; i < count; ++i)
        storeSample(kernel.in, buffer + i * inSize, stored[i]);

    kernel.fn(buffer, static_cast<int>(count), lo, hi);

    std::size_t spoiled = 0;
    for (std::size_t i = 0; i < offset; ++i)
        spoiled += memory[i] != SENTINEL;
    for (std::size_t i = offset + bytes; i < memory.size(); ++i)
        spoiled += memory[i] != SENTINEL;
    EXPECT_EQ(spoiled, 0u) << "bytes outside the buffer were written";
    std::vector<double> result(count);
    for (std::size_t i = 0; i < count; ++i)
        result[i] = loadSample(kernel.out, buffer + i * outSize);
    return result;
}

// Every code of an integer format, in a scrambled order so that neighbours in the buffer
// are not neighbours in value.
std::vector<double> everyCode(int format) {
    const int size = sampleSize(format);
    const int codes = size == 1 ? 256 : 65536;
    const int lowest = format == SAMPLE_INT8 ? -128 : format == SAMPLE_INT16 ? -32768 : 0;
    std::vector<double> values(static_cast<std::size_t>(codes));
    for (std::int64_t i = 0; i < codes; ++i) // 40503 is odd, so this visits every code
        values[static_cast<std::size_t>(i)] = static_cast<double>(lowest + (i * 40503) % codes);
    return values;
}

// Floats that probe the encodings: signed zeros, subnormals, the extremes, infinities and
// NaNs (quiet, negative, signalling payload), magnitudes around the rounding trick's limits
// and beyond the integer range, ties and their neighbours for every range of the list,
// the range bounds themselves, and random values, in and somewhat beyond the range and of
// random bit patterns.
std::vector<double> probeFloats(const Range& range) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  floatFromBits(0x00000001u),
                                  floatFromBits(0x80000001u),
                                  floatFromBits(0x00800000u),
                                  floatFromBits(0x80800000u),
                                  FLOAT_MAX,
                                  -FLOAT_MAX,
                                  INF,
                                  -INF,
                                  NaN,
                                  floatFromBits(0xffc00000u),
                                  floatFromBits(0x7f800001u),
                                  4194303.5,
                                  4194304.0,
                                  4194305.0,
                                  8388607.0,
                                  8388608.0,
                                  12582912.0,
                                  16777216.0,
                                  2147483648.0,
                                  4294967296.0,
                                  1e30,
                                  -4194304.0,
                                  -8388608.0,
                                  -12582912.0,
                                  -2147483648.0,
                                  -1e30,
                                  range.lo,
                                  range.hi};
    // x whose scaled offset is the half-integer h, for both factors, and the floats on
    // either side of it.
    const Reference ref(range.lo, range.hi);
    for (float e : {ref.e8, ref.e16}) {
        for (double h : {-0.5, 0.5, 1.5, 2.5, 127.5, 128.5, 253.5, 254.5, 255.5, 32767.5, 32768.5,
                         65533.5, 65534.5, 65535.5}) {
            const float x = static_cast<float>(h / e + ref.b);
            values.push_back(x);
            values.push_back(std::nextafter(x, std::numeric_limits<float>::infinity()));
            values.push_back(std::nextafter(x, -std::numeric_limits<float>::infinity()));
        }
    }
    std::mt19937 random(20240917u);
    if (std::isfinite(range.hi - range.lo)) {
        const double margin = std::fabs(range.hi - range.lo) * 0.1 + 1e-30;
        const double from = (range.lo < range.hi ? range.lo : range.hi) - margin;
        const double to = (range.lo < range.hi ? range.hi : range.lo) + margin;
        std::uniform_real_distribution<double> inside(from, to);
        for (int i = 0; i < 3000; ++i)
            values.push_back(static_cast<float>(inside(random)));
    }
    for (int i = 0; i < 3000; ++i)
        values.push_back(floatFromBits(static_cast<std::uint32_t>(random())));
    return values;
}

std::vector<double> inputsFor(int format, const Range& range) {
    return format == SAMPLE_FLOAT32 ? probeFloats(range) : everyCode(format);
}

std::string describe(const Kernel& kernel, double lo, double hi) {
    return std::string(kernel.name) + " lo " + std::to_string(lo) + " hi " + std::to_string(hi);
}

// Reports at most a few mismatches per case, so that a broken kernel does not flood the
// output.
void expectMatchesReference(const Kernel& kernel, const Range& range,
                            const std::vector<double>& stored, const std::vector<double>& got) {
    const Reference ref(range.lo, range.hi);
    int reported = 0;
    for (std::size_t i = 0; i < stored.size() && reported < 5; ++i) {
        const double want = ref.convert(kernel.in, kernel.out, stored[i]);
        if (!sameOutput(kernel.out, got[i], want)) {
            ADD_FAILURE() << describe(kernel, range.lo, range.hi) << ": sample " << i << " stored "
                          << stored[i] << " gave " << got[i] << ", expected " << want;
            ++reported;
        }
    }
}

const Kernel& kernelFor(int in, int out) {
    for (const Kernel& kernel : KERNELS)
        if (kernel.in == in && kernel.out == out)
            return kernel;
    ADD_FAILURE() << "no kernel for " << in << " -> " << out;
    return KERNELS[0];
}

// ---------------------------------------------------------------------------------------

TEST(vvSelectSampleConversion, FollowsTheTableForEveryPair) {
    const int formats[] = {SAMPLE_INT8, SAMPLE_UINT8, SAMPLE_INT16, SAMPLE_UINT16, SAMPLE_FLOAT32};
    // Rows: file format in the order above; columns: output format in the same order.
    const SampleConvertFn table[5][5] = {
        {nullptr, vvConvertFlipSign8, vvConvertInt8ToInt16, vvConvertInt8ToUInt16,
         vvConvertInt8ToFloat},
        {vvConvertFlipSign8, nullptr, vvConvertUInt8ToInt16, vvConvertUInt8ToUInt16,
         vvConvertUInt8ToFloat},
        {vvConvertInt16ToInt8, vvConvertInt16ToUInt8, nullptr, vvConvertFlipSign16,
         vvConvertInt16ToFloat},
        {nullptr, nullptr, nullptr, nullptr, vvConvertUInt16ToFloat},
        {vvConvertFloatToInt8, vvConvertFloatToUInt8, vvConvertFloatToInt16, vvConvertFloatToUInt16,
         nullptr},
    };
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(vvSelectSampleConversion(formats[row], formats[column]), table[row][column])
                << "file format " << formats[row] << ", output " << formats[column];

    // Four-byte formats without conversions, a new info header's code, unknown codes, and
    // outputs outside the five types.
    const int others[] = {4, 5, 7, -1, 8, 255, 1000};
    for (int other : others) {
        for (int format : formats) {
            EXPECT_EQ(vvSelectSampleConversion(other, format), nullptr) << other << " " << format;
            EXPECT_EQ(vvSelectSampleConversion(format, other), nullptr) << format << " " << other;
        }
    }
}

// The cases the format's definition singles out, plus the narrowing on a range other than
// the signed 16-bit code range, where the code's physical value is what gets encoded.
TEST(vvSampleConvert, GivesTheDefinedValuesAtTheEdges) {
    struct Case {
        int in;
        int out;
        double lo;
        double hi;
        std::vector<double> stored;
        std::vector<double> expected;
        double tolerance; // for float outputs only; integer outputs are exact
    };
    const Case cases[] = {
        {SAMPLE_INT8, SAMPLE_UINT8, -1, 1, {-128, 0, 127, -1}, {0, 128, 255, 127}, 0},
        {SAMPLE_UINT8, SAMPLE_INT8, -1, 1, {0, 128, 255, 127}, {-128, 0, 127, -1}, 0},
        {SAMPLE_INT16, SAMPLE_UINT16, 0, 1, {-32768, 0, 32767, -1}, {0, 32768, 65535, 32767}, 0},
        // Decoding: the step 2/255 is a float, so 127 lands within float rounding of 1.
        {SAMPLE_INT8, SAMPLE_FLOAT32, -1, 1, {-128, 127, 0}, {-1.0, 1.0, 128.0 / 127.5 - 1}, 2e-7},
        {SAMPLE_UINT8, SAMPLE_FLOAT32, -1, 1, {0, 255}, {-1.0, 1.0}, 2e-7},
        {SAMPLE_INT16, SAMPLE_FLOAT32, 0, 65535, {-32768, 32767, 0}, {0.0, 65535.0, 32768.0}, 0},
        {SAMPLE_UINT16, SAMPLE_FLOAT32, 0, 65535, {0, 65535, 1}, {0.0, 65535.0, 1.0}, 0},
        // Widening to physical values.
        {SAMPLE_INT8, SAMPLE_INT16, -256, 254, {-128, 127, 0}, {-256, 254, 0}, 0},
        {SAMPLE_UINT8, SAMPLE_UINT16, 0, 510, {255, 0, 1}, {510, 0, 2}, 0},
        {SAMPLE_UINT8, SAMPLE_INT16, 0, 100000, {255, 84, 83, 0}, {32767, 32767, 32549, 0}, 0},
        {SAMPLE_INT8, SAMPLE_INT16, 0, 100000, {127, -44, -45, -128}, {32767, 32767, 32549, 0}, 0},
        {SAMPLE_INT8, SAMPLE_UINT16, -1000, 1000, {-128, -1, 0, 127}, {0, 0, 4, 1000}, 0},
        // Encoding floats: rint(127.5) = 128 (ties to even), values outside saturate.
        {SAMPLE_FLOAT32, SAMPLE_UINT8, -1, 1, {-1, 1, 0, -2, 2}, {0, 255, 128, 0, 255}, 0},
        {SAMPLE_FLOAT32, SAMPLE_INT8, -1, 1, {-1, 1, 0, -2, 2}, {-128, 127, 0, -128, 127}, 0},
        {SAMPLE_FLOAT32, SAMPLE_INT16, -1, 1, {-1, 1, 0}, {-32768, 32767, 0}, 0},
        {SAMPLE_FLOAT32, SAMPLE_UINT16, -1, 1, {-1, 1, 0}, {0, 65535, 32768}, 0},
        // Ties to even on an exact factor of 1.
        {SAMPLE_FLOAT32,
         SAMPLE_UINT8,
         0,
         255,
         {0.5, 1.5, 2.5, 254.5, 255.5},
         {0, 2, 2, 254, 255},
         0},
        {SAMPLE_FLOAT32, SAMPLE_UINT16, 0, 65535, {0.5, 3.5, 65534.5}, {0, 4, 65534}, 0},
        // Narrowing signed 16-bit to 8-bit codes.
        {SAMPLE_INT16, SAMPLE_INT8, -32768, 32767, {-32768, 32767}, {-128, 127}, 0},
        {SAMPLE_INT16, SAMPLE_UINT8, -32768, 32767, {-32768, 32767}, {0, 255}, 0},
        {SAMPLE_INT16, SAMPLE_INT8, -1, 1, {-32768, 32767, 0, -16384}, {-128, 127, 0, -64}, 0},
        {SAMPLE_INT16, SAMPLE_UINT8, -1, 1, {-32768, 32767, 0, 16384}, {0, 255, 128, 191}, 0},
        {SAMPLE_INT16, SAMPLE_UINT8, 0, 1000, {-32768, 32767, 0}, {0, 255, 128}, 0},
    };
    for (const Case& c : cases) {
        const Kernel& kernel = kernelFor(c.in, c.out);
        SCOPED_TRACE(describe(kernel, c.lo, c.hi));
        const std::vector<double> got = runInPlace(kernel, c.stored, c.lo, c.hi);
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            if (c.out == SAMPLE_FLOAT32)
                EXPECT_NEAR(got[i], c.expected[i], c.tolerance) << "stored " << c.stored[i];
            else
                EXPECT_EQ(got[i], c.expected[i]) << "stored " << c.stored[i];
        }
    }
}

// With the range the output type's own 8-bit code range, the widenings re-centre the code.
TEST(vvSampleConvert, WideningOnTheCodeRangeKeepsEveryCode) {
    struct Case {
        int in;
        int out;
        double lo;
        double hi;
        double shift; // output minus stored code
    };
    const Case cases[] = {
        {SAMPLE_INT8, SAMPLE_INT16, -128, 127, 0},
        {SAMPLE_UINT8, SAMPLE_INT16, -128, 127, -128},
        {SAMPLE_INT8, SAMPLE_UINT16, 0, 255, 128},
        {SAMPLE_UINT8, SAMPLE_UINT16, 0, 255, 0},
        {SAMPLE_INT8, SAMPLE_INT16, -128.5, 127.4, 0},
        {SAMPLE_UINT8, SAMPLE_UINT16, -0.5, 255.4, 0},
    };
    for (const Case& c : cases) {
        const Kernel& kernel = kernelFor(c.in, c.out);
        SCOPED_TRACE(describe(kernel, c.lo, c.hi));
        const std::vector<double> stored = everyCode(c.in);
        const std::vector<double> got = runInPlace(kernel, stored, c.lo, c.hi);
        for (std::size_t i = 0; i < stored.size(); ++i)
            ASSERT_EQ(got[i], stored[i] + c.shift) << "stored " << stored[i];
    }
}

// Zero span: every decoding is lo itself, every encoding the lowest code whatever the
// sample (even lo itself, NaN or infinities), and the widenings deliver rint(lo).
TEST(vvSampleConvert, EqualBoundsDecodeToLoAndEncodeToTheLowestCode) {
    const std::vector<double> floats = {3.25, 0.0, 1e9, -1e9, INF, -INF, NaN, 255.0};
    for (const Kernel& kernel : KERNELS) {
        if (sampleSize(kernel.in) == sampleSize(kernel.out))
            continue; // sign flips ignore the range
        for (double lo : {3.25, -3.5, 0.0}) {
            SCOPED_TRACE(describe(kernel, lo, lo));
            const std::vector<double> stored =
                kernel.in == SAMPLE_FLOAT32 ? floats : everyCode(kernel.in);
            const std::vector<double> got = runInPlace(kernel, stored, lo, lo);
            double want;
            if (kernel.out == SAMPLE_FLOAT32)
                want = lo;
            else if (kernel.in == SAMPLE_FLOAT32 || kernel.in == SAMPLE_INT16)
                want = Reference::fromUnsignedCode(kernel.out, 0);
            else
                want = kernel.out == SAMPLE_INT16 ? std::nearbyint(lo)
                                                  : std::fmax(0.0, std::nearbyint(lo));
            for (std::size_t i = 0; i < stored.size(); ++i)
                ASSERT_TRUE(sameOutput(kernel.out, got[i], want))
                    << "stored " << stored[i] << " gave " << got[i] << ", expected " << want;
        }
    }
}

// Runs body once with each instruction set of the conversion loops that this machine has,
// then restores the one in use.
template <class Body> void forEachIsa(const Body& body) {
    const int before = vvSampleKernelIsa();
    for (int isa : {VV_KERNELS_BASELINE, VV_KERNELS_AVX2}) {
        if (!vvSetSampleKernelIsa(isa))
            continue;
        SCOPED_TRACE(isa == VV_KERNELS_AVX2 ? "AVX2 loops" : "baseline loops");
        body();
    }
    EXPECT_TRUE(vvSetSampleKernelIsa(before));
}

// The prepared, out-of-place form: stored samples at an odd address, outputs at another,
// with guard bytes after the outputs that must stay untouched.
std::vector<double> runPrepared(const Kernel& kernel, const std::vector<double>& stored, double lo,
                                double hi, bool* shortcut = nullptr) {
    constexpr std::size_t GUARD = 16;
    constexpr unsigned char SENTINEL = 0x5a;
    const std::size_t count = stored.size();
    const std::size_t inSize = static_cast<std::size_t>(sampleSize(kernel.in));
    const std::size_t outSize = static_cast<std::size_t>(sampleSize(kernel.out));
    std::vector<unsigned char> in(1 + count * inSize);
    std::vector<unsigned char> out(3 + count * outSize + GUARD, SENTINEL);
    for (std::size_t i = 0; i < count; ++i)
        storeSample(kernel.in, in.data() + 1 + i * inSize, stored[i]);
    vvSampleConversion conversion;
    EXPECT_TRUE(conversion.prepare(kernel.in, kernel.out, lo, hi));
    EXPECT_EQ(conversion.storedBytes(), sampleSize(kernel.in));
    EXPECT_EQ(conversion.outputBytes(), sampleSize(kernel.out));
    if (shortcut)
        *shortcut = conversion.usesShortcut();
    conversion.convert(in.data() + 1, out.data() + 3, count);
    for (std::size_t i = 3 + count * outSize; i < out.size(); ++i)
        EXPECT_EQ(out[i], SENTINEL) << "bytes after the output were written";
    std::vector<double> result(count);
    for (std::size_t i = 0; i < count; ++i)
        result[i] = loadSample(kernel.out, out.data() + 3 + i * outSize);
    return result;
}

// Bit-exact agreement with the reference over every code of the integer formats and a wide
// set of floats, for every kernel and range, in place and prepared, with every instruction
// set.
TEST(vvSampleConvert, MatchesTheReferenceForEveryKernelRangeAndIsa) {
    forEachIsa([] {
        for (const Kernel& kernel : KERNELS) {
            for (const Range& range : RANGES) {
                const std::vector<double> stored = inputsFor(kernel.in, range);
                expectMatchesReference(kernel, range, stored,
                                       runInPlace(kernel, stored, range.lo, range.hi));
                SCOPED_TRACE("prepared");
                expectMatchesReference(kernel, range, stored,
                                       runPrepared(kernel, stored, range.lo, range.hi));
            }
        }
    });
}

// The integer shortcut of 16 -> 8 bits serves sane ranges (a reversed one too); ranges where
// it would differ from the exact arithmetic on some code (a narrow span far from zero, where
// decoded values round to float, and degenerate ones) keep the exact loop.
TEST(vvSampleConvert, NarrowsOnTheShortcutOnlyWhereEveryCodeAgrees) {
    struct Case {
        Range range;
        bool shortcut;
    };
    const Case cases[] = {
        {{-1, 1}, true},          {{-32768, 32767}, true}, {{5, -5}, true},
        {{671.53, 672.6}, false}, {{2.5, 2.5}, false},     {{NaN, 1}, false},
        {{-INF, INF}, false},     {{1e-42, 2e-42}, false},
    };
    forEachIsa([&] {
        for (const Case& c : cases) {
            for (int out : {SAMPLE_INT8, SAMPLE_UINT8}) {
                SCOPED_TRACE(describe(kernelFor(SAMPLE_INT16, out), c.range.lo, c.range.hi));
                bool shortcut = !c.shortcut;
                const std::vector<double> stored = everyCode(SAMPLE_INT16);
                expectMatchesReference(kernelFor(SAMPLE_INT16, out), c.range, stored,
                                       runPrepared(kernelFor(SAMPLE_INT16, out), stored, c.range.lo,
                                                   c.range.hi, &shortcut));
                EXPECT_EQ(shortcut, c.shortcut);
            }
        }
    });
}

TEST(vvSampleConvert, PreparesNothingWhereTheStoredBytesAreTaken) {
    vvSampleConversion conversion;
    for (int file : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
        for (int out : {0, 1, 2, 3, 6}) {
            const bool converts = vvSelectSampleConversion(file, out) != nullptr;
            EXPECT_EQ(conversion.prepare(file, out, -1.0, 1.0), converts) << file << " " << out;
            EXPECT_EQ(conversion.isActive(), converts);
        }
    }
    unsigned char bytes[4] = {1, 2, 3, 4};
    conversion.prepare(SAMPLE_INT16, SAMPLE_INT16, -1.0, 1.0);
    conversion.convert(bytes, bytes, 2); // inactive: nothing moves
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
}

// The walk must not overwrite samples it has yet to read, whatever the count (partial and
// whole blocks of any internal grouping, the engine's part and brick sizes) and wherever
// the buffer starts; nothing outside the buffer may be written.
void convertsInPlaceForAnyCountAndAlignment();
TEST(vvSampleConvert, ConvertsInPlaceForAnyCountAndAlignment) {
    forEachIsa([] { convertsInPlaceForAnyCountAndAlignment(); });
}

void convertsInPlaceForAnyCountAndAlignment() {
    // Every short run up to a trace of 64 and one more, around the loops' internal chunk,
    // then whole and partial blocks up to a brick.
    std::vector<int> counts;
    for (int count = 1; count <= 65; ++count)
        counts.push_back(count);
    for (int count : {96, 255, 256, 257, 511, 512, 513, 1023, 1024, 1025, 2049, 4096, 262144})
        counts.push_back(count);
    const Range range = {-3.0, 5.0};
    // A whole brick for one kernel of each way through the buffer is enough.
    const auto wholeBrick = [](const Kernel& kernel) {
        return kernel.fn == vvConvertInt8ToFloat || kernel.fn == vvConvertInt16ToFloat ||
               kernel.fn == vvConvertFloatToUInt8 || kernel.fn == vvConvertFlipSign16;
    };
    std::mt19937 random(7u);
    for (const Kernel& kernel : KERNELS) {
        const std::vector<double> pool = inputsFor(kernel.in, range);
        for (int count : counts) {
            if (count == 262144 && !wholeBrick(kernel))
                continue;
            for (std::size_t offset : {0u, 1u, 3u}) {
                std::vector<double> stored(static_cast<std::size_t>(count));
                for (double& s : stored)
                    s = pool[random() % pool.size()];
                const std::vector<double> got =
                    runInPlace(kernel, stored, range.lo, range.hi, offset);
                SCOPED_TRACE("count " + std::to_string(count) + " offset " +
                             std::to_string(offset));
                expectMatchesReference(kernel, range, stored, got);
                if (offset == 0 && count <= 1025) {
                    SCOPED_TRACE("prepared");
                    expectMatchesReference(kernel, range, stored,
                                           runPrepared(kernel, stored, range.lo, range.hi));
                }
            }
        }
    }
}

// A buffer sized for count floats whose codes fill only its first quarter: the rest holds
// leftovers that must not leak into the result.
TEST(vvSampleConvert, DecodesAQuarterFilledBufferCompletely) {
    const int count = 1000;
    const double lo = -2.0;
    const double hi = 6.0;
    const Reference ref(lo, hi);
    std::vector<float> buffer(count, std::numeric_limits<float>::quiet_NaN());
    unsigned char* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    for (int i = 0; i < count; ++i)
        storeSample(SAMPLE_INT8, bytes + i, (i * 7) % 256 - 128);

    vvConvertInt8ToFloat(buffer.data(), count, lo, hi);

    for (int i = 0; i < count; ++i)
        ASSERT_EQ(floatBits(buffer[static_cast<std::size_t>(i)]),
                  floatBits(ref.decode(SAMPLE_INT8, (i * 7) % 256 - 128)))
            << "sample " << i;
}

TEST(vvSampleConvert, ConvertsNothingForCountsBelowOne) {
    for (const Kernel& kernel : KERNELS) {
        for (int count : {0, -1, -262144}) {
            std::vector<unsigned char> buffer(64, 0x3c);
            kernel.fn(buffer.data(), count, -1.0, 1.0);
            EXPECT_EQ(buffer, std::vector<unsigned char>(64, 0x3c)) << kernel.name << " " << count;
        }
        kernel.fn(nullptr, 0, -1.0, 1.0); // an empty buffer may be null
    }
}

} // namespace
