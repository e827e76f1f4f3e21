#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A whole survey in memory as physical float values, with one live byte per trace.
// Producers (synth, import) fill it; the writer encodes it.
//
// Dense grids in the tool are trace-contiguous: sample (x, y, z) of a grid of dims
// (d0, d1, d2) is element (x * d1 + y) * d2 + z (index()), and a grid's trace mask has one
// byte per trace at x * d1 + y. This is the reader's trace-order layout, so boxes read
// through the library and grids built by the tool can be compared element for element.
class DenseVolume {
public:
    static std::size_t index(const int dims[3], int x, int y, int z) {
        return (static_cast<std::size_t>(x) * static_cast<std::size_t>(dims[1]) +
                static_cast<std::size_t>(y)) *
                   static_cast<std::size_t>(dims[2]) +
               static_cast<std::size_t>(z);
    }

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
