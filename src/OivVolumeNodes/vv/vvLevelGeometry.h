#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/vv/vvBrickLayout.h"

#include <cstdint>

// Levels of detail of a bricked volume and where each level's bricks and mask tiles sit in
// the directories. Tables are kept by slot, coarsest level first: level L lives in slot
// levelCount() - 1 - L. Both directory lengths are guaranteed to fit a 32-bit signed count;
// a volume whose counts would not fit is refused rather than wrapped.
class OIVVN_API vvLevelGeometry {
public:
    // 2^31 - 1 samples make at most 2^25 bricks on an axis, hence at most 26 levels.
    enum : int { BRICK_EDGE = vvBrickLayout::BRICK_EDGE, MAX_LEVELS = 32 };

    // An empty geometry: no levels, no entries.
    vvLevelGeometry();

    // Builds the tables for the given sample counts. False, leaving the geometry empty,
    // for a negative size or directory lengths beyond a 32-bit signed count.
    bool build(const std::int32_t size[3]);
    void clear();

    int levelCount() const { return m_levelCount; }
    int brickCount() const { return m_brickCount; }
    int maskCount() const { return m_maskCount; }

    // Slot of a level, or -1 when the level does not exist.
    int slotOfLevel(std::int64_t level) const;

    // Bricks along an axis (0..2) of a slot or of a level; 0 outside the tables.
    int slotBricks(int slot, int axis) const;
    int levelBricks(int level, int axis) const;
    int brickBase(int slot) const;
    int maskBase(int slot) const;

    // Directory indices on a slot; the brick coordinates are not checked against the grid,
    // so the result may lie outside the directory (callers compare with the count). -1 for
    // a slot outside the tables.
    std::int64_t brickIndex(int bx, int by, int bz, int slot) const;
    std::int64_t maskIndex(int bx, int by, int slot) const;

    // Samples of a level along an axis of `size` samples at level 0: ceil(size / 2^level);
    // 0 for a size or level below 0.
    static std::int32_t levelSamples(std::int32_t size, int level);
    // ceil(size / 64) for a non-negative size.
    static int bricksAlong(std::int32_t size);
    // Level count for the largest per-axis brick count m: 1 for m <= 1, else 1 + ceil(log2 m).
    static int levelCountFor(int maxBricks);

private:
    int m_levelCount;
    int m_brickCount;
    int m_maskCount;
    std::int32_t m_levelBricks[MAX_LEVELS][3];
    std::int32_t m_brickBase[MAX_LEVELS];
    std::int32_t m_maskBase[MAX_LEVELS];
};
