/*
 * Splits a fuzz input into control bytes and a file image, then decodes the control bytes into
 * numbers, in order.
 */
#include "FuzzControl.h"

#include <cstring>

const std::uint64_t FuzzFileInput::MINIMUM_SIZES[MINIMUM_SIZE_CHOICES] = {
    0, std::uint64_t(512) << 10, std::uint64_t(2) << 20, std::uint64_t(6) << 20};

std::uint16_t FuzzControl::u16() {
    // A statement of its own fixes the read order, low byte first: 34 12 gives 0x1234.
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
}

std::uint32_t FuzzControl::u32() {
    const std::uint32_t low = u16();
    return low | (static_cast<std::uint32_t>(u16()) << 16);
}

float FuzzControl::f32() {
    const std::uint32_t bits = u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int FuzzControl::below(int n) {
    if (n <= 1) {
        return 0;
    }
    // Small ranges spend one byte: with n = 64, byte 200 gives 8.
    const unsigned value = n <= 256 ? byte() : u16();
    return static_cast<int>(value % static_cast<unsigned>(n));
}

FuzzFileInput::FuzzFileInput(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0) {
        return;
    }
    // Clamped to what follows byte 0: ten bytes starting with 200 leave nine for control and an
    // empty file.
    const std::size_t controlSize = data[0] < size - 1 ? data[0] : size - 1;
    control = FuzzControl(data + 1, controlSize);
    file = data + 1 + controlSize;
    fileSize = size - 1 - controlSize;
    const std::uint8_t first = control.byte();
    minimumSize = MINIMUM_SIZES[first & 3];
    flags = static_cast<std::uint8_t>(first >> 2);
}
