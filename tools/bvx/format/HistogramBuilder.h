#pragma once

#include <array>
#include <cstdint>

// The 256-bin histogram of files that bvx writes, over the live samples of level 0, as
// `bvx check` and the tool's readers count it: the binning is the library writer's
// (vvBrickedFileWriter::addToHistogram, which documents the rule). Bins saturate at the
// largest 32-bit count.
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
    double m_hi;
    std::array<std::uint64_t, BIN_COUNT> m_counts;
};
