#include "format/BvxVolume.h"

#include "format/HistogramBuilder.h"
#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

BvxVolume::BvxVolume(const std::string& path) : m_layout(path) {
    if (m_layout.problems().hasErrors()) {
        if (!m_layout.opened())
            throw BvxError(BvxError::cannotOpen(path));
        throw BvxError(path + ": " + m_layout.problems().firstError() +
                       " (bvx check lists every problem)");
    }
    if (!m_reader.open(path.c_str(), &m_info, true))
        throw BvxError(path + ": the library cannot open it (status " +
                       std::to_string(m_reader.m_store.status()) + ")");
}

bool BvxVolume::readNative(int level, const int origin[3], const int size[3], void* dest) {
    return m_reader.setLevel(level) &&
           m_reader.readSubVolume(m_info.m_sampleFormat, origin, size, dest);
}

bool BvxVolume::readFloat(int level, const int origin[3], const int size[3], float* dest) {
    return m_reader.setLevel(level) && m_reader.readSubVolumeFloat(origin, size, dest);
}

bool BvxVolume::readMask(int level, const int origin[2], const int size[2], std::uint8_t* dest) {
    std::memset(dest, 0, static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]));
    return m_reader.setLevel(level) && m_reader.readTraceMask(origin, size, dest);
}

double BvxVolume::histogramClip(double percent) {
    unsigned int bins[256];
    float lo = 0.0f, hi = 0.0f;
    if (!m_layout.hasHistogram() || !m_reader.getHistogram(&lo, &hi, bins))
        return 0.0;
    std::array<std::uint32_t, HistogramBuilder::BIN_COUNT> counts;
    std::copy(bins, bins + 256, counts.begin());
    const double low = HistogramBuilder::percentile(counts, 100.0 - percent, lo, hi);
    const double high = HistogramBuilder::percentile(counts, percent, lo, hi);
    return std::max(std::fabs(low), std::fabs(high));
}
