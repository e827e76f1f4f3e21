#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A whole survey in memory as physical float values, trace-contiguous (see BrickLayout),
// with one live byte per trace. Producers (synth, import) fill it; the writer encodes it.
class DenseVolume {
public:
    DenseVolume() = default;
    // All traces dead; samples 0, or left unset for a producer that writes every trace
    // anyway (the samples of dead traces are never read). Throws BvxError when the grid
    // cannot be held.
    DenseVolume(int n0, int n1, int n2, bool zeroed = true);
    DenseVolume(const DenseVolume& other);
    DenseVolume& operator=(const DenseVolume& other);
    DenseVolume(DenseVolume&&) = default;
    DenseVolume& operator=(DenseVolume&&) = default;

    const int* dims() const { return m_dims; }
    std::size_t traceCount() const { return static_cast<std::size_t>(m_dims[0]) * m_dims[1]; }

    float* trace(int x, int y) { return m_samples.get() + traceOffset(x, y); }
    const float* trace(int x, int y) const { return m_samples.get() + traceOffset(x, y); }
    bool isLive(int x, int y) const { return m_live[traceSlot(x, y)] != 0; }
    void setLive(int x, int y, bool live) { m_live[traceSlot(x, y)] = live ? 1 : 0; }

    std::size_t sampleCount() const { return traceCount() * static_cast<std::size_t>(m_dims[2]); }
    const std::uint8_t* mask() const { return m_live.data(); }
    // Frees the samples once they have been encoded; the dims and mask stay.
    void releaseSamples();
    // Hands the samples over (to be freed elsewhere); the volume keeps its dims and mask.
    std::unique_ptr<float[]> takeSamples() { return std::move(m_samples); }

private:
    std::size_t traceSlot(int x, int y) const {
        return static_cast<std::size_t>(x) * static_cast<std::size_t>(m_dims[1]) +
               static_cast<std::size_t>(y);
    }
    std::size_t traceOffset(int x, int y) const {
        return traceSlot(x, y) * static_cast<std::size_t>(m_dims[2]);
    }

    int m_dims[3] = {0, 0, 0};
    std::unique_ptr<float[]> m_samples;
    std::vector<std::uint8_t> m_live;
};
