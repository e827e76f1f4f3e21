#pragma once

// The arithmetic loops of the sample conversions, built once for the baseline instruction
// set and, on x86-64, once more for AVX2 with FMA; the conversions pick a set at run time.
// Internal to the library: vvSampleConvert.h is the interface.

#include <cstddef>

// The per-call constants of a conversion, narrowed to float as the format defines them.
struct vvConvertConstants {
    float b;
    float d8;
    float d16;
    float e8;
    float e16;
};

// Converts count packed samples from src to dst; the two do not overlap.
using vvConvertLoop = void (*)(const unsigned char* src, unsigned char* dst, std::size_t count,
                               const vvConvertConstants& k);

// One loop per conversion that does arithmetic on every sample.
struct vvConvertLoops {
    vvConvertLoop int16ToFloat;
    vvConvertLoop uint16ToFloat;
    vvConvertLoop int16ToInt8;
    vvConvertLoop int16ToUInt8;
    // (s + 32896) / 257, less 128 for a signed output: equal to the two above for sane
    // ranges only, so used only where a check of every code has shown it.
    vvConvertLoop int16ToInt8Shortcut;
    vvConvertLoop int16ToUInt8Shortcut;
    vvConvertLoop floatToInt8;
    vvConvertLoop floatToUInt8;
    vvConvertLoop floatToInt16;
    vvConvertLoop floatToUInt16;
};

extern const vvConvertLoops vvConvertLoopsBaseline;
#if defined(OIVVN_HAVE_AVX2_LOOPS)
extern const vvConvertLoops vvConvertLoopsAvx2;
#endif
