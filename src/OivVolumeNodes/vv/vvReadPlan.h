#pragma once

#include <cstdint>

// One run of stored bytes: [offset, offset + length).
struct vvByteRange {
    std::uint64_t offset;
    std::uint64_t length;
};
