#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstdint>

// The 1032-byte value-range record: maximum first, then minimum, then 256 bins that the
// library stores and hands out unchanged.
struct OIVVN_API vvHistogramRecord {
    enum : std::uint32_t { SIZE = 1032 };
    enum : int { BIN_COUNT = 256 };
    // Byte offsets of the fields in the record; the bins are packed from theirs.
    enum : std::uint32_t { OFFSET_MAX_VALUE = 0, OFFSET_MIN_VALUE = 4, OFFSET_BINS = 8 };

    float maxValue;
    float minValue;
    std::uint32_t bins[BIN_COUNT];

    // A new record is all zero.
    vvHistogramRecord();

    void reset();
    void encode(std::uint8_t* out) const;
    void decode(const std::uint8_t* in);
};
