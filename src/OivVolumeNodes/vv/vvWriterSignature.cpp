/*
 * Writes a three-float mark into an existing file's info header and later classifies a decoded
 * header by those floats. stamp and stateOf share markValue and RULE_VERSION, so the two must
 * change together. isStamped and microsecondsPerStep rest on stateOf, which makes a damaged mark
 * count as unstamped there.
 */
#include "OivVolumeNodes/vv/vvWriterSignature.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvFileHeader.h"
#include "OivVolumeNodes/vv/vvInfoHeader.h"

#include <cstdint>
#include <cstring>

namespace {

const std::uint8_t MARK[4] = {'B', 'V', 'X', 1};

float markValue() {
    return vvByteOrder::getF32(MARK);
}

std::uint32_t bitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Bits in which a stored float differs from another.
int bitsApart(float a, float b) {
    std::uint32_t x = bitsOf(a) ^ bitsOf(b);
    int n = 0;
    // Each pass clears the lowest set bit: 1010 becomes 1000, then 0, giving n = 2.
    for (; x != 0; x &= x - 1)
        ++n;
    return n;
}

// A mark this close to ours is ours damaged: another program's floats (1.0 in a new header,
// or its own values) lie far from it.
constexpr int DAMAGED_MARK_BITS = 2;

} // namespace

// Pass 1 or 1000 as the step: another value, say 500, is written as given but reads back as
// DAMAGED.
bool vvWriterSignature::stamp(const char* path, int microsecondsPerStep) {
    vvFile file;
    std::uint8_t headerBytes[vvFileHeader::SIZE];
    if (!file.open(path, false, true) || !file.readAt(0, vvFileHeader::SIZE, headerBytes))
        return false;
    vvFileHeader header;
    header.decode(headerBytes);
    std::uint8_t reserved[12];
    vvByteOrder::putF32(reserved, markValue());
    vvByteOrder::putF32(reserved + 4, static_cast<float>(RULE_VERSION));
    vvByteOrder::putF32(reserved + 8, static_cast<float>(microsecondsPerStep));
    const std::uint64_t at = header.infoHeaderPosition.value() + vvInfoHeader::OFFSET_RESERVED;
    // A zero info header position skips the write and yields false.
    const bool written =
        !header.infoHeaderPosition.isZero() && file.writeAt(at, sizeof reserved, reserved);
    file.close();
    return written;
}

vvWriterSignature::State vvWriterSignature::stateOf(const vvInfoHeader& header) {
    const int apart = bitsApart(header.reserved[0], markValue());
    if (apart > DAMAGED_MARK_BITS)
        return UNSIGNED;
    if (apart != 0)
        return DAMAGED;
    const float us = header.reserved[2];
    // Exact comparison works because floats hold these small whole numbers without rounding.
    if (header.reserved[1] != static_cast<float>(RULE_VERSION) || (us != 1.0f && us != 1000.0f))
        return DAMAGED;
    return SIGNED;
}

bool vvWriterSignature::isStamped(const vvInfoHeader& header) {
    return stateOf(header) == SIGNED;
}

int vvWriterSignature::microsecondsPerStep(const vvInfoHeader& header) {
    if (!isStamped(header))
        return 1000;
    return header.reserved[2] == 1.0f ? 1 : 1000;
}
