#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstdint>

// A 64-bit file position as the bricked file stores it: two 32-bit words, high word first,
// each word little-endian. 0 means "absent"; high 0 / low 1 (inside the file header, so
// never a payload) marks a constant brick.
struct OIVVN_API vvFilePosition {
    // Enumerators rather than static data: a DLL user may bind them to references.
    enum : std::uint32_t { SIZE = 8 };
    // Byte offsets of the two words: the high word comes first.
    enum : std::uint32_t { OFFSET_HIGH = 0, OFFSET_LOW = 4 };

    std::uint32_t m_high = 0;
    std::uint32_t m_low = 0;

    vvFilePosition() = default;
    vvFilePosition(std::uint32_t high, std::uint32_t low) : m_high(high), m_low(low) {}

    static vvFilePosition fromValue(std::uint64_t value);
    static vvFilePosition constantMarker() { return vvFilePosition(0, 1); }

    std::uint64_t value() const { return (static_cast<std::uint64_t>(m_high) << 32) | m_low; }
    bool isZero() const { return m_high == 0 && m_low == 0; }
    bool isConstantMarker() const { return m_high == 0 && m_low == 1; }

    // Advances by n bytes; the low word wraps and carries into the high word.
    void add(std::uint32_t n);

    void encode(std::uint8_t* out) const;
    void decode(const std::uint8_t* in);

    bool operator==(const vvFilePosition& other) const {
        return m_high == other.m_high && m_low == other.m_low;
    }
    bool operator!=(const vvFilePosition& other) const { return !(*this == other); }
};
