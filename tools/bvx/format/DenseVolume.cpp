/*
 * Allocates, copies and frees the samples of a survey held in memory. Samples and live mask are
 * separate blocks: the samples can go while dims and mask stay, and copying respects that state.
 */
#include "format/DenseVolume.h"

#include "util/BvxError.h"

#include <algorithm>
#include <new>
#include <string>

namespace {

// The format's sizes are 32-bit; beyond that, or beyond what memory holds, refuse cleanly.
constexpr unsigned long long MAX_SAMPLES = 1ull << 36;

} // namespace

DenseVolume::DenseVolume(int n0, int n1, int n2, bool zeroed) {
    if (n0 <= 0 || n1 <= 0 || n2 <= 0)
        throw BvxError("empty survey grid");
    const unsigned long long samples = static_cast<unsigned long long>(n0) * n1 * n2;
    if (samples > MAX_SAMPLES)
        throw BvxError("survey grid of " + std::to_string(samples) + " samples is too large");
    try {
        // The trailing parentheses set the floats to 0; without them their values are
        // indeterminate until a producer writes them. The mask is cleared in both cases.
        m_samples.reset(zeroed ? new float[static_cast<std::size_t>(samples)]()
                               : new float[static_cast<std::size_t>(samples)]);
        m_live.assign(static_cast<std::size_t>(n0) * static_cast<std::size_t>(n1), 0);
    } catch (const std::bad_alloc&) {
        throw BvxError("not enough memory for a survey of " + std::to_string(n0) + " x " +
                       std::to_string(n1) + " x " + std::to_string(n2) + " samples");
    }
    m_dims[0] = n0;
    m_dims[1] = n1;
    m_dims[2] = n2;
}

DenseVolume::DenseVolume(const DenseVolume& other) {
    *this = other;
}

DenseVolume& DenseVolume::operator=(const DenseVolume& other) {
    if (this == &other)
        return *this;
    std::copy(other.m_dims, other.m_dims + 3, m_dims);
    m_live = other.m_live;
    // The old samples are freed before the new block is allocated, so the two are not held at
    // once.
    m_samples.reset();
    // A volume whose samples were released or taken copies as dims and mask alone.
    if (other.m_samples) {
        m_samples.reset(new float[other.sampleCount()]);
        std::copy(other.m_samples.get(), other.m_samples.get() + other.sampleCount(),
                  m_samples.get());
    }
    return *this;
}

void DenseVolume::releaseSamples() {
    // sampleCount() still gives the full count afterwards, since it comes from the dims; trace()
    // must no longer be used.
    m_samples.reset();
}
