#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstdint>

// What one read of the reader delivered. Bricks are those the box touches (inside the level's
// grid or not); mask tiles those of the columns it touches inside the grid, when the file has
// a mask directory. A brick is absent when the file does not hold it (never written, outside
// the grid, or in a column without a tile); it failed when the file holds it but could not
// deliver it, and the read stops there, so the bricks after it count as neither.
struct OIVVN_API vvReadReport {
    std::uint64_t bricks = 0;
    std::uint64_t bricksDelivered = 0;
    std::uint64_t bricksAbsent = 0;
    std::uint64_t bricksFailed = 0;
    std::uint64_t tiles = 0;
    std::uint64_t tilesDelivered = 0;
    std::uint64_t tilesAbsent = 0;
    std::uint64_t tilesFailed = 0;

    bool failed() const { return bricksFailed != 0 || tilesFailed != 0; }
    // The rule of a sample read's answer: true when none failed and at least one per cent
    // (truncated) of the box's bricks were delivered.
    bool deliveredEnough() const;
};
