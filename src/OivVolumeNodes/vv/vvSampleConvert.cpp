/*
 * Converts blocks of samples between stored and requested formats, using the range lo..hi to
 * relate codes to physical values. vvSelectSampleConversion picks a function for a pair of
 * formats; prepare uses that pointer as a key to choose a sign flip, a 256-entry table or a
 * per-sample loop, and does the work that depends on the range once. convert then just dispatches
 * on m_kind, and convertInPlace feeds it through a stack buffer. The vvConvert functions are
 * one-call forms of the same machinery. Which loops are used depends on a process-wide instruction
 * set setting.
 */
#include "OivVolumeNodes/vv/vvSampleConvert.h"

#include "OivVolumeNodes/vv/vvRounding.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the conversions rely on IEEE single and double precision");

// Samples per step of an in-place conversion: a step's stored samples are staged on the
// stack and converted from there into the buffer.
constexpr std::size_t STAGE = 4096;

// Decoding multiplies a code index by d8 or d16 and adds b; e8 and e16 are the factors for the
// opposite direction. The products are formed in double and narrowed once. With lo = 0 and hi =
// 255 both d8 and e8 come out as 1.
vvConvertConstants makeConstants(double lo, double hi) {
    const double range = hi - lo;
    vvConvertConstants k;
    k.b = static_cast<float>(lo);
    k.d8 = static_cast<float>(range * 0.00392156862745098);
    k.d16 = static_cast<float>(range * 1.5259021896696422e-05);
    // range == 0 gives an infinite factor; every encoding then meets a non-finite quantity.
    k.e8 = static_cast<float>(255.0 / range);
    k.e16 = static_cast<float>(65535.0 / range);
    return k;
}

// --- instruction set in use ---

int detectIsa() {
#if defined(OIVVN_HAVE_AVX2_LOOPS)
    // The processor data has to be filled in before the queries below; the call matters when
    // detection runs ahead of the runtime's own constructors.
    __builtin_cpu_init();
    // Both tests include the system's support of the AVX register state.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return VV_KERNELS_AVX2;
#endif
    return VV_KERNELS_BASELINE;
}

// -1 means not detected yet. Relaxed ordering is enough because the number is the whole message:
// no other data is published through it, and threads that race in activeIsa detect the same value.
std::atomic<int> g_isa{-1};

int activeIsa() {
    int isa = g_isa.load(std::memory_order_relaxed);
    if (isa < 0) {
        isa = detectIsa();
        g_isa.store(isa, std::memory_order_relaxed);
    }
    return isa;
}

const vvConvertLoops& loopsFor(int isa) {
#if defined(OIVVN_HAVE_AVX2_LOOPS)
    if (isa == VV_KERNELS_AVX2)
        return vvConvertLoopsAvx2;
#endif
    (void)isa;
    // In a build without the AVX2 loops, isa is not looked at and the baseline serves any value.
    return vvConvertLoopsBaseline;
}

// --- the conversions without per-sample arithmetic ---

// Inverts the top bit of every element of `size` bytes, in blocks of 64 bytes: the mask has
// the top bit of each element set, which holds in either byte order. In place when src and
// dst are the same.
void flipTopBits(const unsigned char* src, unsigned char* dst, std::size_t count, std::size_t size,
                 std::uint64_t mask) {
    // The copies through memcpy put no alignment demand on src or dst. 64 is a multiple of both
    // element sizes in use, 1 and 2, so the block loop never splits an element and the tail starts
    // on a whole one.
    const std::size_t total = count * size;
    std::size_t i = 0;
    for (; i + 64 <= total; i += 64) {
        std::uint64_t words[8];
        std::memcpy(words, src + i, sizeof words);
        for (std::uint64_t& word : words)
            word ^= mask;
        std::memcpy(dst + i, words, sizeof words);
    }
    for (; i < total; i += size) { // the last elements, fewer than 64 bytes
        std::uint64_t word = 0;
        // The element lands in the first bytes of the word, where the mask has its pattern as
        // well. Byte 0x80 (-128 as signed) becomes 0x00, and 0x7F (127) becomes 0xFF (255).
        std::memcpy(&word, src + i, size);
        word ^= mask;
        std::memcpy(dst + i, &word, size);
    }
}

template <class Out>
void lookUp(const unsigned char* table, const unsigned char* src, unsigned char* dst,
            std::size_t count) {
    // The table arrives as raw bytes; a typed local copy can be indexed without relying on the
    // alignment of the original.
    Out values[256];
    std::memcpy(values, table, sizeof values);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(dst + i * sizeof(Out), &values[src[i]], sizeof(Out));
}

// The output of each 8-bit code, by the code's byte, into table: widening to 16-bit physical
// values (the code itself when the range is the output's own 8-bit code range, else the
// decoded value rounded and saturated), or decoding to float.
template <class In, class Out> void buildTable(double lo, double hi, unsigned char* table) {
    constexpr bool signedIn = std::numeric_limits<In>::is_signed;
    constexpr int inOffset = signedIn ? 128 : 0; // stored code -> index from lowest
    const vvConvertConstants k = makeConstants(lo, hi);
    Out values[256];
    if constexpr (std::is_floating_point<Out>::value) {
        for (int byte = 0; byte < 256; ++byte) {
            // Sign-extends the byte without a narrowing cast: 0xFF becomes 0x7F - 128 = -1, and
            // 0x80 becomes 0 - 128 = -128.
            const int code = signedIn ? (byte ^ 0x80) - 128 : byte;
            // Adding inOffset makes the lowest code index 0, so it decodes to lo itself, narrowed
            // to float. With lo = -1 and hi = 1, signed code 127 is index 255 and decodes to about
            // 1.
            values[byte] = static_cast<float>(static_cast<double>(code + inOffset) *
                                                  static_cast<double>(k.d8) +
                                              static_cast<double>(k.b));
        }
    } else {
        constexpr bool signedOut = std::numeric_limits<Out>::is_signed;
        constexpr int outOffset = signedOut ? -128 : 0; // index -> output code (identity)
        const double codeLow = signedOut ? -128.0 : 0.0;
        const double codeHigh = signedOut ? 127.0 : 255.0;
        // When the range is the 8-bit code range of the output's signedness, the physical values
        // are the codes, and integer arithmetic gives them without rounding. The bounds are
        // rounded first, so hi = 127.4 still counts as 127.
        const bool codes = vvRoundHalfEven(lo) == codeLow && vvRoundHalfEven(hi) == codeHigh;
        constexpr int low = std::numeric_limits<Out>::min();
        constexpr int high = std::numeric_limits<Out>::max();
        for (int byte = 0; byte < 256; ++byte) {
            const int code = signedIn ? (byte ^ 0x80) - 128 : byte;
            if (codes) {
                // An unsigned byte 200 with the range -128..127 and signed output gives 200 + 0 -
                // 128 = 72.
                values[byte] = static_cast<Out>(code + inOffset + outOffset);
                continue;
            }
            // With an infinite hi, index 0 gives NaN and the others +infinity. The test below
            // sends both to the lowest output, whereas vvRoundToCode alone would saturate
            // +infinity at the highest.
            const float v = static_cast<float>(static_cast<double>(code + inOffset) *
                                                   static_cast<double>(k.d8) +
                                               static_cast<double>(k.b));
            // Rounded and saturated at the output's bounds; a value that is not finite
            // counts as below every bound.
            const int c = std::isfinite(v) ? vvRoundToCode(v, low, high) : low;
            values[byte] = static_cast<Out>(c);
        }
    }
    std::memcpy(table, values, sizeof values);
}

// True when the integer shortcut of 16 -> 8 bits gives the exact result for all 65536 codes.
bool shortcutHolds(vvConvertLoop exact, vvConvertLoop shortcut, const vvConvertConstants& k) {
    constexpr std::size_t CODES = 65536;
    // One block holds three arrays: 2 * 65536 bytes of input codes, then 65536 bytes for each of
    // the two results. If the allocation fails the answer is false, which merely keeps the exact
    // loop.
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[CODES * 4]);
    if (!bytes)
        return false;
    unsigned char* codes = bytes.get();
    unsigned char* want = codes + 2 * CODES;
    unsigned char* got = want + CODES;
    // Counting through the 16-bit patterns covers signed and unsigned codes alike, since the loops
    // read the same bytes either way.
    for (std::size_t i = 0; i < CODES; ++i) {
        const auto s = static_cast<std::uint16_t>(i);
        std::memcpy(codes + 2 * i, &s, 2);
    }
    exact(codes, want, CODES, k);
    shortcut(codes, got, CODES, k);
    // A single differing byte rejects the shortcut. The trial converts 131072 samples in total,
    // which is why prepare avoids repeating it for an unchanged request.
    return std::memcmp(want, got, CODES) == 0;
}

void convertExact(int fileFormat, int outputFormat, void* buffer, int count, double lo, double hi) {
    if (count <= 0)
        return;
    vvSampleConversion conversion;
    // The final false rules out the shortcut, so a one-off call does not pay for the 65536-code
    // trial. The conversion object is new each time and a table is rebuilt with it; for many
    // blocks of one range, preparing a vvSampleConversion once is cheaper.
    conversion.prepare(fileFormat, outputFormat, lo, hi, false);
    conversion.convertInPlace(buffer, count);
}

} // namespace

int vvSampleKernelIsa() {
    return activeIsa();
}

bool vvSampleKernelIsaAvailable(int isa) {
    if (isa == VV_KERNELS_BASELINE)
        return true;
    // Asks the processor, not the current setting, so after a switch to the baseline the AVX2
    // loops can still be selected again.
    return isa == VV_KERNELS_AVX2 && detectIsa() == VV_KERNELS_AVX2;
}

bool vvSetSampleKernelIsa(int isa) {
    if (!vvSampleKernelIsaAvailable(isa))
        return false;
    // Conversions already prepared keep their loops until their next prepare, which notices the
    // changed setting and rebuilds.
    g_isa.store(isa, std::memory_order_relaxed);
    return true;
}

vvSampleConversion::vvSampleConversion()
    : m_kind(Kind::None), m_fileFormat(-1), m_outputFormat(-1), m_lo(0.0), m_hi(0.0), m_isa(-1),
      m_storedBytes(0), m_outputBytes(0), m_shortcutAllowed(false), m_shortcut(false),
      m_constants(), m_loop(nullptr), m_table() {}

// Clears the formats and instruction set that prepare compares with. The constants and the table
// keep their old contents, which convert does not read while m_kind is None.
void vvSampleConversion::reset() {
    m_kind = Kind::None;
    m_fileFormat = m_outputFormat = -1;
    m_isa = -1;
    m_storedBytes = m_outputBytes = 0;
    m_shortcut = false;
    m_loop = nullptr;
}

// Returns false when the pair has no conversion, which includes equal formats. A repeated request
// with the same arguments and instruction set skips the setup, so calling this before each block
// costs little. The range is compared by bits: 0.0 and -0.0 count as different, and the price is
// just a rebuild.
bool vvSampleConversion::prepare(int fileFormat, int outputFormat, double lo, double hi,
                                 bool allowShortcut) {
    // Read once, so the value remembered in m_isa and the loops taken below belong together even
    // if another thread changes the setting meanwhile.
    const int isa = activeIsa();
    // The same range compared bit for bit, so that NaN bounds are the same range too.
    if (fileFormat == m_fileFormat && outputFormat == m_outputFormat && isa == m_isa &&
        allowShortcut == m_shortcutAllowed && std::memcmp(&lo, &m_lo, sizeof lo) == 0 &&
        std::memcmp(&hi, &m_hi, sizeof hi) == 0)
        return isActive();
    reset();
    m_fileFormat = fileFormat;
    m_outputFormat = outputFormat;
    m_lo = lo;
    m_hi = hi;
    m_isa = isa;
    m_shortcutAllowed = allowShortcut;
    m_constants = makeConstants(lo, hi);
    const vvConvertLoops& loops = loopsFor(isa);

    const SampleConvertFn fn = vvSelectSampleConversion(fileFormat, outputFormat);
    // The request is already remembered at this point, so asking again for the same unsupported
    // pair ends at the early return above.
    if (!fn)
        return false;
    // Relies on the numbering of the formats: those up to SAMPLE_UINT8 take one byte, and the
    // remaining integer formats two. A new format code must fit this order or be tested
    // separately.
    m_storedBytes = fileFormat == SAMPLE_FLOAT32 ? 4 : (fileFormat <= SAMPLE_UINT8 ? 1 : 2);
    m_outputBytes = outputFormat == SAMPLE_FLOAT32 ? 4 : (outputFormat <= SAMPLE_UINT8 ? 1 : 2);
    // The function pointer serves as an identifier here and is not called. One flip function
    // covers both directions between signed and unsigned bytes.
    if (fn == vvConvertFlipSign8) {
        m_kind = Kind::Flip8;
    } else if (fn == vvConvertFlipSign16) {
        m_kind = Kind::Flip16;
    } else if (fn == vvConvertInt8ToInt16) {
        buildTable<std::int8_t, std::int16_t>(lo, hi, m_table);
        m_kind = Kind::Table8;
    } else if (fn == vvConvertUInt8ToInt16) {
        buildTable<std::uint8_t, std::int16_t>(lo, hi, m_table);
        m_kind = Kind::Table8;
    } else if (fn == vvConvertInt8ToUInt16) {
        buildTable<std::int8_t, std::uint16_t>(lo, hi, m_table);
        m_kind = Kind::Table8;
    } else if (fn == vvConvertUInt8ToUInt16) {
        buildTable<std::uint8_t, std::uint16_t>(lo, hi, m_table);
        m_kind = Kind::Table8;
    } else if (fn == vvConvertInt8ToFloat) {
        buildTable<std::int8_t, float>(lo, hi, m_table);
        m_kind = Kind::Table8;
    } else if (fn == vvConvertUInt8ToFloat) {
        buildTable<std::uint8_t, float>(lo, hi, m_table);
        m_kind = Kind::Table8;
    } else {
        // What is left works sample by sample. A function added to vvSelectSampleConversion needs
        // its own branch in this chain, because an unmatched one ends in the last branch,
        // floatToUInt16.
        m_kind = Kind::Loop;
        if (fn == vvConvertInt16ToFloat)
            m_loop = loops.int16ToFloat;
        else if (fn == vvConvertUInt16ToFloat)
            m_loop = loops.uint16ToFloat;
        else if (fn == vvConvertInt16ToInt8 || fn == vvConvertInt16ToUInt8) {
            const bool signedOut = fn == vvConvertInt16ToInt8;
            const vvConvertLoop exact = signedOut ? loops.int16ToInt8 : loops.int16ToUInt8;
            const vvConvertLoop shortcut =
                signedOut ? loops.int16ToInt8Shortcut : loops.int16ToUInt8Shortcut;
            // The shortcut's result depends on the constants, so it is tried afresh for each new
            // range. The && keeps the trial from running when the caller has not allowed the
            // shortcut.
            m_shortcut = allowShortcut && shortcutHolds(exact, shortcut, m_constants);
            m_loop = m_shortcut ? shortcut : exact;
        } else if (fn == vvConvertFloatToInt8)
            m_loop = loops.floatToInt8;
        else if (fn == vvConvertFloatToUInt8)
            m_loop = loops.floatToUInt8;
        else if (fn == vvConvertFloatToInt16)
            m_loop = loops.floatToInt16;
        else
            m_loop = loops.floatToUInt16;
    }
    return true;
}

void vvSampleConversion::convert(const void* src, void* dst, std::size_t count) const {
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    switch (m_kind) {
    // Nothing is written in these cases; dst keeps its contents.
    case Kind::None:
    case Kind::Identity:
        return;
    case Kind::Flip8:
        flipTopBits(in, out, count, 1, 0x8080808080808080u);
        return;
    case Kind::Flip16:
        flipTopBits(in, out, count, 2, 0x8000800080008000u);
        return;
    case Kind::Table8:
        // Just the width matters, as the entries are copied bit for bit: uint16_t carries signed
        // results too, and uint32_t carries floats.
        if (m_outputBytes == 2)
            lookUp<std::uint16_t>(m_table, in, out, count);
        else
            lookUp<std::uint32_t>(m_table, in, out, count);
        return;
    case Kind::Loop:
        m_loop(in, out, count, m_constants);
        return;
    }
}

// The in-place form of a prepared conversion: from the end when the output is wider, so no
// output reaches stored bytes still to be read, from the start otherwise.
void vvSampleConversion::convertInPlace(void* buffer, int count) const {
    if (count <= 0 || !isActive())
        return;
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    const std::size_t in = static_cast<std::size_t>(m_storedBytes);
    const std::size_t out = static_cast<std::size_t>(m_outputBytes);
    // Room for a full step of the widest stored sample, 4 bytes: 16384 bytes of stack. Staging is
    // needed because the source and destination of a step can overlap in the buffer.
    unsigned char stage[STAGE * 4];
    const std::size_t total = static_cast<std::size_t>(count);
    if (out > in) {
        // The buffer must have room for count output samples. For 5000 bytes widened to float, the
        // first step reads bytes 904 to 4999 and writes 3616 to 19999; the 904 bytes still to be
        // read lie below that. The last step handles them from 0.
        for (std::size_t end = total; end > 0;) {
            const std::size_t n = std::min(end, STAGE);
            const std::size_t first = end - n;
            std::memcpy(stage, bytes + first * in, n * in);
            convert(stage, bytes + first * out, n);
            end = first;
        }
    } else {
        // Outputs are no wider than inputs, so writing stays behind reading. With 5000 floats
        // narrowed to bytes, the first step reads bytes 0 to 16383 and writes 0 to 4095, and the
        // next one reads from 16384.
        for (std::size_t first = 0; first < total; first += STAGE) {
            const std::size_t n = std::min(total - first, STAGE);
            std::memcpy(stage, bytes + first * in, n * in);
            convert(stage, bytes + first * out, n);
        }
    }
}

// The range is ignored because the flip maps lowest code to lowest code. Being its own inverse, it
// serves signed to unsigned and back.
void vvConvertFlipSign8(void* buffer, int count, double, double) {
    if (count > 0) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        flipTopBits(bytes, bytes, static_cast<std::size_t>(count), 1, 0x8080808080808080u);
    }
}

// -32768 (0x8000) becomes 0 and 32767 (0x7FFF) becomes 65535.
void vvConvertFlipSign16(void* buffer, int count, double, double) {
    if (count > 0) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        flipTopBits(bytes, bytes, static_cast<std::size_t>(count), 2, 0x8000800080008000u);
    }
}

// The 8-bit inputs go through a table, so even a short call computes 256 entries first.
void vvConvertInt8ToInt16(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_INT8, SAMPLE_INT16, buffer, count, lo, hi);
}

void vvConvertUInt8ToInt16(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_UINT8, SAMPLE_INT16, buffer, count, lo, hi);
}

void vvConvertInt8ToUInt16(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_INT8, SAMPLE_UINT16, buffer, count, lo, hi);
}

void vvConvertUInt8ToUInt16(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_UINT8, SAMPLE_UINT16, buffer, count, lo, hi);
}

// The buffer holds count bytes on entry but needs 4 * count bytes for the result.
void vvConvertInt8ToFloat(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_INT8, SAMPLE_FLOAT32, buffer, count, lo, hi);
}

void vvConvertUInt8ToFloat(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_UINT8, SAMPLE_FLOAT32, buffer, count, lo, hi);
}

// 65536 possible codes are too many for the table, so this direction runs a loop over the samples.
void vvConvertInt16ToFloat(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_INT16, SAMPLE_FLOAT32, buffer, count, lo, hi);
}

void vvConvertUInt16ToFloat(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_UINT16, SAMPLE_FLOAT32, buffer, count, lo, hi);
}

// The results fill the first count bytes; the second half of the buffer keeps old input.
void vvConvertInt16ToInt8(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_INT16, SAMPLE_INT8, buffer, count, lo, hi);
}

void vvConvertInt16ToUInt8(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_INT16, SAMPLE_UINT8, buffer, count, lo, hi);
}

// Output is packed at the front, a quarter of the input's length.
void vvConvertFloatToInt8(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_FLOAT32, SAMPLE_INT8, buffer, count, lo, hi);
}

void vvConvertFloatToUInt8(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_FLOAT32, SAMPLE_UINT8, buffer, count, lo, hi);
}

void vvConvertFloatToInt16(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_FLOAT32, SAMPLE_INT16, buffer, count, lo, hi);
}

void vvConvertFloatToUInt16(void* buffer, int count, double lo, double hi) {
    convertExact(SAMPLE_FLOAT32, SAMPLE_UINT16, buffer, count, lo, hi);
}

// A null result tells prepare that there is nothing it can run for the pair. The set is not
// symmetric: 16-bit signed input can become unsigned, but unsigned 16-bit input converts to float
// alone.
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
            // No range is involved in this pair, in contrast to the other conversions from 16
            // bits.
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
    // Unknown format codes are refused here, before prepare derives sample widths from them.
    default:
        return nullptr;
    }
}
