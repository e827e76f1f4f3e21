#pragma once

// The bodies of vvConvertLoops, included by one source file per instruction set. Every
// function here has internal linkage, and so has every function of a library header that
// they call (vvRounding.h): a shared copy built for AVX2 could otherwise be the one the
// linker keeps for the baseline code too.

#include "OivVolumeNodes/vv/vvRounding.h"
#include "OivVolumeNodes/vv/vvSampleKernels.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Samples per chunk: a chunk is copied to the stack, converted between two unaliased local
// arrays (which the compiler vectorises) and copied out, so the stored bytes need no
// alignment.
constexpr int LOOP_CHUNK = 512;
// A chunk's converted length is rounded up to whole steps: a multiple of every vector width.
constexpr std::size_t LOOP_STEP = 32;
static_assert(std::size_t(LOOP_CHUNK) % LOOP_STEP == 0, "a chunk holds whole steps");

// The physical value of the code `index` steps above the lowest code. The product is exact
// in double (at most 17 + 24 significant bits), so a fused multiply-add gives the same sum.
inline float decodeIndex(int index, float step, float base) {
    return static_cast<float>(static_cast<double>(index) * static_cast<double>(step) +
                              static_cast<double>(base));
}

// The quantity that an encoding rounds: the offset from b scaled in double precision and
// narrowed to float.
inline float scaledOffset(float x, float base, float factor) {
    return static_cast<float>((static_cast<double>(x) - static_cast<double>(base)) *
                              static_cast<double>(factor));
}

// Saturating rounding onto the integer codes low..high, with the conversions' own rule for a
// non-finite quantity (hi == lo gives one for every sample): it counts as below every bound,
// so an infinity gives low rather than saturating.
inline int roundSaturate(float t, int low, int high) {
    const int c = vvRoundToCode(t, low, high);
    return __builtin_fabsf(t) <= FLT_MAX ? c : low;
}

// Unsigned code c of [0, codes - 1] to the output type: c itself, or re-centred by half the
// range for a signed output.
template <class Out> inline Out fromUnsignedCode(int c) {
    constexpr int offset = Out(-1) < Out(0) ? -(1 << (8 * sizeof(Out) - 1)) : 0;
    return static_cast<Out>(c + offset);
}

template <class In, class Out, class Op>
inline void convertLoop(const unsigned char* src, unsigned char* dst, std::size_t count,
                        const Op& op) {
    In in[LOOP_CHUNK];
    Out out[LOOP_CHUNK];
    for (std::size_t first = 0; first < count; first += LOOP_CHUNK) {
        const std::size_t n =
            count - first < std::size_t(LOOP_CHUNK) ? count - first : std::size_t(LOOP_CHUNK);
        // A short run (a thin slice reads one per trace) converts only up to the next whole
        // step, the few padding samples zeroed, not a whole chunk.
        const std::size_t padded = (n + LOOP_STEP - 1) / LOOP_STEP * LOOP_STEP;
        std::memcpy(in, src + first * sizeof(In), n * sizeof(In));
        if (n < padded)
            std::memset(in + n, 0, (padded - n) * sizeof(In));
        for (std::size_t k = 0; k < padded; ++k)
            out[k] = op(in[k]);
        std::memcpy(dst + first * sizeof(Out), out, n * sizeof(Out));
    }
}

template <class In>
void decode16Loop(const unsigned char* src, unsigned char* dst, std::size_t count,
                  const vvConvertConstants& k) {
    constexpr int inOffset = In(-1) < In(0) ? 32768 : 0;
    const float step = k.d16, base = k.b;
    convertLoop<In, float>(src, dst, count, [step, base](In s) {
        return decodeIndex(static_cast<int>(s) + inOffset, step, base);
    });
}

// The stored code is decoded to its physical value and that value encoded with e8.
template <class Out>
void narrow16To8Loop(const unsigned char* src, unsigned char* dst, std::size_t count,
                     const vvConvertConstants& k) {
    const vvConvertConstants c = k;
    convertLoop<std::int16_t, Out>(src, dst, count, [c](std::int16_t s) {
        const float v = decodeIndex(static_cast<int>(s) + 32768, c.d16, c.b);
        return fromUnsignedCode<Out>(roundSaturate(scaledOffset(v, c.b, c.e8), 0, 255));
    });
}

// (index + 128) / 257 with index = s + 32768 is, over every index, the high half of
// min(index + 128, 65535) * 0xFF01 shifted right by 8: sixteen-bit lanes suffice.
inline int shortcutCode(std::int16_t s) {
    const std::uint32_t index = static_cast<std::uint32_t>(static_cast<int>(s) + 32768);
    return static_cast<int>((index + 128u) / 257u);
}

template <class Out>
void narrow16To8ShortcutLoop(const unsigned char* src, unsigned char* dst, std::size_t count,
                             const vvConvertConstants&) {
    std::size_t i = 0;
#if defined(__AVX2__) || defined(__SSE2__)
    const bool signedOut = Out(-1) < Out(0);
#if defined(__AVX2__)
    using Vec = __m256i;
    constexpr std::size_t LANES = 32; // samples per step: two vectors in, one out
    const Vec top = _mm256_set1_epi16(static_cast<short>(0x8000));
    const Vec half = _mm256_set1_epi16(128);
    const Vec factor = _mm256_set1_epi16(static_cast<short>(0xFF01));
    const Vec recentre = _mm256_set1_epi8(static_cast<char>(signedOut ? 0x80 : 0));
    auto codes = [&](Vec v) {
        v = _mm256_adds_epu16(_mm256_xor_si256(v, top), half);
        return _mm256_srli_epi16(_mm256_mulhi_epu16(v, factor), 8);
    };
    for (; i + LANES <= count; i += LANES) {
        const Vec a = _mm256_loadu_si256(reinterpret_cast<const Vec*>(src + 2 * i));
        const Vec b = _mm256_loadu_si256(reinterpret_cast<const Vec*>(src + 2 * i + 32));
        // The pack works within 128-bit halves; the permutation restores the order.
        Vec c = _mm256_permute4x64_epi64(_mm256_packus_epi16(codes(a), codes(b)), 0xD8);
        c = _mm256_xor_si256(c, recentre);
        _mm256_storeu_si256(reinterpret_cast<Vec*>(dst + i), c);
    }
#else
    using Vec = __m128i;
    constexpr std::size_t LANES = 16;
    const Vec top = _mm_set1_epi16(static_cast<short>(0x8000));
    const Vec half = _mm_set1_epi16(128);
    const Vec factor = _mm_set1_epi16(static_cast<short>(0xFF01));
    const Vec recentre = _mm_set1_epi8(static_cast<char>(signedOut ? 0x80 : 0));
    auto codes = [&](Vec v) {
        v = _mm_adds_epu16(_mm_xor_si128(v, top), half);
        return _mm_srli_epi16(_mm_mulhi_epu16(v, factor), 8);
    };
    for (; i + LANES <= count; i += LANES) {
        const Vec a = _mm_loadu_si128(reinterpret_cast<const Vec*>(src + 2 * i));
        const Vec b = _mm_loadu_si128(reinterpret_cast<const Vec*>(src + 2 * i + 16));
        const Vec c = _mm_xor_si128(_mm_packus_epi16(codes(a), codes(b)), recentre);
        _mm_storeu_si128(reinterpret_cast<Vec*>(dst + i), c);
    }
#endif
#endif
    for (; i < count; ++i) {
        std::int16_t s;
        std::memcpy(&s, src + 2 * i, 2);
        const Out c = fromUnsignedCode<Out>(shortcutCode(s));
        std::memcpy(dst + i, &c, 1);
    }
}

template <class Out>
void encodeFloatLoop(const unsigned char* src, unsigned char* dst, std::size_t count,
                     const vvConvertConstants& k) {
    const float base = k.b;
    const float factor = sizeof(Out) == 1 ? k.e8 : k.e16;
    constexpr int high = sizeof(Out) == 1 ? 255 : 65535;
    std::size_t done = 0;
#if defined(__AVX2__)
    // The same operations as the scalar form, eight samples at a time: the offset and the
    // product in double precision, narrowed to float, then vvRoundToCode's rule on [0, high]
    // and the rule for non-finite quantities.
    constexpr std::size_t LANES = 32;
    const __m256d baseD = _mm256_set1_pd(static_cast<double>(base));
    const __m256d factorD = _mm256_set1_pd(static_cast<double>(factor));
    const __m256 lowF = _mm256_setzero_ps();
    const __m256 highF = _mm256_set1_ps(static_cast<float>(high));
    const __m256 largest = _mm256_set1_ps(FLT_MAX);
    const __m256 noSign = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const bool signedOut = Out(-1) < Out(0);
    // Eight codes from eight stored floats; each half is widened straight from memory.
    auto codes = [&](const unsigned char* at) {
        const __m256d x0 = _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(at)));
        const __m256d x1 = _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(at + 16)));
        const __m128 t0 = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(x0, baseD), factorD));
        const __m128 t1 = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(x1, baseD), factorD));
        const __m256 t = _mm256_insertf128_ps(_mm256_castps128_ps256(t0), t1, 1);
        __m256 c = _mm256_max_ps(t, lowF); // t > low ? t : low (NaN fails the test)
        c = _mm256_min_ps(c, highF);       // c < high ? c : high
        // Half to even by the instruction's own rounding, not the mode: the rule of
        // vvRoundToCode, and exact between the integer bounds.
        c = _mm256_round_ps(c, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256i code = _mm256_cvttps_epi32(c);
        const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(t, noSign), largest, _CMP_LE_OQ);
        return _mm256_and_si256(code, _mm256_castps_si256(finite)); // low = 0 elsewhere
    };
    // The packs work within 128-bit halves: one permutation at the end restores the order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; done + LANES <= count; done += LANES) {
        const unsigned char* at = src + 4 * done;
        const __m256i ab = _mm256_packus_epi32(codes(at), codes(at + 32));
        const __m256i cd = _mm256_packus_epi32(codes(at + 64), codes(at + 96));
        if constexpr (sizeof(Out) == 1) {
            __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
            bytes =
                _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(signedOut ? 0x80 : 0)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + done), bytes);
        } else {
            const __m256i flip = _mm256_set1_epi16(static_cast<short>(signedOut ? 0x8000 : 0));
            const __m256i lo = _mm256_xor_si256(_mm256_permute4x64_epi64(ab, 0xD8), flip);
            const __m256i hi = _mm256_xor_si256(_mm256_permute4x64_epi64(cd, 0xD8), flip);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * done), lo);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * done + 32), hi);
        }
    }
#endif
    convertLoop<float, Out>(
        src + 4 * done, dst + sizeof(Out) * done, count - done, [base, factor](float x) {
            return fromUnsignedCode<Out>(roundSaturate(scaledOffset(x, base, factor), 0, high));
        });
}

constexpr vvConvertLoops LOOPS = {
    decode16Loop<std::int16_t>,           decode16Loop<std::uint16_t>,
    narrow16To8Loop<std::int8_t>,         narrow16To8Loop<std::uint8_t>,
    narrow16To8ShortcutLoop<std::int8_t>, narrow16To8ShortcutLoop<std::uint8_t>,
    encodeFloatLoop<std::int8_t>,         encodeFloatLoop<std::uint8_t>,
    encodeFloatLoop<std::int16_t>,        encodeFloatLoop<std::uint16_t>,
};

} // namespace
