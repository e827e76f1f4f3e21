/*
 * Splits, advances and serialises a 64-bit position kept as two 32-bit words.
 */
#include "OivVolumeNodes/vv/vvFilePosition.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"

vvFilePosition vvFilePosition::fromValue(std::uint64_t value) {
    return vvFilePosition(static_cast<std::uint32_t>(value >> 32),
                          static_cast<std::uint32_t>(value));
}

void vvFilePosition::add(std::uint32_t n) {
    const std::uint32_t oldLow = m_low;
    m_low = oldLow + n;
    // Unsigned addition wraps, so a sum below the old word means a carry: 0xFFFFFFFF + 2 leaves 1
    // and raises the high word by one.
    if (m_low < oldLow) {
        ++m_high;
    }
}

void vvFilePosition::encode(std::uint8_t* out) const {
    vvByteOrder::putU32(out + OFFSET_HIGH, m_high);
    vvByteOrder::putU32(out + OFFSET_LOW, m_low);
}

void vvFilePosition::decode(const std::uint8_t* in) {
    m_high = vvByteOrder::getU32(in + OFFSET_HIGH);
    m_low = vvByteOrder::getU32(in + OFFSET_LOW);
}
