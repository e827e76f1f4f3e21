#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"

#include "OivVolumeNodes/vv/vvBrickLayout.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvFillValue.h"
#include "OivVolumeNodes/vv/vvPrefetchGate.h"
#include "OivVolumeNodes/vv/vvReadPlan.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int BRICK_EDGE = vvBrickLayout::BRICK_EDGE;
constexpr int BLOCK_EDGE = vvBrickLayout::BLOCK_EDGE;
constexpr int TRACES_PER_BLOCK = vvBrickLayout::TRACES_PER_BLOCK;
constexpr int BLOCKS_ALONG = vvBrickLayout::BLOCKS_ALONG;
constexpr int SAMPLES_PER_TRACE = vvBrickLayout::BRICK_EDGE;
constexpr int BRICK_SAMPLES = vvBrickLayout::BRICK_SAMPLES;
constexpr int PART_SAMPLES = vvBrickLayout::BLOCK_SAMPLES;
constexpr int MASK_BYTES = vvBrickLayout::MASK_TILE_BYTES;
constexpr int MAX_ELEMENT_BYTES = 4;
// Large enough for a whole brick of the widest format, so every conversion runs in place.
constexpr std::size_t BRICK_BUFFER_BYTES = std::size_t(BRICK_SAMPLES) * MAX_ELEMENT_BYTES;

// Where a box starts and ends along one axis, in bricks and samples.
struct AxisRange {
    int first; // first brick
    int start; // first sample within the first brick
    int last;  // last brick
    int end;   // samples of the last brick that the box reaches
};

// What one brick contributes along one axis.
struct Span {
    int count;  // samples taken
    int start;  // first of them within the brick
    int offset; // box position of the brick's sample 0 (negative for a brick entered part-way)
    int single; // column block holding a one-sample-thick box, else -1
};

// Callers have checked origin >= 0, size >= 1 and that origin + size - 1 fits an int.
AxisRange axisRange(int origin, int size) {
    const int lastSample = origin + (size - 1);
    return {origin / BRICK_EDGE, origin % BRICK_EDGE, lastSample / BRICK_EDGE,
            lastSample % BRICK_EDGE + 1};
}

Span spanOf(const AxisRange& r, int brick, int blockSize) {
    Span s;
    s.offset = BRICK_EDGE * (brick - r.first) - r.start;
    s.single = -1;
    if (r.first == r.last) {
        s.count = r.end - r.start;
        s.start = r.start;
        if (s.count == 1)
            s.single = r.start / blockSize;
    } else if (brick == r.last) {
        s.count = r.end;
        s.start = 0;
    } else if (brick == r.first) {
        s.count = BRICK_EDGE - r.start;
        s.start = r.start;
    } else {
        s.count = BRICK_EDGE;
        s.start = 0;
    }
    return s;
}

// A box is usable when it starts inside the grid's coordinates, has at least one sample
// along every axis, its last sample is representable, and its element count (times the
// element size) fits the address space.
bool validBox(const int* origin, const int* size, int axes, std::size_t elementBytes) {
    if (!origin || !size)
        return false;
    std::uint64_t elements = 1;
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / elementBytes;
    for (int a = 0; a < axes; ++a) {
        if (origin[a] < 0 || size[a] < 1)
            return false;
        if (size[a] - 1 > std::numeric_limits<int>::max() - origin[a])
            return false;
        const std::uint64_t n = static_cast<std::uint64_t>(size[a]);
        if (elements > limit / n)
            return false;
        elements *= n;
    }
    return true;
}

enum class MaskKind { Mixed, AllLive, AllDead };

MaskKind classifyMask(const unsigned char* mask) {
    if (!std::memchr(mask, 0, MASK_BYTES))
        return MaskKind::AllLive;
    std::uint64_t any = 0;
    for (int i = 0; i < MASK_BYTES; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, mask + i, sizeof(word));
        any |= word;
    }
    return any ? MaskKind::Mixed : MaskKind::AllDead;
}

// The destination box and its layout.
struct Destination {
    std::size_t size0, size1, size2;
    bool traceOrder;
};

// Moves runs of samples from stored bytes into the destination: as they are, or through a
// prepared conversion.
template <typename T> struct RunCopy {
    const vvSampleConversion* conversion; // null: the stored bytes are elements of T
    void operator()(T* out, const unsigned char* in, std::size_t n) const {
        if (conversion)
            conversion->convert(in, out, n);
        else
            std::memcpy(out, in, n * sizeof(T));
    }
};

// Copies the samples of one brick that lie inside the spans; dead traces become zero. The
// brick's bytes (`brick`, `stride` bytes per sample) hold the whole-brick arrangement
// whatever was fetched, and need no alignment. A run copier that converts serves only the
// trace-order layout, whose runs are whole stretches of traces.
template <typename T>
void copyBrick(const unsigned char* brick, std::size_t stride, const unsigned char* mask,
               MaskKind kind, const Span* span, const Destination& d, T* dest,
               const RunCopy<T>& run) {
    const int x0 = span[0].start, x1 = span[0].start + span[0].count;
    const int y0 = span[1].start, y1 = span[1].start + span[1].count;
    const int z0 = span[2].start, count2 = span[2].count;
    // offset + start >= 0 for every span, so these positions are never negative.
    const std::size_t zBase = static_cast<std::size_t>(span[2].offset + z0);
    const std::size_t traceBytes = stride * SAMPLES_PER_TRACE;

    for (int xb = x0 >> 3; xb <= (x1 - 1) >> 3; ++xb) {
        const int xlo = std::max(x0, xb * BLOCK_EDGE),
                  xhi = std::min(x1, xb * BLOCK_EDGE + BLOCK_EDGE);
        for (int yb = y0 >> 3; yb <= (y1 - 1) >> 3; ++yb) {
            const int ylo = std::max(y0, yb * BLOCK_EDGE);
            const int yhi = std::min(y1, yb * BLOCK_EDGE + BLOCK_EDGE);
            const int p = vvBrickLayout::blockIndex(xlo, ylo);
            const unsigned char* block = brick + std::size_t(p) * PART_SAMPLES * stride;
            const unsigned char* blockMask = mask + p * TRACES_PER_BLOCK;
            auto live = [&](int x, int y) {
                return kind == MaskKind::AllLive ||
                       (kind == MaskKind::Mixed && blockMask[vvBrickLayout::traceInBlock(x, y)]);
            };
            auto trace = [&](int x, int y) {
                return block + std::size_t(vvBrickLayout::traceInBlock(x, y)) * traceBytes;
            };
            if (d.traceOrder && kind == MaskKind::AllLive && count2 == SAMPLES_PER_TRACE &&
                d.size2 == SAMPLES_PER_TRACE) {
                // Whole live traces into a box one trace long: the traces of one x run
                // contiguously in the block and in the destination alike.
                for (int x = xlo; x < xhi; ++x) {
                    const std::size_t X = static_cast<std::size_t>(span[0].offset + x);
                    const std::size_t Y = static_cast<std::size_t>(span[1].offset + ylo);
                    run(dest + (X * d.size1 + Y) * d.size2, trace(x, ylo),
                        std::size_t(SAMPLES_PER_TRACE) * std::size_t(yhi - ylo));
                }
            } else if (d.traceOrder) {
                for (int x = xlo; x < xhi; ++x) {
                    const std::size_t X = static_cast<std::size_t>(span[0].offset + x);
                    for (int y = ylo; y < yhi; ++y) {
                        const std::size_t Y = static_cast<std::size_t>(span[1].offset + y);
                        T* out = dest + (X * d.size1 + Y) * d.size2 + zBase;
                        const unsigned char* in = trace(x, y) + std::size_t(z0) * stride;
                        if (!live(x, y))
                            std::memset(out, 0, sizeof(T) * count2);
                        else if (count2 == 1 && !run.conversion) // a time slice
                            std::memcpy(out, in, sizeof(T));
                        else if (count2 == SAMPLES_PER_TRACE) // a whole trace: one fixed block
                            run(out, in, SAMPLES_PER_TRACE);
                        else
                            run(out, in, std::size_t(count2));
                    }
                }
            } else {
                // Axis 0 is fastest in the destination: walk rows of x for each (z, y), so
                // the writes run along the destination while the block stays in cache.
                const std::size_t plane = d.size0 * d.size1;
                const std::size_t X0 = static_cast<std::size_t>(span[0].offset + xlo);
                for (int z = 0; z < count2; ++z) {
                    const std::size_t Z = zBase + static_cast<std::size_t>(z);
                    for (int y = ylo; y < yhi; ++y) {
                        const std::size_t Y = static_cast<std::size_t>(span[1].offset + y);
                        T* out = dest + Z * plane + Y * d.size0 + X0;
                        const unsigned char* in =
                            block +
                            std::size_t(vvBrickLayout::sampleInBlock(0, y, z0 + z)) * stride;
                        for (int x = xlo; x < xhi; ++x, ++out) {
                            T v = T(0);
                            if (live(x, y))
                                std::memcpy(&v,
                                            in +
                                                std::size_t(vvBrickLayout::sampleInBlock(x, 0, 0)) *
                                                    stride,
                                            sizeof(T));
                            std::memcpy(out, &v, sizeof(T));
                        }
                    }
                }
            }
        }
    }
}

void levelGrid(const vvBrickedSeismicReader& r, int level, int grid[3]) {
    grid[0] = grid[1] = grid[2] = 0;
    if (!r.m_isOpen || level < 0 || level >= r.m_store.m_levelCount)
        return;
    for (int a = 0; a < 3; ++a)
        grid[a] = std::max(0, r.m_store.levelBricks(level, a));
}

bool hasMaskDirectory(const vvBrickedSeismicReader& r) {
    return !r.m_store.header().traceMaskDirectoryPosition.isZero();
}

// The column blocks a fetch takes: all 64, the 8 of a slab one sample thick along axis 0 or
// axis 1, or the one block of a box thin along both.
template <class Each> bool forEachPart(int sx, int sy, const Each& each) {
    if (sx >= 0 && sy >= 0)
        return each(sx * BLOCKS_ALONG + sy);
    for (int j = 0; j < BLOCKS_ALONG; ++j)
        if (!each(sx >= 0 ? sx * BLOCKS_ALONG + j : j * BLOCKS_ALONG + sy))
            return false;
    return true;
}

// Fetches brick (bx, by, bz) through positional reads into the brick buffer and converts it
// there in place. Each part goes where it sits in a whole brick, so the copy needs no special
// case.
template <typename T>
bool fetchBrick(vvBrickedSeismicReader& r, const vvSampleConversion& conversion, int bx, int by,
                int bz, int level, int sx, int sy, T* buffer) {
    if (sx < 0 && sy < 0) {
        if (!r.m_store.readBrick(bx, by, bz, level, buffer, vvBrickStore::WHOLE))
            return false;
        conversion.convertInPlace(buffer, BRICK_SAMPLES);
        return true;
    }
    return forEachPart(sx, sy, [&](int part) {
        T* target = buffer + part * PART_SAMPLES;
        if (!r.m_store.readBrick(bx, by, bz, level, target, part))
            return false;
        conversion.convertInPlace(target, PART_SAMPLES);
        return true;
    });
}

// One brick held by the file's view, copied (or converted) from there.
template <typename T> struct ViewedBrick {
    const unsigned char* stored;
    const vvSampleConversion* conversion; // null: no conversion
    const unsigned char* mask;
    MaskKind kind;
    const Span* span;
    const Destination* d;
    T* dest;
    unsigned char* buffer; // the brick buffer
};

// Straight from the view into the destination, converted on the way where the runs allow it
// (trace order); otherwise the parts needed are converted into the brick buffer first.
template <typename T> void copyViewedBrick(void* context) {
    const auto& b = *static_cast<const ViewedBrick<T>*>(context);
    if (!b.conversion) {
        copyBrick<T>(b.stored, sizeof(T), b.mask, b.kind, b.span, *b.d, b.dest, {nullptr});
    } else if (b.d->traceOrder) {
        copyBrick<T>(b.stored, std::size_t(b.conversion->storedBytes()), b.mask, b.kind, b.span,
                     *b.d, b.dest, {b.conversion});
    } else {
        const std::size_t in = std::size_t(b.conversion->storedBytes());
        const int sx = b.span[0].single, sy = b.span[1].single;
        if (sx < 0 && sy < 0) {
            b.conversion->convert(b.stored, b.buffer, BRICK_SAMPLES);
        } else {
            forEachPart(sx, sy, [&](int part) {
                const std::size_t first = std::size_t(part) * PART_SAMPLES;
                b.conversion->convert(b.stored + first * in, b.buffer + first * sizeof(T),
                                      PART_SAMPLES);
                return true;
            });
        }
        copyBrick<T>(b.buffer, sizeof(T), b.mask, b.kind, b.span, *b.d, b.dest, {nullptr});
    }
}

// The columns of a box are taken in batches: the bytes of a batch are asked of the file at
// once, ahead of its copy, so that they are in flight together, and a batch is small enough
// that they are still cached when the copy reaches them.
constexpr std::uint64_t BATCH_BYTES = std::uint64_t(64) << 20;

// One brick column of a box in a batch.
struct Column {
    int bx, by;
    Span span0, span1;
    MaskKind kind;
    bool skipped; // no mask tile: the column delivers nothing
};

// Collects the next columns of the box into the batch, stopping when their bricks' bytes
// reach the batch size; (cx, cy) is the column to take next.
void nextBatch(const AxisRange* range, int lastX, int lastY, int bricksAlongZ,
               std::uint64_t brickBytes, int& cx, int& cy, std::vector<Column>& batch) {
    batch.clear();
    std::uint64_t planned = 0;
    while (cx <= lastX && planned < BATCH_BYTES) {
        Column c{cx,
                 cy,
                 spanOf(range[0], cx, BLOCK_EDGE),
                 spanOf(range[1], cy, BLOCK_EDGE),
                 MaskKind::AllLive,
                 false};
        if (c.span0.count > 0 && c.span1.count > 0) {
            // A thin box takes one column block in 8, or in 64, of each brick.
            const int parts =
                (c.span0.single >= 0 ? 1 : BLOCKS_ALONG) * (c.span1.single >= 0 ? 1 : BLOCKS_ALONG);
            planned += brickBytes / vvBrickLayout::BLOCKS_PER_BRICK * std::uint64_t(parts) *
                       std::uint64_t(std::max(bricksAlongZ, 1));
            batch.push_back(c);
        }
        if (++cy > lastY) {
            cy = range[1].first;
            ++cx;
        }
    }
}

// Adds the stored bytes that the copy of one brick reads: from the view, the column blocks
// that the box's spans reach (those of one block row lie side by side); otherwise what
// fetchBrick reads, or what the view's conversion through the brick buffer reads.
void planBrick(const vvBrickStore& store, int bx, int by, int bz, int level, const Span* span,
               bool viewBlocks, vvReadPlan& plan) {
    vvByteRange brick;
    if (!store.brickBytes(bx, by, bz, level, &brick))
        return; // absent or constant: nothing stored to fetch
    const std::uint64_t block = brick.length / vvBrickLayout::BLOCKS_PER_BRICK;
    if (viewBlocks) {
        const int xb0 = span[0].start >> 3, xb1 = (span[0].start + span[0].count - 1) >> 3;
        const int yb0 = span[1].start >> 3, yb1 = (span[1].start + span[1].count - 1) >> 3;
        for (int xb = xb0; xb <= xb1; ++xb)
            plan.add(brick.offset + block * std::uint64_t(xb * BLOCKS_ALONG + yb0),
                     block * std::uint64_t(yb1 - yb0 + 1));
    } else if (span[0].single < 0 && span[1].single < 0) {
        plan.add(brick.offset, brick.length);
    } else {
        forEachPart(span[0].single, span[1].single, [&](int part) {
            plan.add(brick.offset + block * std::uint64_t(part), block);
            return true;
        });
    }
}

// A read's planning: the plan's storage and the gate are the reader's, kept across reads.
struct Prefetching {
    vvReadPlan& plan;
    vvPrefetchGate& gate;
    bool planned = false;    // some part of the read was planned
    bool allResident = true; // and every prefetch found its pages cached
};

void prefetchPlan(vvBrickStore& store, Prefetching& pf) {
    vvReadPlan& plan = pf.plan;
    plan.finish();
    pf.planned = true;
    if (store.file() && !plan.empty()) {
        store.file()->prefetch(plan.ranges(), plan.count());
        pf.allResident = pf.allResident && store.file()->prefetchFoundResident();
    }
}

// What a read keeps from its checks to its last copy: the box, clipped to the level's grid,
// and the ways its bricks are taken. Held on the stack for one read; no state per brick.
template <typename T> struct Engine {
    vvBrickedSeismicReader& r;
    const vvSampleConversion& conversion;
    T* dest;
    vvReadReport& report;
    Prefetching& pf;
    int level;
    unsigned char* buffer; // the brick buffer
    unsigned char* mask;   // the current column's mask tile
    AxisRange range[3];
    int lastX, lastY, lastZ; // the box's last bricks within the grid
    bool masked;             // a file without a mask directory has no dead traces
    bool viewable;           // the view may be copied from
    bool viewBlocks;         // only the blocks the spans reach are read from the view
    Destination d;
};

// Whether a read of this box into elements of T may deliver anything at all.
template <typename T>
bool acceptsBox(const vvBrickedSeismicReader& r, const int origin[3], const int size[3],
                const T* dest) {
    if (!dest || !validBox(origin, size, 3, sizeof(T)))
        return false;
    // The four-byte codes that nothing converts have no meaning as narrower elements: every
    // read of them into one or two bytes delivers nothing, whatever its shape, rather than
    // one reinterpretation for whole bricks and another for column blocks.
    return vvSampleFormatIsConverted(r.m_info->m_sampleFormat) ||
           r.m_store.bytesPerSample() == int(sizeof(T));
}

// Clips the box to the level's grid and counts its bricks, and those absent from the grid.
template <typename T> void measureBox(Engine<T>& e, const int origin[3], const int size[3]) {
    for (int a = 0; a < 3; ++a)
        e.range[a] = axisRange(origin[a], size[a]);
    const AxisRange* range = e.range;
    vvReadReport& report = e.report;
    // Counted in floating point: the brick count of a huge box need not fit an integer.
    const double total = (double(range[0].last) - range[0].first + 1) *
                         (double(range[1].last) - range[1].first + 1) *
                         (double(range[2].last) - range[2].first + 1);
    report.bricks = total < 1.8e19 ? static_cast<std::uint64_t>(total) : ~std::uint64_t(0);

    // Bricks and columns outside the level's grid are absent: they are neither visited
    // nor delivered, but they count in the total.
    int grid[3];
    levelGrid(e.r, e.level, grid);
    e.lastX = std::min(range[0].last, grid[0] - 1);
    e.lastY = std::min(range[1].last, grid[1] - 1);
    e.lastZ = std::min(range[2].last, grid[2] - 1);
    const std::uint64_t bricksPerColumn =
        e.lastZ >= range[2].first ? std::uint64_t(e.lastZ - range[2].first + 1) : 0;
    if (e.lastX >= range[0].first && e.lastY >= range[1].first)
        report.bricksAbsent = report.bricks - std::uint64_t(e.lastX - range[0].first + 1) *
                                                  std::uint64_t(e.lastY - range[1].first + 1) *
                                                  bricksPerColumn;
    else
        report.bricksAbsent = report.bricks;
}

// An absent brick's part of the box is left alone, or zeroed when the reader says so.
template <typename T> void deliverAbsent(Engine<T>& e, const Span* span) {
    ++e.report.bricksAbsent;
    if (e.r.absentReadsAsZero())
        copyBrick<T>(e.buffer, sizeof(T), e.mask, MaskKind::AllDead, span, e.d, e.dest, {nullptr});
}

// One mask tile per column, for all of its bricks: the tiles first, since a dead column
// fetches no bricks.
template <typename T> void prefetchTiles(Engine<T>& e, const std::vector<Column>& batch) {
    vvReadPlan& plan = e.pf.plan;
    plan.clear();
    for (const Column& c : batch) {
        vvByteRange tile;
        if (e.r.m_store.maskTileBytes(c.bx, c.by, e.level, &tile))
            plan.add(tile.offset, tile.length);
    }
    prefetchPlan(e.r.m_store, e.pf);
}

// Reads and classifies the batch's tiles. False: a tile the file holds did not read; the
// batch is cut before its column, since the columns before it are still delivered, as in
// column order.
template <typename T> bool classifyTiles(Engine<T>& e, std::vector<Column>& batch) {
    vvReadReport& report = e.report;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Column& c = batch[i];
        ++report.tiles;
        if (!e.r.m_store.readTraceMaskTile(c.bx, c.by, e.level, e.mask, vvBrickStore::WHOLE)) {
            if (e.r.m_store.holdsMaskTile(c.bx, c.by, e.level)) {
                ++report.tilesFailed;
                batch.resize(i);
                return false;
            }
            ++report.tilesAbsent; // no tile: the column's bricks are absent
            c.skipped = true;
            continue;
        }
        ++report.tilesDelivered;
        // Coarser levels have no dead traces.
        c.kind = e.level == 0 ? classifyMask(e.mask) : MaskKind::AllLive;
    }
    return true;
}

// Plans and prefetches the bricks of the batch's columns from `first` on.
template <typename T>
void prefetchBricks(Engine<T>& e, const std::vector<Column>& batch, std::size_t first) {
    vvReadPlan& plan = e.pf.plan;
    plan.clear();
    for (std::size_t i = first; i < batch.size(); ++i) {
        const Column& c = batch[i];
        if (c.skipped || c.kind == MaskKind::AllDead)
            continue;
        Span span[3] = {c.span0, c.span1, {}};
        for (int bz = e.range[2].first; bz <= e.lastZ; ++bz) {
            span[2] = spanOf(e.range[2], bz, BRICK_EDGE);
            if (span[2].count > 0)
                planBrick(e.r.m_store, c.bx, c.by, bz, e.level, span,
                          e.viewBlocks && e.r.m_store.brickView(c.bx, c.by, bz, e.level), plan);
        }
    }
    prefetchPlan(e.r.m_store, e.pf);
}

// Copies one column's bricks into the destination. False: a tile or brick that the file
// holds did not read (the report says which); the read stops there.
template <typename T> bool copyColumn(Engine<T>& e, const Column& c) {
    vvBrickedSeismicReader& r = e.r;
    vvReadReport& report = e.report;
    const int bx = c.bx, by = c.by, level = e.level;
    const MaskKind kind = c.kind;
    Span span[3] = {c.span0, c.span1, {}};
    if (c.skipped) {
        for (int bz = e.range[2].first; bz <= e.lastZ; ++bz) {
            span[2] = spanOf(e.range[2], bz, BRICK_EDGE);
            deliverAbsent(e, span);
        }
        return true;
    }
    // Only a mixed column's copy looks at its tile; it read a moment ago.
    if (kind == MaskKind::Mixed &&
        !r.m_store.readTraceMaskTile(bx, by, level, e.mask, vvBrickStore::WHOLE)) {
        --report.tilesDelivered;
        ++report.tilesFailed;
        return false;
    }
    for (int bz = e.range[2].first; bz <= e.lastZ; ++bz) {
        span[2] = spanOf(e.range[2], bz, BRICK_EDGE);
        if (span[2].count <= 0)
            continue;
        const unsigned char* stored = kind != MaskKind::AllDead && e.viewable
                                          ? r.m_store.brickView(bx, by, bz, level)
                                          : nullptr;
        if (stored) {
            ViewedBrick<T> viewed{stored, e.conversion.isActive() ? &e.conversion : nullptr,
                                  e.mask, kind,
                                  span,   &e.d,
                                  e.dest, e.buffer};
            if (!r.m_store.runOnView(copyViewedBrick<T>, &viewed)) {
                ++report.bricksFailed; // the file failed under the view
                return false;
            }
        } else {
            if (kind != MaskKind::AllDead &&
                !fetchBrick(r, e.conversion, bx, by, bz, level, span[0].single, span[1].single,
                            reinterpret_cast<T*>(e.buffer))) {
                if (r.m_store.holdsBrick(bx, by, bz, level)) {
                    ++report.bricksFailed;
                    return false;
                }
                deliverAbsent(e, span);
                continue;
            }
            copyBrick<T>(e.buffer, sizeof(T), e.mask, kind, span, e.d, e.dest, {nullptr});
        }
        ++report.bricksDelivered;
    }
    return true;
}

// Failed: a brick or mask tile that the directories hold could not be read; the engine
// stops there (the report says so). Otherwise the report counts what arrived.
template <typename T>
void runEngine(vvBrickedSeismicReader& r, const vvSampleConversion& conversion, const int origin[3],
               const int size[3], T* dest, vvReadReport& report, Prefetching& pf) {
    if (!acceptsBox(r, origin, size, dest))
        return;
    std::unique_ptr<unsigned char[]> brickBuffer(
        new (std::nothrow) unsigned char[BRICK_BUFFER_BYTES]);
    if (!brickBuffer)
        return;
    unsigned char mask[MASK_BYTES];
    // A read that takes the stored bytes unconverted as wider elements would otherwise
    // hand out the buffer's previous heap contents beyond the stored bytes.
    const bool narrowStored = !conversion.isActive() && r.m_store.bytesPerSample() < int(sizeof(T));
    if (narrowStored)
        std::memset(brickBuffer.get(), 0, BRICK_BUFFER_BYTES);
    // Stored bytes narrower than the elements, taken as they are, go through the buffer.
    const bool viewable =
        !narrowStored && (conversion.isActive() || r.m_store.bytesPerSample() == int(sizeof(T)));
    Engine<T> e{r,
                conversion,
                dest,
                report,
                pf,
                r.m_level,
                brickBuffer.get(),
                mask,
                {},
                0,
                0,
                0,
                hasMaskDirectory(r),
                viewable,
                // Where the view is copied from directly, only the blocks the spans reach
                // are read.
                viewable && (!conversion.isActive() || r.m_traceOrder),
                {static_cast<std::size_t>(size[0]), static_cast<std::size_t>(size[1]),
                 static_cast<std::size_t>(size[2]), r.m_traceOrder}};
    measureBox(e, origin, size);

    std::vector<Column> batch;
    const std::uint64_t brickBytes =
        std::uint64_t(r.m_store.bytesPerSample()) * std::uint64_t(BRICK_SAMPLES);
    int cx = e.range[0].first, cy = e.range[1].first;
    if (e.lastY < e.range[1].first)
        cx = e.lastX + 1; // no column lies in the grid
    while (cx <= e.lastX) {
        nextBatch(e.range, e.lastX, e.lastY, e.lastZ - e.range[2].first + 1, brickBytes, cx, cy,
                  batch);
        bool planning = pf.gate.shouldPlan();
        if (e.masked && planning)
            prefetchTiles(e, batch);
        // A failed tile still lets the columns before it be copied.
        const bool tilesRead = !e.masked || classifyTiles(e, batch);
        if (planning)
            prefetchBricks(e, batch, 0);
        for (std::size_t ci = 0; ci < batch.size(); ++ci) {
            // A read that skipped planning and meets pages not cached (major faults) plans
            // its remaining columns rather than fault them in page by page.
            if (!planning && ci > 0 && pf.gate.shouldPlan()) {
                planning = true;
                prefetchBricks(e, batch, ci);
            }
            if (!copyColumn(e, batch[ci]))
                return;
        }
        if (!tilesRead)
            return;
    }
}

} // namespace

vvBrickedSeismicReader::vvBrickedSeismicReader(vvFile* file)
    : m_store(file), m_info(nullptr), m_convert(nullptr), m_isOpen(false),
      m_readStatus(vvBrickStore::STATUS_OK) {}

vvBrickedSeismicReader::~vvBrickedSeismicReader() {
    if (m_isOpen) {
        m_isOpen = false;
        m_store.close();
    }
    delete m_info;
    m_info = nullptr;
}

bool vvBrickedSeismicReader::open(const char* fileName, vvSeismicInfo* info, bool traceOrder) {
    if (m_isOpen)
        close();
    delete m_info; // left by an earlier failed open
    m_info = nullptr;

    vvSeismicReaderInterface::open(fileName, info, traceOrder);
    if (!fileName || !info)
        return false;

    m_info = new (std::nothrow) vvBrickedSeismicInfo();
    if (!m_info)
        return false;

    // The store gets the full name; only the kept copy is shortened.
    const bool ok = m_store.open(fileName, m_info);

    *info = *m_info;
    m_valueMin = static_cast<float>(info->m_minValue);
    m_valueMax = static_cast<float>(info->m_maxValue);
    m_store.m_fillValue = vvFillValue(m_info->m_sampleFormat, m_valueMin, m_info->m_maxValue);

    m_isOpen = ok;
    return ok;
}

bool vvBrickedSeismicReader::openSharing(const vvBrickedSeismicReader& other, vvSeismicInfo* info,
                                         bool traceOrder) {
    if (&other == this) {
        return m_isOpen;
    }
    if (m_isOpen)
        close();
    delete m_info;
    m_info = nullptr;

    vvSeismicReaderInterface::open(other.m_fileName, info, traceOrder);
    if (!info || !m_store.openSharing(other.m_store))
        return false;
    if (!other.m_isOpen || !other.m_info ||
        !(m_info = new (std::nothrow) vvBrickedSeismicInfo(*other.m_info))) {
        m_store.close();
        return false;
    }
    *info = *m_info;
    m_valueMin = other.m_valueMin;
    m_valueMax = other.m_valueMax;
    m_isOpen = true;
    return true;
}

void vvBrickedSeismicReader::close() {
    if (m_isOpen) {
        m_isOpen = false;
        m_store.close();
    }
    delete m_info;
    m_info = nullptr;
}

bool vvBrickedSeismicReader::readSubVolume(int format, const int origin[3], const int size[3],
                                           void* dest) {
    m_report = vvReadReport();
    if (!m_isOpen || !m_info)
        return false;
    switch (format) {
    case SAMPLE_INT8:
    case SAMPLE_UINT8:
    case SAMPLE_INT16:
    case SAMPLE_UINT16:
    case SAMPLE_FLOAT32:
        break;
    default:
        return false; // not an output type
    }
    m_convert = vvSelectSampleConversion(m_info->m_sampleFormat, format);
    // Prepared once for a file, format and range, then reused by every read.
    m_conversion.prepare(m_info->m_sampleFormat, format, m_valueMin, m_valueMax);
    Prefetching pf{m_plan, m_gate};
    switch (format) {
    case SAMPLE_INT8:
    case SAMPLE_UINT8:
        runEngine(*this, m_conversion, origin, size, static_cast<std::uint8_t*>(dest), m_report,
                  pf);
        break;
    case SAMPLE_INT16:
    case SAMPLE_UINT16:
        runEngine(*this, m_conversion, origin, size, static_cast<std::uint16_t*>(dest), m_report,
                  pf);
        break;
    default:
        runEngine(*this, m_conversion, origin, size, static_cast<std::uint32_t*>(dest), m_report,
                  pf);
        break;
    }
    m_gate.readDone(pf.planned, pf.allResident);
    if (m_report.failed())
        m_readStatus = vvBrickStore::STATUS_READ_FAILED;
    return m_report.deliveredEnough();
}

bool vvBrickedSeismicReader::readSubVolumeInt8(const int origin[3], const int size[3], void* dest) {
    return readSubVolume(SAMPLE_INT8, origin, size, dest);
}

bool vvBrickedSeismicReader::readSubVolumeInt16(const int origin[3], const int size[3],
                                                void* dest) {
    return readSubVolume(SAMPLE_INT16, origin, size, dest);
}

bool vvBrickedSeismicReader::readSubVolumeFloat(const int origin[3], const int size[3],
                                                void* dest) {
    return readSubVolume(SAMPLE_FLOAT32, origin, size, dest);
}

bool vvBrickedSeismicReader::readSubVolumeUInt16(const int origin[3], const int size[3],
                                                 void* dest) {
    return readSubVolume(SAMPLE_UINT16, origin, size, dest);
}

bool vvBrickedSeismicReader::readSubVolumeUInt8(const int origin[3], const int size[3],
                                                void* dest) {
    return readSubVolume(SAMPLE_UINT8, origin, size, dest);
}

bool vvBrickedSeismicReader::readTraceMask(const int origin[2], const int size[2],
                                           unsigned char* dest) {
    m_report = vvReadReport();
    if (!dest || !validBox(origin, size, 2, 1))
        return false;
    unsigned char mask[MASK_BYTES];

    const int level = m_level;
    AxisRange range[2];
    for (int a = 0; a < 2; ++a)
        range[a] = axisRange(origin[a], size[a]);
    int grid[3];
    levelGrid(*this, level, grid);
    const int lastX = std::min(range[0].last, grid[0] - 1);
    const int lastY = std::min(range[1].last, grid[1] - 1);
    const bool masked = hasMaskDirectory(*this);
    const std::size_t size0 = static_cast<std::size_t>(size[0]);
    const std::size_t size1 = static_cast<std::size_t>(size[1]);

    // Mask reads are few: each plans, whatever the gate says of the sample reads.
    Prefetching pf{m_plan, m_gate};
    vvReadPlan& plan = m_plan;
    for (int bx = range[0].first; bx <= lastX; ++bx) {
        const Span sx = spanOf(range[0], bx, BLOCK_EDGE);
        // The tiles of one row of columns are asked for together.
        plan.clear();
        for (int by = range[1].first; masked && by <= lastY; ++by) {
            vvByteRange tile;
            if (m_store.maskTileBytes(bx, by, level, &tile))
                plan.add(tile.offset, tile.length);
        }
        prefetchPlan(m_store, pf);
        for (int by = range[1].first; by <= lastY; ++by) {
            const Span sy = spanOf(range[1], by, BLOCK_EDGE);
            if (sx.count <= 0 || sy.count <= 0)
                continue;
            if (!masked) {
                std::memset(mask, 1, MASK_BYTES);
            } else {
                ++m_report.tiles;
                if (!m_store.readTraceMaskTile(bx, by, level, mask, vvBrickStore::WHOLE)) {
                    if (m_store.holdsMaskTile(bx, by, level)) {
                        ++m_report.tilesFailed;
                        m_readStatus = vvBrickStore::STATUS_READ_FAILED;
                        return false;
                    }
                    ++m_report.tilesAbsent;
                    continue;
                }
                ++m_report.tilesDelivered;
            }
            for (int x = sx.start; x < sx.start + sx.count; ++x) {
                const std::size_t X = static_cast<std::size_t>(sx.offset + x);
                for (int y = sy.start; y < sy.start + sy.count; ++y) {
                    const std::size_t Y = static_cast<std::size_t>(sy.offset + y);
                    dest[m_traceOrder ? Y + size1 * X : X + size0 * Y] =
                        mask[vvBrickLayout::traceIndex(x, y)];
                }
            }
        }
    }
    return true;
}

bool vvBrickedSeismicReader::setLevel(int level) {
    if (!m_isOpen || level < 0 || level >= m_store.m_levelCount)
        return false;
    m_level = level;
    return true;
}

int vvBrickedSeismicReader::getLevelCount() {
    return m_isOpen ? m_store.m_levelCount : 0;
}

bool vvBrickedSeismicReader::getHistogram(float* minValue, float* maxValue,
                                          unsigned int bins[256]) {
    if (!m_isOpen || !minValue || !maxValue || !bins)
        return false;
    float storedMax = 0.0f, storedMin = 0.0f;
    unsigned int stored[256];
    if (!m_store.getHistogram(&storedMax, &storedMin, stored))
        return false;
    *minValue = storedMin;
    *maxValue = storedMax;
    std::memcpy(bins, stored, sizeof(stored));
    return true;
}
