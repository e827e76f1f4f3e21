/*
 * Finds the storage code that stands for physical zero in a given value range.
 */
#include "OivVolumeNodes/vv/vvFillValue.h"

#include "OivVolumeNodes/vv/vvRounding.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <cmath>

float vvFillValue(int sampleFormat, float lo, double hi) {
    double codes, half;
    int lowest, highest;
    if (sampleFormat == SAMPLE_INT8) {
        codes = 255.0;
        half = 128.0;
        lowest = -128;
        highest = 127;
    } else if (sampleFormat == SAMPLE_INT16) {
        codes = 65535.0;
        half = 32768.0;
        lowest = -32768;
        highest = 32767;
    } else {
        return 0.0f;
    }
    const double quotient = codes / (hi - static_cast<double>(lo));
    if (!std::isfinite(quotient)) {
        return static_cast<float>(lowest);
    }
    // For SAMPLE_INT8 with lo = -1 and hi = 1 the quotient is 127.5, t is 127.5 - 128 = -0.5, and
    // the tie goes to the even code 0.
    const float t = static_cast<float>(quotient * -static_cast<double>(lo) - half);
    return static_cast<float>(vvRoundToCode(t, lowest, highest));
}
