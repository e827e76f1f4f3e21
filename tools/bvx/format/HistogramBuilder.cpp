/*
 * Counts samples into 256 bins with the library writer's own binning and reads statistics back
 * out. Counts grow in 64 bits through add and merge, so several builders can each take a share of
 * the samples and be merged. The array from bins() is the narrowed form that percentile works on.
 */
#include "format/HistogramBuilder.h"

#include "OivVolumeNodes/vv/vvBrickedFileWriter.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// The last branch takes every integer type that is not one byte wide, so the instantiations at the
// end must stay at 8 and 16 bits.
template <class T> int formatOf() {
    if constexpr (std::is_floating_point_v<T>)
        return SAMPLE_FLOAT32;
    else if constexpr (sizeof(T) == 1)
        return std::is_signed_v<T> ? SAMPLE_INT8 : SAMPLE_UINT8;
    else
        return std::is_signed_v<T> ? SAMPLE_INT16 : SAMPLE_UINT16;
}

} // namespace

HistogramBuilder::HistogramBuilder(float lo, float hi) : m_lo(lo), m_hi(hi), m_counts{} {}

template <class T> void HistogramBuilder::add(const T* samples, int n) {
    if (n > 0)
        vvBrickedFileWriter::addToHistogram(formatOf<T>(), samples, static_cast<std::size_t>(n),
                                            m_lo, m_hi, m_counts.data());
}

// For float samples both builders need the same range, or equal bins would stand for different
// values.
void HistogramBuilder::merge(const HistogramBuilder& other) {
    for (std::size_t b = 0; b < m_counts.size(); ++b)
        m_counts[b] += other.m_counts[b];
}

std::array<std::uint32_t, HistogramBuilder::BIN_COUNT> HistogramBuilder::bins() const {
    std::array<std::uint32_t, BIN_COUNT> out;
    for (std::size_t b = 0; b < m_counts.size(); ++b)
        out[b] = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(m_counts[b], std::numeric_limits<std::uint32_t>::max()));
    return out;
}

// Sums the unsaturated counts, so the result can exceed the sum of bins().
std::uint64_t HistogramBuilder::total() const {
    std::uint64_t sum = 0;
    for (std::uint64_t c : m_counts)
        sum += c;
    return sum;
}

double HistogramBuilder::binCentre(int bin, double lo, double hi) {
    return lo + (bin + 0.5) * (hi - lo) / BIN_COUNT;
}

double HistogramBuilder::percentile(const std::array<std::uint32_t, BIN_COUNT>& bins,
                                    double percent, double lo, double hi) {
    double total = 0.0;
    for (std::uint32_t b : bins)
        total += b;
    if (total <= 0.0)
        return lo;
    // With 10 samples in each of bins 0 and 1, 75 percent wants 15: bin 1 is entered with below =
    // 10, within is 0.5, and the result lies 1.5 bins above lo.
    const double wanted = total * percent / 100.0;
    double below = 0.0;
    for (int b = 0; b < BIN_COUNT; ++b) {
        const double here = bins[static_cast<std::size_t>(b)];
        // Skipping empty bins avoids a division by zero and makes 0 percent the lower edge of the
        // first filled bin.
        if (below + here >= wanted && here > 0.0) {
            const double within = (wanted - below) / here;
            return lo + (b + within) * (hi - lo) / BIN_COUNT;
        }
        below += here;
    }
    return hi;
}

template void HistogramBuilder::add<std::int8_t>(const std::int8_t*, int);
template void HistogramBuilder::add<std::uint8_t>(const std::uint8_t*, int);
template void HistogramBuilder::add<std::int16_t>(const std::int16_t*, int);
template void HistogramBuilder::add<std::uint16_t>(const std::uint16_t*, int);
template void HistogramBuilder::add<float>(const float*, int);
