#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A destination of exactly the size a read needs (so that the sanitizer sees any write past
// it), whose memory goes back to a small pool when the buffer dies. A fresh MiB from the
// sanitizer's allocator costs a page fault per page at the first touch, which would
// otherwise dominate a fuzz run.
class FuzzBuffer {
public:
    FuzzBuffer() = default;
    FuzzBuffer(std::size_t size, std::uint8_t fill);
    ~FuzzBuffer();
    FuzzBuffer(FuzzBuffer&& other) noexcept;
    FuzzBuffer& operator=(FuzzBuffer&& other) noexcept;
    FuzzBuffer(const FuzzBuffer&) = delete;
    FuzzBuffer& operator=(const FuzzBuffer&) = delete;

    std::uint8_t* data() { return m_bytes.data(); }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }

private:
    void release();
    std::vector<std::uint8_t> m_bytes;
};
