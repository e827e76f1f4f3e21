/*
 * Turns a volume's sample counts into per-level brick counts and into the place where each level's
 * entries start in two directories, one with an entry per brick and one with an entry per x-y
 * column of bricks. Only build and clear write the tables. The other non-static methods read them
 * and answer with a fixed value for a slot outside them, so build has to succeed before a lookup
 * finds anything. The static helpers do the rounding arithmetic and need no object.
 */
#include "OivVolumeNodes/vv/vvLevelGeometry.h"

#include <cstdint>
#include <limits>

namespace {
constexpr std::uint64_t MAX_COUNT =
    static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

// ceil(n / 2^k), as the format defines it.
std::int32_t reduced(std::int32_t n, int k) {
    // The shift rounds down; shifting back shows whether a remainder was lost. For n = 5, k = 1: 5
    // >> 1 = 2, and 2 << 1 = 4 < 5, so the answer is 3.
    const std::int32_t shifted = n >> k;
    return (shifted << k) < n ? shifted + 1 : shifted;
}
} // namespace

vvLevelGeometry::vvLevelGeometry() {
    clear();
}

void vvLevelGeometry::clear() {
    m_levelCount = 0;
    m_brickCount = 0;
    m_maskCount = 0;
    for (int s = 0; s < MAX_LEVELS; ++s) {
        m_levelBricks[s][0] = m_levelBricks[s][1] = m_levelBricks[s][2] = 0;
        m_brickBase[s] = 0;
        m_maskBase[s] = 0;
    }
}

int vvLevelGeometry::bricksAlong(std::int32_t size) {
    // Widened to 64 bits first, because adding BRICK_EDGE - 1 to a size near 2^31 - 1 would
    // overflow an int.
    return size <= 0
               ? 0
               : static_cast<int>((static_cast<std::int64_t>(size) + BRICK_EDGE - 1) / BRICK_EDGE);
}

int vvLevelGeometry::levelCountFor(int maxBricks) {
    // For 5 bricks the reduced counts are 5, 3, 2, 1, which makes 4 levels. The bound of 31 keeps
    // the shift narrower than the integer.
    int count = 1;
    // Counts the k >= 0 with ceil(m / 2^k) > 1.
    while (count - 1 < 31 && reduced(maxBricks, count - 1) > 1) {
        ++count;
    }
    return count;
}

bool vvLevelGeometry::build(const std::int32_t size[3]) {
    // Emptied first, so that each early return below leaves no tables from a previous build.
    clear();
    int nb[3];
    int largest = 0;
    for (int a = 0; a < 3; ++a) {
        if (size[a] < 0) {
            return false;
        }
        nb[a] = bricksAlong(size[a]);
        if (nb[a] > largest) {
            largest = nb[a];
        }
    }
    // Sizes that are all zero still give one level, with empty directories, and build succeeds.
    const int levels = levelCountFor(largest);
    if (levels > MAX_LEVELS) {
        return false; // cannot happen for 32-bit sizes; kept so the tables never overflow
    }

    std::int32_t counts[MAX_LEVELS][3];
    std::uint64_t bricks = 0;
    std::uint64_t masks = 0;
    std::int32_t brickBase[MAX_LEVELS];
    std::int32_t maskBase[MAX_LEVELS];
    for (int s = 0; s < levels; ++s) {
        // Slot 0 gets the largest shift. A 5 x 3 x 2 brick grid has slots of 1x1x1, 2x1x1, 3x2x1
        // and 5x3x2, so the brick bases are 0, 1, 3, 9 and the total is 39.
        const int k = levels - 1 - s;
        for (int a = 0; a < 3; ++a) {
            counts[s][a] = reduced(nb[a], k);
        }
        brickBase[s] = static_cast<std::int32_t>(bricks);
        maskBase[s] = static_cast<std::int32_t>(masks);
        // Each factor is at most 2^25, so the products fit 64 bits; the running sums are
        // checked at every step so that they never wrap either.
        const std::uint64_t columns =
            static_cast<std::uint64_t>(counts[s][0]) * static_cast<std::uint64_t>(counts[s][1]);
        const std::uint64_t slotBricks = columns * static_cast<std::uint64_t>(counts[s][2]);
        if (slotBricks > MAX_COUNT - bricks || columns > MAX_COUNT - masks) {
            return false;
        }
        bricks += slotBricks;
        masks += columns;
    }

    // Members are filled only after the last check that can refuse.
    m_levelCount = levels;
    m_brickCount = static_cast<int>(bricks);
    m_maskCount = static_cast<int>(masks);
    for (int s = 0; s < levels; ++s) {
        for (int a = 0; a < 3; ++a) {
            m_levelBricks[s][a] = counts[s][a];
        }
        m_brickBase[s] = brickBase[s];
        m_maskBase[s] = maskBase[s];
    }
    return true;
}

int vvLevelGeometry::slotOfLevel(std::int64_t level) const {
    const std::int64_t slot = static_cast<std::int64_t>(m_levelCount) - 1 - level;
    if (level < 0 || slot < 0 || slot >= m_levelCount) {
        return -1;
    }
    return static_cast<int>(slot);
}

int vvLevelGeometry::slotBricks(int slot, int axis) const {
    if (slot < 0 || slot >= m_levelCount || axis < 0 || axis > 2) {
        return 0;
    }
    return m_levelBricks[slot][axis];
}

int vvLevelGeometry::levelBricks(int level, int axis) const {
    return slotBricks(slotOfLevel(level), axis);
}

int vvLevelGeometry::brickBase(int slot) const {
    // 0 is also the true base of slot 0, so the result does not reveal a bad slot.
    return (slot < 0 || slot >= m_levelCount) ? 0 : m_brickBase[slot];
}

int vvLevelGeometry::maskBase(int slot) const {
    return (slot < 0 || slot >= m_levelCount) ? 0 : m_maskBase[slot];
}

std::int64_t vvLevelGeometry::brickIndex(int bx, int by, int bz, int slot) const {
    if (slot < 0 || slot >= m_levelCount) {
        return -1;
    }
    const std::int64_t nx = m_levelBricks[slot][0];
    const std::int64_t ny = m_levelBricks[slot][1];
    // |row| < 2^57; a product beyond 2^62 lies far outside any directory (at most 2^31
    // entries), so it is reported as outside instead of being allowed to overflow.
    const std::int64_t row = static_cast<std::int64_t>(by) + static_cast<std::int64_t>(bz) * ny;
    const std::int64_t limit = std::int64_t(1) << 62;
    if (nx != 0 && (row > limit / nx || row < -limit / nx)) {
        return -1;
    }
    // x runs fastest, then y, then z. In the 5 x 3 x 2 slot with base 9, brick (4, 2, 1) has row 5
    // and index 9 + 25 + 4 = 38, the last of 39.
    return m_brickBase[slot] + row * nx + bx;
}

std::int64_t vvLevelGeometry::maskIndex(int bx, int by, int slot) const {
    if (slot < 0 || slot >= m_levelCount) {
        return -1;
    }
    const std::int64_t nx = m_levelBricks[slot][0];
    return m_maskBase[slot] + static_cast<std::int64_t>(by) * nx + bx;
}

std::int32_t vvLevelGeometry::levelSamples(std::int32_t size, int level) {
    if (size <= 0 || level < 0)
        return 0;
    if (level >= 31)
        return 1;
    // Equals the rounded-up quotient without a sum that could overflow: 130 samples at level 2
    // give (129 >> 2) + 1 = 33.
    return ((size - 1) >> level) + 1;
}
