#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A whole survey in memory as physical float values, trace-contiguous (see BrickLayout),
// with one live byte per trace. Producers (synth, import) fill it; the writer encodes it.
class DenseVolume {
public:
    DenseVolume() = default;
    // All samples 0, all traces dead. Throws BvxError when the grid cannot be held.
    DenseVolume(int n0, int n1, int n2);

    const int* dims() const { return m_dims; }
    std::size_t traceCount() const { return static_cast<std::size_t>(m_dims[0]) * m_dims[1]; }

    float* trace(int x, int y) { return m_samples.data() + traceOffset(x, y); }
    const float* trace(int x, int y) const { return m_samples.data() + traceOffset(x, y); }
    bool isLive(int x, int y) const { return m_live[traceSlot(x, y)] != 0; }
    void setLive(int x, int y, bool live) { m_live[traceSlot(x, y)] = live ? 1 : 0; }

    const float* samples() const { return m_samples.data(); }
    const std::uint8_t* mask() const { return m_live.data(); }
    // Frees the samples once they have been encoded; the dims and mask stay.
    void releaseSamples();

private:
    std::size_t traceSlot(int x, int y) const {
        return static_cast<std::size_t>(x) * static_cast<std::size_t>(m_dims[1]) +
               static_cast<std::size_t>(y);
    }
    std::size_t traceOffset(int x, int y) const {
        return traceSlot(x, y) * static_cast<std::size_t>(m_dims[2]);
    }

    int m_dims[3] = {0, 0, 0};
    std::vector<float> m_samples;
    std::vector<std::uint8_t> m_live;
};
