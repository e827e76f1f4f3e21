#include "OivVolumeNodes/vv/vvSampleConvert.h"

#include "OivVolumeNodes/vv/vvRounding.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the conversions rely on IEEE single and double precision");

// Samples per chunk: the chunk's inputs are copied to the stack before its outputs are
// stored, so each chunk converts between two unaliased local arrays, which the compiler
// vectorises, and the chunk order alone keeps the in-place walk safe.
constexpr int CHUNK = 1024;

// The per-call constants, narrowed to float as the format defines them. They are kept as
// floats and widened where used: GCC 12's vectoriser loses the narrowing of a value that is
// narrowed to float and stored widened again.
struct Constants {
    float b;
    float d8;
    float d16;
    float e8;
    float e16;
};

Constants makeConstants(double lo, double hi) {
    const double range = hi - lo;
    Constants k;
    k.b = static_cast<float>(lo);
    k.d8 = static_cast<float>(range * 0.00392156862745098);
    k.d16 = static_cast<float>(range * 1.5259021896696422e-05);
    // range == 0 gives an infinite factor; every encoding then meets a non-finite quantity.
    k.e8 = static_cast<float>(255.0 / range);
    k.e16 = static_cast<float>(65535.0 / range);
    return k;
}

// The physical value of the code `index` steps above the lowest code. The product is exact
// in double (at most 17 + 24 significant bits); the sum is rounded to double, then to float.
inline float decode(int index, float step, float base) {
    return static_cast<float>(static_cast<double>(index) * static_cast<double>(step) +
                              static_cast<double>(base));
}

// The quantity that an encoding rounds: the offset from b scaled in double precision and
// narrowed to float.
inline float scaled(float x, float base, float factor) {
    return static_cast<float>((static_cast<double>(x) - static_cast<double>(base)) *
                              static_cast<double>(factor));
}

// Saturating rounding onto the integer codes low..high, with the conversions' own rule for a
// non-finite quantity (hi == lo gives one for every sample): it counts as below every bound,
// so an infinity gives low rather than saturating.
inline int roundSaturate(float t, int low, int high) {
    const int c = vvRoundToCode(t, low, high);
    return std::fabs(t) <= FLT_MAX ? c : low;
}

// Converts one chunk of n <= CHUNK samples starting at sample `first`. The loop always runs
// over the whole chunk (a short chunk's tail is zeroed) so it has one shape, known to the
// vectoriser.
template <class In, class Out, class Op>
inline void convertChunk(unsigned char* bytes, std::size_t first, int n, const Op& op) {
    In in[CHUNK];
    Out out[CHUNK];
    std::memcpy(in, bytes + first * sizeof(In), static_cast<std::size_t>(n) * sizeof(In));
    if (n < CHUNK)
        std::memset(in + n, 0, static_cast<std::size_t>(CHUNK - n) * sizeof(In));
    for (int k = 0; k < CHUNK; ++k)
        out[k] = op(in[k]);
    std::memcpy(bytes + first * sizeof(Out), out, static_cast<std::size_t>(n) * sizeof(Out));
}

// Walks the buffer once, chunk by chunk: from the end when the output is wider, so no
// output reaches bytes still to be read, from the start otherwise.
template <class In, class Out, class Op>
void convertInPlace(void* buffer, int count, const Op& op) {
    if (count <= 0)
        return;
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    const int rest = count % CHUNK;
    if (sizeof(Out) > sizeof(In)) {
        for (int first = count - CHUNK; first >= rest; first -= CHUNK)
            convertChunk<In, Out>(bytes, static_cast<std::size_t>(first), CHUNK, op);
        if (rest > 0)
            convertChunk<In, Out>(bytes, 0, rest, op);
    } else {
        const int full = count - rest;
        for (int first = 0; first < full; first += CHUNK)
            convertChunk<In, Out>(bytes, static_cast<std::size_t>(first), CHUNK, op);
        if (rest > 0)
            convertChunk<In, Out>(bytes, static_cast<std::size_t>(full), rest, op);
    }
}

// An 8-bit sample has only 256 values: their outputs are worked out once per call (in one
// vectorised pass) and then looked up, from the last sample to the first since the output
// is wider. The lookup is cheaper than the double-precision arithmetic per sample.
template <class In, class Out, class Op>
void convertByTable(void* buffer, int count, const Op& op) {
    static_assert(sizeof(In) == 1 && sizeof(Out) > 1, "a table serves widening 8-bit codes");
    if (count <= 0)
        return;
    // codes[b] is the sample whose byte is b.
    In codes[256];
    for (int b = 0; b < 256; ++b)
        codes[b] = static_cast<In>(std::numeric_limits<In>::is_signed ? (b ^ 0x80) - 128 : b);
    Out table[256];
    for (int b = 0; b < 256; ++b)
        table[b] = op(codes[b]);
    // Groups of eight: each group's samples are read before its outputs are stored.
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    std::size_t i = static_cast<std::size_t>(count);
    while (i >= 8) {
        i -= 8;
        unsigned char group[8];
        std::memcpy(group, bytes + i, sizeof group);
        Out out[8];
        for (int k = 0; k < 8; ++k)
            out[k] = table[group[k]];
        std::memcpy(bytes + i * sizeof(Out), out, sizeof out);
    }
    while (i-- > 0)
        std::memcpy(bytes + i * sizeof(Out), &table[bytes[i]], sizeof(Out));
}

// Widening of 8-bit codes to 16-bit physical values: the code itself when the range is the
// output's own 8-bit code range, else the decoded value rounded and saturated.
template <class In, class Out> void widen8To16(void* buffer, int count, double lo, double hi) {
    constexpr bool signedIn = std::numeric_limits<In>::is_signed;
    constexpr bool signedOut = std::numeric_limits<Out>::is_signed;
    constexpr int inOffset = signedIn ? 128 : 0;    // stored code -> index from lowest
    constexpr int outOffset = signedOut ? -128 : 0; // index -> output code (identity)
    const double codeLow = signedOut ? -128.0 : 0.0;
    const double codeHigh = signedOut ? 127.0 : 255.0;
    if (vvRoundHalfEven(lo) == codeLow && vvRoundHalfEven(hi) == codeHigh) {
        convertInPlace<In, Out>(buffer, count, [](In s) {
            return static_cast<Out>(static_cast<int>(s) + inOffset + outOffset);
        });
        return;
    }
    const Constants k = makeConstants(lo, hi);
    constexpr int low = std::numeric_limits<Out>::min();
    constexpr int high = std::numeric_limits<Out>::max();
    convertByTable<In, Out>(buffer, count, [k](In s) {
        const float v = decode(static_cast<int>(s) + inOffset, k.d8, k.b);
        return static_cast<Out>(roundSaturate(v, low, high));
    });
}

template <class In> void decodeToFloat(void* buffer, int count, double lo, double hi) {
    constexpr int inOffset =
        std::numeric_limits<In>::is_signed ? -std::numeric_limits<In>::min() : 0;
    const Constants k = makeConstants(lo, hi);
    const float step = sizeof(In) == 1 ? k.d8 : k.d16;
    const float base = k.b;
    const auto op = [step, base](In s) {
        return decode(static_cast<int>(s) + inOffset, step, base);
    };
    if constexpr (sizeof(In) == 1)
        convertByTable<In, float>(buffer, count, op);
    else
        convertInPlace<In, float>(buffer, count, op);
}

// Unsigned code c of [0, codes - 1] to the output type: c itself, or re-centred by half the
// range for a signed output.
template <class Out> inline Out fromUnsignedCode(int c) {
    constexpr int offset =
        std::numeric_limits<Out>::is_signed ? std::numeric_limits<Out>::min() : 0;
    return static_cast<Out>(c + offset);
}

template <class Out> void narrow16To8(void* buffer, int count, double lo, double hi) {
    const Constants k = makeConstants(lo, hi);
    convertInPlace<std::int16_t, Out>(buffer, count, [k](std::int16_t s) {
        const float v = decode(static_cast<int>(s) + 32768, k.d16, k.b);
        return fromUnsignedCode<Out>(roundSaturate(scaled(v, k.b, k.e8), 0, 255));
    });
}

template <class Out> void encodeFloat(void* buffer, int count, double lo, double hi) {
    const Constants k = makeConstants(lo, hi);
    const float base = k.b;
    const float factor = sizeof(Out) == 1 ? k.e8 : k.e16;
    constexpr int high = sizeof(Out) == 1 ? 255 : 65535;
    convertInPlace<float, Out>(buffer, count, [base, factor](float x) {
        return fromUnsignedCode<Out>(roundSaturate(scaled(x, base, factor), 0, high));
    });
}

// Inverts the top bit of every element of `size` bytes, in blocks of 64 bytes: the mask has
// the top bit of each element set, which holds in either byte order.
void flipTopBits(void* buffer, int count, std::size_t size, std::uint64_t mask) {
    if (count <= 0)
        return;
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    const std::size_t total = static_cast<std::size_t>(count) * size;
    std::size_t i = 0;
    for (; i + 64 <= total; i += 64) {
        std::uint64_t words[8];
        std::memcpy(words, bytes + i, sizeof words);
        for (std::uint64_t& word : words)
            word ^= mask;
        std::memcpy(bytes + i, words, sizeof words);
    }
    for (; i < total; i += size) { // the last elements, fewer than 64 bytes
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, size);
        word ^= mask;
        std::memcpy(bytes + i, &word, size);
    }
}

} // namespace

void vvConvertFlipSign8(void* buffer, int count, double, double) {
    flipTopBits(buffer, count, 1, 0x8080808080808080u);
}

void vvConvertFlipSign16(void* buffer, int count, double, double) {
    flipTopBits(buffer, count, 2, 0x8000800080008000u);
}

void vvConvertInt8ToInt16(void* buffer, int count, double lo, double hi) {
    widen8To16<std::int8_t, std::int16_t>(buffer, count, lo, hi);
}

void vvConvertUInt8ToInt16(void* buffer, int count, double lo, double hi) {
    widen8To16<std::uint8_t, std::int16_t>(buffer, count, lo, hi);
}

void vvConvertInt8ToUInt16(void* buffer, int count, double lo, double hi) {
    widen8To16<std::int8_t, std::uint16_t>(buffer, count, lo, hi);
}

void vvConvertUInt8ToUInt16(void* buffer, int count, double lo, double hi) {
    widen8To16<std::uint8_t, std::uint16_t>(buffer, count, lo, hi);
}

void vvConvertInt8ToFloat(void* buffer, int count, double lo, double hi) {
    decodeToFloat<std::int8_t>(buffer, count, lo, hi);
}

void vvConvertUInt8ToFloat(void* buffer, int count, double lo, double hi) {
    decodeToFloat<std::uint8_t>(buffer, count, lo, hi);
}

void vvConvertInt16ToFloat(void* buffer, int count, double lo, double hi) {
    decodeToFloat<std::int16_t>(buffer, count, lo, hi);
}

void vvConvertUInt16ToFloat(void* buffer, int count, double lo, double hi) {
    decodeToFloat<std::uint16_t>(buffer, count, lo, hi);
}

void vvConvertInt16ToInt8(void* buffer, int count, double lo, double hi) {
    narrow16To8<std::int8_t>(buffer, count, lo, hi);
}

void vvConvertInt16ToUInt8(void* buffer, int count, double lo, double hi) {
    narrow16To8<std::uint8_t>(buffer, count, lo, hi);
}

void vvConvertFloatToInt8(void* buffer, int count, double lo, double hi) {
    encodeFloat<std::int8_t>(buffer, count, lo, hi);
}

void vvConvertFloatToUInt8(void* buffer, int count, double lo, double hi) {
    encodeFloat<std::uint8_t>(buffer, count, lo, hi);
}

void vvConvertFloatToInt16(void* buffer, int count, double lo, double hi) {
    encodeFloat<std::int16_t>(buffer, count, lo, hi);
}

void vvConvertFloatToUInt16(void* buffer, int count, double lo, double hi) {
    encodeFloat<std::uint16_t>(buffer, count, lo, hi);
}

SampleConvertFn vvSelectSampleConversion(int fileFormat, int outputFormat) {
    switch (fileFormat) {
    case SAMPLE_INT8:
        switch (outputFormat) {
        case SAMPLE_UINT8:
            return vvConvertFlipSign8;
        case SAMPLE_INT16:
            return vvConvertInt8ToInt16;
        case SAMPLE_UINT16:
            return vvConvertInt8ToUInt16;
        case SAMPLE_FLOAT32:
            return vvConvertInt8ToFloat;
        default:
            return nullptr;
        }
    case SAMPLE_UINT8:
        switch (outputFormat) {
        case SAMPLE_INT8:
            return vvConvertFlipSign8;
        case SAMPLE_INT16:
            return vvConvertUInt8ToInt16;
        case SAMPLE_UINT16:
            return vvConvertUInt8ToUInt16;
        case SAMPLE_FLOAT32:
            return vvConvertUInt8ToFloat;
        default:
            return nullptr;
        }
    case SAMPLE_INT16:
        switch (outputFormat) {
        case SAMPLE_INT8:
            return vvConvertInt16ToInt8;
        case SAMPLE_UINT8:
            return vvConvertInt16ToUInt8;
        case SAMPLE_UINT16:
            return vvConvertFlipSign16;
        case SAMPLE_FLOAT32:
            return vvConvertInt16ToFloat;
        default:
            return nullptr;
        }
    case SAMPLE_UINT16:
        return outputFormat == SAMPLE_FLOAT32 ? vvConvertUInt16ToFloat : nullptr;
    case SAMPLE_FLOAT32:
        switch (outputFormat) {
        case SAMPLE_INT8:
            return vvConvertFloatToInt8;
        case SAMPLE_UINT8:
            return vvConvertFloatToUInt8;
        case SAMPLE_INT16:
            return vvConvertFloatToInt16;
        case SAMPLE_UINT16:
            return vvConvertFloatToUInt16;
        default:
            return nullptr;
        }
    default:
        return nullptr;
    }
}
