#pragma once

#include <cstdint>

// Sample-format codes of the bricked volume file. Integer codes stand for physical values
// linearly between the file's minimum and maximum; 4, 5 and 7 are four-byte codes that
// nothing converts (7 is the code of a new info header). Any other code names no format: the
// store refuses a file that carries one, so no read ever has to guess its width.
enum vvSampleFormat {
    SAMPLE_INT8 = 0,
    SAMPLE_UINT8 = 1,
    SAMPLE_INT16 = 2,
    SAMPLE_UINT16 = 3,
    SAMPLE_FLOAT32 = 6,
};

// The highest code that names a format.
enum : int { SAMPLE_FORMAT_LAST_NAMED = 7 };

// Bytes per sample of a code that names a format; 0 for any other code.
constexpr int vvSampleFormatBytes(int code) {
    return code < 0 || code > SAMPLE_FORMAT_LAST_NAMED ? 0
           : code <= SAMPLE_UINT8                      ? 1
           : code <= SAMPLE_UINT16                     ? 2
                                                       : 4;
}

constexpr bool vvSampleFormatIsNamed(int code) {
    return vvSampleFormatBytes(code) != 0;
}

// The codes whose samples the library converts, the five that a read may also ask for.
constexpr bool vvSampleFormatIsConverted(int code) {
    return code == SAMPLE_INT8 || code == SAMPLE_UINT8 || code == SAMPLE_INT16 ||
           code == SAMPLE_UINT16 || code == SAMPLE_FLOAT32;
}

// Calls fn with a value of the element type of a converted code (std::int8_t, std::uint8_t,
// std::int16_t, std::uint16_t or float) and returns its result; false for any other code.
// The one dispatch from a code to a C++ type.
template <class Fn> bool vvWithSampleType(int code, Fn&& fn) {
    switch (code) {
    case SAMPLE_INT8:
        return fn(std::int8_t());
    case SAMPLE_UINT8:
        return fn(std::uint8_t());
    case SAMPLE_INT16:
        return fn(std::int16_t());
    case SAMPLE_UINT16:
        return fn(std::uint16_t());
    case SAMPLE_FLOAT32:
        return fn(float());
    default:
        return false;
    }
}
