/*
 * Hands out byte buffers of an exact size and recycles large ones: construction searches a shared
 * pool before allocating, and destruction or move assignment gives the memory back through
 * release.
 */
#include "FuzzBuffer.h"

#include <cstring>
#include <utility>

namespace {

// Small buffers are cheap to allocate; a few large ones are worth keeping.
const std::size_t POOLED_FROM = std::size_t(64) << 10;
const std::size_t POOL_CAPACITY = 8;

std::vector<std::vector<std::uint8_t>>& pool() {
    static std::vector<std::vector<std::uint8_t>> buffers;
    return buffers;
}

} // namespace

FuzzBuffer::FuzzBuffer(std::size_t size, std::uint8_t fill) {
    if (size >= POOLED_FROM) {
        std::vector<std::vector<std::uint8_t>>& buffers = pool();
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            if (buffers[i].size() == size) {
                m_bytes = std::move(buffers[i]);
                buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(i));
                // A recycled buffer still holds its last user's bytes, so it is filled afresh like
                // a new one.
                std::memset(m_bytes.data(), fill, size);
                return;
            }
        }
    }
    m_bytes.assign(size, fill);
}

FuzzBuffer::~FuzzBuffer() {
    release();
}

FuzzBuffer::FuzzBuffer(FuzzBuffer&& other) noexcept : m_bytes(std::move(other.m_bytes)) {
    other.m_bytes.clear();
}

FuzzBuffer& FuzzBuffer::operator=(FuzzBuffer&& other) noexcept {
    if (this != &other) {
        release();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

void FuzzBuffer::release() {
    // Only buffers whose capacity is their size: anything beyond would hide an overrun.
    if (m_bytes.size() >= POOLED_FROM && m_bytes.capacity() == m_bytes.size()) {
        std::vector<std::vector<std::uint8_t>>& buffers = pool();
        // At capacity the oldest buffer is freed to make room: a ninth release evicts the first of
        // the eight kept.
        if (buffers.size() == POOL_CAPACITY) {
            buffers.erase(buffers.begin());
        }
        buffers.push_back(std::move(m_bytes));
    }
    // Frees a buffer that was not pooled; clear would keep its capacity.
    m_bytes = std::vector<std::uint8_t>();
}
