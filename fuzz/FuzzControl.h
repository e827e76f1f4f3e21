#pragma once

#include <cstddef>
#include <cstdint>

// The fuzzer's choices, read one after another from a control stream; an exhausted stream
// answers zeros, so every input, however short, is a complete set of choices.
class FuzzControl {
public:
    FuzzControl() = default;
    FuzzControl(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool exhausted() const { return m_next >= m_size; }
    std::uint8_t byte() { return exhausted() ? 0 : m_data[m_next++]; }
    std::uint16_t u16();
    std::uint32_t u32();
    // The 32 bits of the next four bytes, NaNs and infinities included.
    float f32();
    // A choice in 0 .. n - 1 (0 for n <= 0).
    int below(int n);

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_next = 0;
};

// How the bricked-file targets read their input: byte 0 gives the length n of the control
// stream, bytes 1 .. n are the stream, and everything after it is the file. The first
// control byte's two low bits choose the file's minimum size (the file reads as its bytes
// followed by zeros up to that size); its other bits are the target's own flags.
struct FuzzFileInput {
    enum : int { MINIMUM_SIZE_CHOICES = 4 };
    static const std::uint64_t MINIMUM_SIZES[MINIMUM_SIZE_CHOICES];

    FuzzFileInput(const std::uint8_t* data, std::size_t size);

    FuzzControl control;
    std::uint8_t flags = 0; // the first control byte without its size bits
    const std::uint8_t* file = nullptr;
    std::size_t fileSize = 0;
    std::uint64_t minimumSize = 0;
};
