/*
 * Sizes the zero-filled sample and live arrays of a survey, turning a bad grid or a failed
 * allocation into a BvxError, and later gives the samples' memory back.
 */
#include "DenseVolume.h"

#include "BvxError.h"

#include <new>
#include <string>

namespace {

// The format's sizes are 32-bit; beyond that, or beyond what memory holds, refuse cleanly.
constexpr unsigned long long MAX_SAMPLES = 1ull << 36;

} // namespace

DenseVolume::DenseVolume(int n0, int n1, int n2) {
    if (n0 <= 0 || n1 <= 0 || n2 <= 0)
        throw BvxError("empty survey grid");
    const unsigned long long samples = static_cast<unsigned long long>(n0) * n1 * n2;
    if (samples > MAX_SAMPLES)
        throw BvxError("survey grid of " + std::to_string(samples) + " samples is too large");
    try {
        m_samples.assign(static_cast<std::size_t>(samples), 0.0f);
        m_live.assign(static_cast<std::size_t>(n0) * static_cast<std::size_t>(n1), 0);
    } catch (const std::bad_alloc&) {
        throw BvxError("not enough memory for a survey of " + std::to_string(n0) + " x " +
                       std::to_string(n1) + " x " + std::to_string(n2) + " samples");
    }
    m_dims[0] = n0;
    m_dims[1] = n1;
    m_dims[2] = n2;
}

// Swapping with an empty temporary returns the memory at once, where clear() would keep the
// capacity. trace() and samples() must not be read afterwards.
void DenseVolume::releaseSamples() { std::vector<float>().swap(m_samples); }
