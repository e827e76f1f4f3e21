#pragma once

#include <array>
#include <cstdint>

// The 256-bin histogram of files that bvx writes, over the live samples of level 0. The
// bins split the value range [lo, hi] evenly: an 8-bit code is its own bin (counted from
// the lowest code), a 16-bit code falls into bin (code - lowest) / 256, and a float value v
// into floor((v - lo) * 256 / (hi - lo)), clamped to 0..255 (all in bin 0 when hi <= lo).
// Bins saturate at the largest 32-bit count.
class HistogramBuilder {
public:
    static constexpr int BIN_COUNT = 256;

    // The range matters only for float samples; codes are binned by their own value.
    HistogramBuilder(float lo, float hi);

    template <class T> void add(const T* samples, int count);
    // Adds the counts of another builder (of a share of the same samples).
    void merge(const HistogramBuilder& other);

    // The counts as the file stores them, saturated at 32 bits.
    std::array<std::uint32_t, BIN_COUNT> bins() const;
    std::uint64_t total() const;

    // Physical value at the middle of a bin.
    static double binCentre(int bin, double lo, double hi);
    // The value below which `percent` of the counted samples lie, interpolated inside the
    // bin; lo when the histogram is empty.
    static double percentile(const std::array<std::uint32_t, BIN_COUNT>& bins, double percent,
                             double lo, double hi);

private:
    double m_lo;
    double m_scale; // bins per unit of value, for float samples
    std::array<std::uint64_t, BIN_COUNT> m_counts;
};
