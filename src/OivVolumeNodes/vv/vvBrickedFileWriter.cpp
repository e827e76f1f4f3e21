/*
 * Writes a seismic volume to a bricked file one slab of lines at a time, building the coarser
 * levels on the way. Each slab goes through processSlab, which writes its trace masks and bricks,
 * reduces it into half of a pending slab of the next level, and recurses once that pending slab is
 * complete. The Impl holds the state shared by these steps: the store, the per-level sizes, the
 * buffers and the counters. Calls must run create, then writeSlab or writeSlabValues once per slab
 * in order, then finish, which alone writes the histogram, directories and header.
 */
#include "OivVolumeNodes/vv/vvBrickedFileWriter.h"

#include "OivVolumeNodes/vv/vvBrickLayout.h"
#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvFillValue.h"
#include "OivVolumeNodes/vv/vvLevelGeometry.h"
#include "OivVolumeNodes/vv/vvParallel.h"
#include "OivVolumeNodes/vv/vvRounding.h"
#include "OivVolumeNodes/vv/vvSampleConvert.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

constexpr int EDGE = vvBrickLayout::BRICK_EDGE;
static_assert(vvBrickedFileWriter::SLAB_LINES == EDGE, "a slab is one brick thick");
constexpr int BRICK_SAMPLES = vvBrickLayout::BRICK_SAMPLES;
constexpr int TILE_BYTES = vvBrickLayout::MASK_TILE_BYTES;
// The integer branches of binSamples produce bins 0 to 255 without a clamp, so BINS must not drop
// below 256.
constexpr int BINS = vvBrickedFileWriter::HISTOGRAM_BINS;

// A grid of traces arranged by lines: trace (line, position) starts at
// (line * positions + position) * samples. `linesAlongAxis0` tells which lateral axis the
// lines run across, which fixes the summation order of the level rule (x before y).
struct LineGrid {
    int lines;
    int positions;
    int samples;
    bool linesAlongAxis0;
};

// Only the sizes change; the axis flag is carried over because reducing a grid does not turn its
// lines.
LineGrid halved(const LineGrid& g) {
    return {vvLevelGeometry::levelSamples(g.lines, 1),
            vvLevelGeometry::levelSamples(g.positions, 1),
            vvLevelGeometry::levelSamples(g.samples, 1), g.linesAlongAxis0};
}

// The sum type is wide enough for the largest case, eight samples (four traces of two): 16-bit
// codes cannot overflow 64 bits, and floats are summed in double and narrowed once, at the end.
template <class T> struct Mean {
    using Sum = std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>;
    static T of(Sum sum, int count) {
        // Integer codes go through a rounding helper because plain integer division would cut
        // toward zero and pull the mean of mixed-sign codes the wrong way.
        if constexpr (std::is_floating_point_v<T>)
            return static_cast<T>(sum / count);
        else
            return static_cast<T>(vvRoundQuotientHalfEven(sum, count));
    }
};

// One coarser trace from its N live finer traces: every pair of samples, then a last
// unpaired one. N is a constant so that the inner loops unroll; the order of the additions
// is that of the rule (trace by trace, each trace's two samples in z order).
template <int N, class T> void meanTrace(const T* const* live, std::size_t samples, T* out) {
    using Sum = typename Mean<T>::Sum;
    // With 5 samples there are 2 pairs, so out gets 3 values: the means of samples 0-1 and 2-3,
    // then sample 4 averaged across the N traces alone.
    const std::size_t pairs = samples / 2;
    for (std::size_t Z = 0; Z < pairs; ++Z) {
        Sum sum = 0;
        for (int t = 0; t < N; ++t) {
            sum += static_cast<Sum>(live[t][2 * Z]);
            sum += static_cast<Sum>(live[t][2 * Z + 1]);
        }
        out[Z] = Mean<T>::of(sum, 2 * N);
    }
    // The divisor is N here, not 2 * N, because each trace gives only one sample to this last
    // output.
    if (samples % 2 != 0) {
        Sum sum = 0;
        for (int t = 0; t < N; ++t)
            sum += static_cast<Sum>(live[t][2 * pairs]);
        out[pairs] = Mean<T>::of(sum, N);
    }
}

// The level rule for the next level's lines [lineBegin, lineEnd) of `src`.
template <class T>
void reduceLines(const T* src, const std::uint8_t* srcMask, const LineGrid& from, T fill, T* dst,
                 std::uint8_t* dstMask, int lineBegin, int lineEnd) {
    // `from` describes the whole source grid, not the chunk, so workers can share the same src and
    // dst and differ only in their line range.
    const LineGrid to = halved(from);
    const std::size_t sz = static_cast<std::size_t>(from.samples);
    // The second bound lets a caller pass a lineEnd beyond the coarser grid without writing past
    // dst.
    for (int L = lineBegin; L < lineEnd && L < to.lines; ++L) {
        for (int P = 0; P < to.positions; ++P) {
            // Only live traces are gathered, so the mean is divided by what is really there and
            // fill values never blend into a coarser sample.
            const T* live[4];
            int n = 0;
            // (a, b) walks x then y: lines outer when they run across axis 0.
            for (int a = 0; a < 2; ++a) {
                for (int b = 0; b < 2; ++b) {
                    // Swapping a and b here visits the four traces in the same x-then-y order
                    // whichever axis the lines run across. Floating-point sums depend on order, so
                    // without this the two slab axes could give different coarse values.
                    const int l = 2 * L + (from.linesAlongAxis0 ? a : b);
                    const int p = 2 * P + (from.linesAlongAxis0 ? b : a);
                    // At an odd edge the partner does not exist: with 5 lines, L = 2 gives l = 4
                    // and l = 5, and 5 is skipped, leaving at most two traces to average.
                    if (l >= from.lines || p >= from.positions)
                        continue;
                    const std::size_t trace = static_cast<std::size_t>(l) * from.positions + p;
                    if (srcMask[trace])
                        live[n++] = src + trace * sz;
                }
            }
            const std::size_t outTrace = static_cast<std::size_t>(L) * to.positions + P;
            T* out = dst + outTrace * static_cast<std::size_t>(to.samples);
            // A coarser trace is live as soon as one of its finer traces is live.
            dstMask[outTrace] = n > 0 ? 1 : 0;
            // The count is turned into a template argument here, once per trace, so the choice
            // stays out of the per-sample loops.
            switch (n) {
            case 0:
                // A dead coarser trace is still filled, because the pending buffers are reused and
                // would otherwise keep samples of an earlier slab.
                std::fill(out, out + to.samples, fill);
                break;
            case 1:
                meanTrace<1>(live, sz, out);
                break;
            case 2:
                meanTrace<2>(live, sz, out);
                break;
            case 3:
                meanTrace<3>(live, sz, out);
                break;
            default:
                meanTrace<4>(live, sz, out);
                break;
            }
        }
    }
}

template <class T>
void reduceGrid(const T* src, const std::uint8_t* srcMask, const int dims[3], T fill, T* dst,
                std::uint8_t* dstMask) {
    // A whole volume is treated as one grid with axis 0 as its lines, so it follows the very rule
    // used slab by slab.
    const LineGrid g{dims[0], dims[1], dims[2], true};
    reduceLines(src, srcMask, g, fill, dst, dstMask, 0, halved(g).lines);
}

// Adds to the bins without clearing them. lo and scale matter for float samples only; integer
// codes are binned by their position in the full range of their type.
template <class T>
void binSamples(const T* samples, std::size_t n, double lo, double scale, std::uint64_t* bins) {
    for (std::size_t i = 0; i < n; ++i) {
        int bin = 0;
        if constexpr (std::is_floating_point_v<T>) {
            const double v = std::floor((static_cast<double>(samples[i]) - lo) * scale);
            // The limits are tested on the double before the cast, since converting an
            // out-of-range value to int is undefined. A sample equal to the upper bound computes
            // to BINS and is held in the last bin; values below lo and NaN, which fails both
            // tests, go to bin 0.
            bin = v >= BINS - 1 ? BINS - 1 : (v > 0.0 ? static_cast<int>(v) : 0);
        } else if constexpr (sizeof(T) == 1) {
            // Signed codes are shifted to start at zero: -128 goes to bin 0, 0 to bin 128 and 127
            // to bin 255.
            bin = std::is_signed_v<T> ? samples[i] + 128 : samples[i];
        } else {
            // The top eight bits of the shifted code are the bin: -32768 gives 0, 0 gives 32768 >>
            // 8 = 128, and 32767 gives 65535 >> 8 = 255.
            bin = (std::is_signed_v<T> ? samples[i] + 32768 : samples[i]) >> 8;
        }
        ++bins[bin];
    }
}

// Bins per unit of value for float samples; 0 for an empty range (all in bin 0).
double histogramScale(double lo, double hi) {
    // For bounds 0 and 2 the scale is BINS / 2, so the value 1 falls in bin BINS / 2. A NaN range
    // fails the test as well and gives 0.
    const double range = hi - lo;
    return range > 0.0 ? BINS / range : 0.0;
}

// True when every sample has exactly the bits of `fill` (so -0.0 is not 0.0).
template <class T> bool allFill(const T* brick, T fill) {
    // Comparing bits rather than values also lets a NaN fill match itself, which == would never
    // do.
    if constexpr (std::is_floating_point_v<T>) {
        std::uint32_t f;
        std::memcpy(&f, &fill, sizeof f);
        for (int k = 0; k < BRICK_SAMPLES; ++k) {
            std::uint32_t v;
            std::memcpy(&v, brick + k, sizeof v);
            if (v != f)
                return false;
        }
    } else {
        for (int k = 0; k < BRICK_SAMPLES; ++k) {
            if (brick[k] != fill)
                return false;
        }
    }
    return true;
}

// Later switches lean on this check: writeSlab takes float as its default case and writeSlabValues
// takes uint16, so a format added here needs a case in both.
bool writableFormat(int format) {
    return format == SAMPLE_INT8 || format == SAMPLE_UINT8 || format == SAMPLE_INT16 ||
           format == SAMPLE_UINT16 || format == SAMPLE_FLOAT32;
}

} // namespace

// One slab of one level as the writer packs it.
template <class T> struct SlabView {
    int level;
    int slab;
    // Fewer than EDGE in a last, partial slab; traces beyond this count must not be read.
    int lines;
    const T* codes;
    const std::uint8_t* live;
};

// One level's pending slab: the coarser samples reduced so far, until both halves are in.
struct PendingSlab {
    std::vector<unsigned char> samples;
    std::vector<std::uint8_t> mask;
};

// The work is split so that threads do not share what they write: a reducer thread fills only the
// next level's pending slab, packing fills bricks, constant flags and per-worker bins, and the
// calling thread alone writes to the store and updates the totals.
class vvBrickedFileWriter::Impl {
public:
    vvBrickStore store;
    std::string error;
    int format = 0;
    int bytesPerSample = 1;
    float lo = 0.0f;
    double hi = 0.0;
    // Held as a double for all formats and cast to the sample type where it is used.
    double fill = 0.0;
    int axis = 0;  // lateral axis the slab lines run across
    int other = 1; // the other lateral axis
    int threads = 1;
    std::unique_ptr<vvParallel> parallel; // the writer's threads, while it has more than one
    int levels = 0;
    int dims[vvLevelGeometry::MAX_LEVELS][3] = {};
    // Entry k holds the slab of level k being assembled, so entry 0 stays empty.
    std::vector<PendingSlab> pending; // per level; level 0 is fed by the caller
    std::vector<float> encodeScratch;
    std::vector<unsigned char> codeSlab; // level 0 codes made by writeSlabValues
    // Two buffers per thread, used as two halves by writeBricks.
    std::vector<std::vector<unsigned char>> bricks;
    // A vector of char, not of bool: workers set neighbouring entries at the same time, and packed
    // bits would make that a data race.
    std::vector<char> constant;
    std::vector<std::uint8_t> tile;
    std::uint64_t histogram[BINS] = {};
    std::vector<std::uint64_t> packBins; // BINS + 1 (live traces) per worker
    double histScale = 0.0;
    std::uint64_t brickCount = 0;
    std::uint64_t constantBricks = 0;
    // Counts level 0 only, while the two brick counters run over all levels.
    std::uint64_t liveTraces = 0;
    bool open = false;

    // Rounds up, so EDGE + 1 lines make two slabs, the second with a single line.
    int slabCount(int level) const { return (dims[level][axis] + EDGE - 1) / EDGE; }
    int slabLines(int level, int slab) const {
        return std::min(EDGE, dims[level][axis] - slab * EDGE);
    }
    LineGrid grid(int level, int lines) const {
        return {lines, dims[level][other], dims[level][2], axis == 0};
    }
    std::size_t slabBytes(int level) const {
        // The first factor is widened so that the whole product is computed in size_t instead of
        // overflowing int.
        return static_cast<std::size_t>(EDGE) * dims[level][other] * dims[level][2] *
               bytesPerSample;
    }

    // Keeps the first message, so the root cause is not replaced by the failures that follow from
    // it. It returns false so that callers can write `return fail(...)`.
    bool fail(const std::string& what) {
        if (error.empty())
            error = what;
        return false;
    }

    bool setUp(const vvBrickedSeismicInfo& info, const Options& options);
    // work(begin, end, worker) over `threads` chunks of [0, count), worker below `threads`;
    // the first exception of a chunk is rethrown once all have run.
    void inParallel(std::size_t count, const vvParallel::Work& work) {
        // With a single thread the whole range runs on the caller as worker 0, which is the one
        // set of per-worker buffers that then exists.
        if (parallel)
            parallel->forRange(count, work);
        else if (count > 0)
            work(0, count, 0);
    }
    template <class T> bool feed(int slab, const T* codes, const std::uint8_t* live);
    template <class T>
    bool processSlab(int level, int slab, const T* codes, const std::uint8_t* live);
    template <class T> void reduceIntoNext(const SlabView<T>& view);
    // Level 0's histogram is counted as its bricks are packed, per worker, then collected.
    void collectHistogram();
    template <class T> bool writeBricks(const SlabView<T>& view);
    template <class T>
    void packBatch(const SlabView<T>& view, std::size_t first, std::size_t n, std::size_t base);
    bool storeBatch(int level, int slab, std::size_t first, std::size_t n, std::size_t base);
    template <class T>
    void packBrick(const SlabView<T>& view, int column, int bz, T* brick,
                   std::uint64_t* bins) const;
    bool writeMasks(int level, int slab, const std::uint8_t* live, int lines);
    template <class T> bool encodeSlab(int slab, const float* values, const std::uint8_t* live);
    bool finish();
};

bool vvBrickedFileWriter::Impl::setUp(const vvBrickedSeismicInfo& info, const Options& options) {
    format = info.m_sampleFormat;
    if (!writableFormat(format))
        return fail("the sample format must be int8, uint8, int16, uint16 or float32");
    for (int a = 0; a < 3; ++a) {
        if (info.m_size[a] < 1)
            return fail("every size must be at least 1");
    }
    // Both bounds are narrowed to float before the range test, so a range that vanishes in float
    // is refused: 16777216 and 16777217 both become 16777216.
    lo = static_cast<float>(info.m_minValue);
    hi = static_cast<double>(static_cast<float>(info.m_maxValue));
    // Written as a negated "less than" so that NaN bounds are refused too. Float files skip the
    // test, as histogramScale copes with an empty range.
    if (format != SAMPLE_FLOAT32 &&
        !(static_cast<double>(lo) < hi && std::isfinite(hi) && std::isfinite(lo)))
        return fail("an integer format needs a finite value range with its minimum below its "
                    "maximum");
    axis = options.slabAxis == SLAB_CROSSLINES ? 1 : 0;
    other = 1 - axis;
    // The clamped count sizes the per-worker buffers in create, so it must be settled before
    // anything is allocated.
    threads = std::max(1, std::min(options.threads, 256));
    try {
        parallel = threads > 1 ? std::make_unique<vvParallel>(threads) : nullptr;
    } catch (const std::exception&) {
        return fail("cannot start the writer's threads");
    }
    bytesPerSample = vvBrickStore::sampleFormatSize(format);
    fill = vvFillValue(format, lo, hi);
    histScale = histogramScale(lo, hi);
    return true;
}

// Must run when no worker is packing. The bins are zeroed after being added so that the next slab
// does not count them again.
void vvBrickedFileWriter::Impl::collectHistogram() {
    for (int w = 0; w < threads; ++w) {
        std::uint64_t* bins = packBins.data() + static_cast<std::size_t>(w) * (BINS + 1);
        for (int b = 0; b < BINS; ++b)
            histogram[b] += bins[b];
        liveTraces += bins[BINS];
        std::fill(bins, bins + BINS + 1, 0);
    }
}

// Builds one full brick from a slab. Every one of its EDGE * EDGE traces is written, with fill
// where the trace is dead or outside the volume, so nothing stays from the buffer's previous use.
template <class T>
void vvBrickedFileWriter::Impl::packBrick(const SlabView<T>& view, int column, int bz, T* brick,
                                          std::uint64_t* bins) const {
    const int* d = dims[view.level];
    const T fillCode = static_cast<T>(fill);
    const int z0 = bz * EDGE;
    // For a depth of EDGE + 10 and bz = 1, z0 is EDGE and zCount is 10; the other EDGE - 10
    // samples of each trace become fill.
    const int zCount = std::max(0, std::min(EDGE, d[2] - z0));
    const int p0 = column * EDGE;
    for (int u = 0; u < EDGE; ++u) {
        for (int v = 0; v < EDGE; ++v) {
            T* out = brick + static_cast<std::size_t>(vvBrickLayout::traceIndex(u, v)) * EDGE;
            // u runs along axis 0, v along axis 1; the slab's lines are one of them.
            const int line = axis == 0 ? u : v;
            const int position = p0 + (axis == 0 ? v : u);
            int copied = 0;
            if (line < view.lines && position < d[other] && zCount > 0) {
                const std::size_t trace = static_cast<std::size_t>(line) * d[other] + position;
                if (view.live[trace]) {
                    std::memcpy(out, view.codes + trace * d[2] + z0,
                                static_cast<std::size_t>(zCount) * sizeof(T));
                    copied = zCount;
                    // Each live sample of level 0 lies in exactly one brick.
                    if (bins) {
                        // Only the copied samples are binned, so padding and dead traces do not
                        // show in the histogram.
                        binSamples(out, static_cast<std::size_t>(zCount), lo, histScale, bins);
                        // A trace passes through every brick of its column, so it is counted only
                        // in the first one in depth.
                        bins[BINS] += bz == 0;
                    }
                }
            }
            std::fill(out + copied, out + EDGE, fillCode);
        }
    }
}

// Writes one tile per brick column, not per brick, since liveness belongs to a trace and is the
// same at all depths. The tile uses the same traceIndex order as packBrick, so entry and trace
// match.
bool vvBrickedFileWriter::Impl::writeMasks(int level, int slab, const std::uint8_t* live,
                                           int lines) {
    const int* d = dims[level];
    const int columns = store.levelBricks(level, other);
    for (int c = 0; c < columns; ++c) {
        for (int u = 0; u < EDGE; ++u) {
            for (int v = 0; v < EDGE; ++v) {
                const int line = axis == 0 ? u : v;
                const int position = c * EDGE + (axis == 0 ? v : u);
                // Positions past the edge of the volume are marked dead; the test must come before
                // the read of live, which has no entry for them.
                const bool inside = line < lines && position < d[other];
                tile[static_cast<std::size_t>(vvBrickLayout::traceIndex(u, v))] =
                    inside && live[static_cast<std::size_t>(line) * d[other] + position] ? 1 : 0;
            }
        }
        const int bx = axis == 0 ? slab : c;
        const int by = axis == 0 ? c : slab;
        if (!store.writeTraceMaskTile(bx, by, level, tile.data()))
            return fail("cannot write a trace-mask tile");
    }
    return true;
}

// Bricks are numbered with depth running fastest: with nz = 3, number 7 is column 2, bz 1.
// storeBatch decodes the numbers the same way, and the two must stay in step.
template <class T>
void vvBrickedFileWriter::Impl::packBatch(const SlabView<T>& view, std::size_t first, std::size_t n,
                                          std::size_t base) {
    const T fillCode = static_cast<T>(fill);
    const std::size_t nz = static_cast<std::size_t>(store.levelBricks(view.level, 2));
    inParallel(n, [&](std::size_t i0, std::size_t i1, int w) {
        // Only level 0 is counted; for coarser levels the null pointer tells packBrick to leave
        // the histogram alone.
        std::uint64_t* bins =
            view.level == 0 ? packBins.data() + static_cast<std::size_t>(w) * (BINS + 1) : nullptr;
        for (std::size_t i = i0; i < i1; ++i) {
            T* brick = reinterpret_cast<T*>(bricks[base + i].data());
            packBrick(view, static_cast<int>((first + i) / nz), static_cast<int>((first + i) % nz),
                      brick, bins);
            constant[base + i] = allFill(brick, fillCode) ? 1 : 0;
        }
    });
}

// Runs on the calling thread, so bricks reach the store in number order whatever the number of
// packing threads.
bool vvBrickedFileWriter::Impl::storeBatch(int level, int slab, std::size_t first, std::size_t n,
                                           std::size_t base) {
    const std::size_t nz = static_cast<std::size_t>(store.levelBricks(level, 2));
    for (std::size_t i = 0; i < n; ++i) {
        const int c = static_cast<int>((first + i) / nz);
        const int bz = static_cast<int>((first + i) % nz);
        const int bx = axis == 0 ? slab : c;
        const int by = axis == 0 ? c : slab;
        // A brick holding nothing but fill is only marked and its samples are not written; it
        // still counts as a brick.
        if (constant[base + i]) {
            store.markBrickConstant(bx, by, bz, level);
            ++constantBricks;
        } else if (!store.writeBrick(bx, by, bz, level, bricks[base + i].data())) {
            return fail("cannot write a brick");
        }
        ++brickCount;
    }
    return true;
}

template <class T> bool vvBrickedFileWriter::Impl::writeBricks(const SlabView<T>& view) {
    const std::size_t count = static_cast<std::size_t>(store.levelBricks(view.level, other)) *
                              static_cast<std::size_t>(store.levelBricks(view.level, 2));
    // Two halves of the brick buffers: with threads to spare, the next batch is packed while
    // this one is written.
    const std::size_t batch = bricks.size() / 2;
    // The loop expects its current batch to be packed already, so the first one is packed before
    // it starts.
    packBatch(view, 0, std::min(batch, count), 0);
    for (std::size_t first = 0, q = 0; first < count; first += batch, ++q) {
        const std::size_t n = std::min(batch, count - first);
        const std::size_t next = first + batch;
        const std::size_t nextN = next < count ? std::min(batch, count - next) : 0;
        const std::size_t base = (q % 2) * batch, nextBase = ((q + 1) % 2) * batch;
        std::exception_ptr packFailure;
        std::thread packer;
        if (nextN > 0 && threads > 1) {
            packer = std::thread([&] {
                // An exception leaving a thread function would end the program, so it is carried
                // back and rethrown after the join.
                try {
                    packBatch(view, next, nextN, nextBase);
                } catch (...) {
                    packFailure = std::current_exception();
                }
            });
        }
        const bool stored = storeBatch(view.level, view.slab, first, n, base);
        // The join must come before any return and before the halves swap, since the packer works
        // on this frame's variables and on the half that is stored next.
        if (packer.joinable())
            packer.join();
        else if (nextN > 0 && stored)
            packBatch(view, next, nextN, nextBase);
        if (packFailure)
            std::rethrow_exception(packFailure);
        if (!stored)
            return false;
    }
    return true;
}

// Handles one slab of one level and, through recursion, all coarser slabs it completes. The codes
// must hold `lines` full lines of the level's width and depth.
template <class T>
bool vvBrickedFileWriter::Impl::processSlab(int level, int slab, const T* codes,
                                            const std::uint8_t* live) {
    const int lines = slabLines(level, slab);
    const SlabView<T> view{level, slab, lines, codes, live};
    const bool coarser = level + 1 < levels;
    // This slab is one half of the next level's slab slab / 2, reduced (with threads to
    // spare) while the bricks of this one are written: both only read the slab.
    std::exception_ptr reduceFailure;
    std::thread reducer;
    if (coarser && threads > 1) {
        reducer = std::thread([&] {
            try {
                reduceIntoNext(view);
            } catch (...) {
                reduceFailure = std::current_exception();
            }
        });
    }
    // Runs on the calling thread while the reducer works; a failed mask write skips the bricks.
    const bool written = writeMasks(level, slab, live, lines) && writeBricks(view);
    if (reducer.joinable())
        reducer.join();
    if (reduceFailure)
        std::rethrow_exception(reduceFailure);
    if (!written || !coarser)
        return written;
    if (threads <= 1)
        reduceIntoNext(view);
    // A coarser slab is ready after an odd slab or after the last one. With 5 slabs, slabs 1, 3
    // and 4 complete slabs 0, 1 and 2 of the next level, the last from one half only.
    if (slab % 2 == 1 || slab == slabCount(level) - 1) {
        PendingSlab& next = pending[static_cast<std::size_t>(level + 1)];
        // The recursion finishes with the pending buffer before the next slab of this level is
        // reduced into it, which is why one buffer per level is enough.
        return processSlab(level + 1, slab / 2, reinterpret_cast<const T*>(next.samples.data()),
                           next.mask.data());
    }
    return true;
}

template <class T> void vvBrickedFileWriter::Impl::reduceIntoNext(const SlabView<T>& view) {
    PendingSlab& next = pending[static_cast<std::size_t>(view.level + 1)];
    const LineGrid from = grid(view.level, view.lines);
    const LineGrid to = halved(from);
    const std::size_t offset = static_cast<std::size_t>(view.slab % 2) * (EDGE / 2) * to.positions;
    T* dst = reinterpret_cast<T*>(next.samples.data()) + offset * to.samples;
    std::uint8_t* dstMask = next.mask.data() + offset;
    inParallel(static_cast<std::size_t>(to.lines), [&](std::size_t l0, std::size_t l1, int) {
        reduceLines(view.codes, view.live, from, static_cast<T>(fill), dst, dstMask,
                    static_cast<int>(l0), static_cast<int>(l1));
    });
}

// Entry point for level 0. Both checks come before codes is touched, which writeSlabValues relies
// on when it passes floats only to get the error reported.
template <class T>
bool vvBrickedFileWriter::Impl::feed(int slab, const T* codes, const std::uint8_t* live) {
    if (!open)
        return fail("no file is being written");
    if (slab >= slabCount(0))
        return fail("every slab has been written already");
    const bool ok = processSlab(0, slab, codes, live);
    // Called after processSlab has joined its threads, and also when the write failed, so the
    // worker bins are empty again for the next call.
    collectHistogram();
    return ok;
}

// T must be the type that matches the file's format, because the encoded bytes are copied out as
// T.
template <class T>
bool vvBrickedFileWriter::Impl::encodeSlab(int slab, const float* values,
                                           const std::uint8_t* live) {
    const std::size_t traces = static_cast<std::size_t>(slabLines(0, slab)) * dims[0][other];
    const std::size_t samples = static_cast<std::size_t>(dims[0][2]);
    // Float samples onto the format's codes (none for a float file).
    const SampleConvertFn encode = vvSelectSampleConversion(SAMPLE_FLOAT32, format);
    T* codes = reinterpret_cast<T*>(codeSlab.data());
    const std::size_t scratch = samples + 1;
    inParallel(traces, [&](std::size_t t0, std::size_t t1, int w) {
        float* buffer = encodeScratch.data() + static_cast<std::size_t>(w) * scratch;
        for (std::size_t t = t0; t < t1; ++t) {
            // Skipped traces keep codes of an earlier slab in codeSlab; reduceLines and packBrick
            // test the mask before they read a trace.
            if (!live[t])
                continue; // dead samples are never read
            // The conversion works in place, so each worker encodes a copy and the caller's values
            // stay unchanged. Afterwards the codes sit packed at the front of the buffer, which is
            // why only samples * sizeof(T) bytes are taken.
            std::memcpy(buffer, values + t * samples, samples * sizeof(float));
            encode(buffer, static_cast<int>(samples), lo, hi);
            std::memcpy(codes + t * samples, buffer, samples * sizeof(T));
        }
    });
    return feed(slab, codes, live);
}

bool vvBrickedFileWriter::Impl::finish() {
    if (!open)
        return fail("no file is being written");
    unsigned int bins[BINS];
    // The store takes 32-bit counts, so larger ones are capped instead of wrapping: 5000000000
    // becomes 4294967295.
    for (int b = 0; b < BINS; ++b)
        bins[b] = static_cast<unsigned int>(
            std::min<std::uint64_t>(histogram[b], std::numeric_limits<std::uint32_t>::max()));
    // Cleared before the writes, so a finish that fails cannot be repeated on the closed store.
    open = false;
    // The first step that fails stops the ones after it, and the store is closed in either case.
    const bool ok = store.setHistogram(static_cast<float>(hi), lo, bins) &&
                    store.writeDirectories() && store.writeHeader() != 0;
    store.close();
    return ok || fail("cannot write the directories or the header");
}

// Estimates the main buffers without creating a file and returns 0 when the sizes give no valid
// levels. The sums repeat the allocations in create and writeSlabValues and must change with them;
// small buffers such as the histogram bins and the mask tile are left out.
std::uint64_t vvBrickedFileWriter::memoryNeeded(const std::int32_t size[3], int format,
                                                const Options& options, bool values) {
    vvLevelGeometry levels;
    if (!levels.build(size))
        return 0;
    const int other = options.slabAxis == SLAB_INLINES ? 1 : 0;
    const std::uint64_t bps = static_cast<std::uint64_t>(vvBrickStore::sampleFormatSize(format));
    const std::uint64_t threads =
        static_cast<std::uint64_t>(std::max(1, std::min(options.threads, 256)));
    std::uint64_t bytes = 0;
    // Starts at level 1 because the level 0 slab belongs to the caller.
    for (int k = 1; k < levels.levelCount(); ++k) {
        const std::uint64_t positions =
            std::uint64_t(vvLevelGeometry::levelSamples(size[other], k));
        const std::uint64_t samples = std::uint64_t(vvLevelGeometry::levelSamples(size[2], k));
        // The added 1 is the mask byte of each trace.
        bytes += std::uint64_t(EDGE) * positions * (samples * bps + 1);
    }
    bytes += 2 * threads * std::uint64_t(BRICK_SAMPLES) * bps;
    // Only needed when values are passed to an integer file: a level 0 slab of codes and one float
    // buffer per thread. Float files pass the values straight through.
    if (values && format != SAMPLE_FLOAT32)
        bytes += std::uint64_t(EDGE) * std::uint64_t(std::max(0, size[other])) *
                     std::uint64_t(std::max(0, size[2])) * bps +
                 threads * (std::uint64_t(std::max(0, size[2])) + 1) * sizeof(float);
    return bytes;
}

vvBrickedFileWriter::vvBrickedFileWriter() : m_impl(new Impl), m_nextSlab(0) {}

vvBrickedFileWriter::~vvBrickedFileWriter() = default;

bool vvBrickedFileWriter::create(const char* fileName, const vvBrickedSeismicInfo& info,
                                 const Options& options) {
    // A fresh Impl drops the counters, error text and buffers of any earlier file.
    m_impl.reset(new (std::nothrow) Impl);
    m_nextSlab = 0;
    if (!m_impl)
        return false;
    Impl& w = *m_impl;
    // The settings are checked before the store is asked to create a file, so unsuitable ones
    // leave nothing on disk from this call.
    if (!w.setUp(info, options))
        return false;
    try {
        if (!w.store.create(fileName, &info))
            return w.fail("cannot create the file");
        w.levels = w.store.levelGeometry().levelCount();
        for (int a = 0; a < 3; ++a)
            w.dims[0][a] = info.m_size[a];
        for (int k = 1; k < w.levels; ++k) {
            for (int a = 0; a < 3; ++a)
                w.dims[k][a] = vvLevelGeometry::levelSamples(info.m_size[a], k);
        }
        w.pending.resize(static_cast<std::size_t>(w.levels));
        for (int k = 1; k < w.levels; ++k) {
            // Sized for a full slab even if the level has fewer lines, so the sizes never change
            // while threads use the buffers.
            w.pending[static_cast<std::size_t>(k)].samples.resize(w.slabBytes(k));
            w.pending[static_cast<std::size_t>(k)].mask.resize(static_cast<std::size_t>(EDGE) *
                                                               w.dims[k][w.other]);
        }
        w.bricks.assign(
            static_cast<std::size_t>(w.threads) * 2,
            std::vector<unsigned char>(static_cast<std::size_t>(BRICK_SAMPLES) * w.bytesPerSample));
        w.constant.assign(w.bricks.size(), 0);
        w.packBins.assign(static_cast<std::size_t>(w.threads) * (BINS + 1), 0);
        w.tile.assign(TILE_BYTES, 0);
    } catch (const std::bad_alloc&) {
        w.store.close();
        return w.fail("not enough memory for the writer's slabs");
    }
    // Set last, so that no slab is accepted until every buffer exists.
    w.open = true;
    return true;
}

// Returns 0 until a file has been created, since the level count is still 0.
int vvBrickedFileWriter::slabCount() const {
    return m_impl->levels > 0 ? m_impl->slabCount(0) : 0;
}

// An index out of range gives 0 lines, so slabTraces gives 0 as well.
int vvBrickedFileWriter::slabLines(int slab) const {
    if (m_impl->levels == 0 || slab < 0 || slab >= m_impl->slabCount(0))
        return 0;
    return m_impl->slabLines(0, slab);
}

std::size_t vvBrickedFileWriter::slabTraces(int slab) const {
    return static_cast<std::size_t>(slabLines(slab)) *
           static_cast<std::size_t>(m_impl->dims[0][m_impl->other]);
}

// Takes samples already in the file's format, ordered by line, position and depth, with one mask
// byte per trace. slabTraces gives the number of traces expected for a slab.
bool vvBrickedFileWriter::writeSlab(const void* codes, const unsigned char* live) {
    Impl& w = *m_impl;
    if (!codes || !live)
        return w.fail("a slab needs samples and a live mask");
    bool ok = false;
    try {
        switch (w.format) {
        case SAMPLE_INT8:
            ok = w.feed(m_nextSlab, static_cast<const std::int8_t*>(codes), live);
            break;
        case SAMPLE_UINT8:
            ok = w.feed(m_nextSlab, static_cast<const std::uint8_t*>(codes), live);
            break;
        case SAMPLE_INT16:
            ok = w.feed(m_nextSlab, static_cast<const std::int16_t*>(codes), live);
            break;
        case SAMPLE_UINT16:
            ok = w.feed(m_nextSlab, static_cast<const std::uint16_t*>(codes), live);
            break;
        default:
            // Only float can arrive here with an open file, because setUp refuses other formats.
            ok = w.feed(m_nextSlab, static_cast<const float*>(codes), live);
            break;
        }
    } catch (const std::exception&) {
        ok = w.fail("not enough memory to write a slab");
    }
    // The index moves on only after success, so it is always the number of slabs written.
    if (ok)
        ++m_nextSlab;
    return ok;
}

// Takes physical values as floats and encodes them into the file's integer format before writing.
// For a float file there is nothing to encode and the values go directly to writeSlab.
bool vvBrickedFileWriter::writeSlabValues(const float* values, const unsigned char* live) {
    Impl& w = *m_impl;
    if (w.format == SAMPLE_FLOAT32 || !values || !live)
        return writeSlab(values, live);
    if (!w.open || m_nextSlab >= w.slabCount(0))
        return writeSlab(values, live); // reports why
    bool ok = false;
    try {
        // Allocated on first use, so a caller who supplies ready codes does not pay for a second
        // level 0 slab.
        if (w.codeSlab.empty()) {
            w.codeSlab.resize(w.slabBytes(0));
            w.encodeScratch.resize(static_cast<std::size_t>(w.threads) *
                                   (static_cast<std::size_t>(w.dims[0][2]) + 1));
        }
        switch (w.format) {
        case SAMPLE_INT8:
            ok = w.encodeSlab<std::int8_t>(m_nextSlab, values, live);
            break;
        case SAMPLE_UINT8:
            ok = w.encodeSlab<std::uint8_t>(m_nextSlab, values, live);
            break;
        case SAMPLE_INT16:
            ok = w.encodeSlab<std::int16_t>(m_nextSlab, values, live);
            break;
        default:
            ok = w.encodeSlab<std::uint16_t>(m_nextSlab, values, live);
            break;
        }
    } catch (const std::exception&) {
        ok = w.fail("not enough memory to write a slab");
    }
    if (ok)
        ++m_nextSlab;
    return ok;
}

bool vvBrickedFileWriter::finish() {
    Impl& w = *m_impl;
    // With slabs outstanding the file is closed without directories or header. The index counts
    // from zero, so "slab 3 of 5" means that slabs 0 to 2 were written.
    if (w.open && m_nextSlab < w.slabCount(0)) {
        w.fail("the file is incomplete: slab " + std::to_string(m_nextSlab) + " of " +
               std::to_string(w.slabCount(0)) + " was never written");
        w.open = false;
        w.store.close();
        return false;
    }
    return w.finish();
}

// The text is empty while nothing has failed. The pointer leads into the current Impl, so it must
// not be kept across a call to create.
const char* vvBrickedFileWriter::error() const {
    return m_impl->error.c_str();
}

int vvBrickedFileWriter::levelCount() const {
    return m_impl->levels;
}

std::uint64_t vvBrickedFileWriter::brickCount() const {
    return m_impl->brickCount;
}

std::uint64_t vvBrickedFileWriter::constantBrickCount() const {
    return m_impl->constantBricks;
}

std::uint64_t vvBrickedFileWriter::liveTraceCount() const {
    return m_impl->liveTraces;
}

double vvBrickedFileWriter::fillCode() const {
    return m_impl->fill;
}

// Points at the live totals, which grow after each slab and are not capped at 32 bits; like the
// error text, they go away with the next create.
const std::uint64_t* vvBrickedFileWriter::histogram() const {
    return m_impl->histogram;
}

// Measures the buffers as they are now, so the result rises after the first writeSlabValues on an
// integer file.
std::size_t vvBrickedFileWriter::workingBytes() const {
    const Impl& w = *m_impl;
    std::size_t bytes = w.codeSlab.size() + w.encodeScratch.size() * sizeof(float);
    for (const PendingSlab& p : w.pending)
        bytes += p.samples.size() + p.mask.size();
    for (const std::vector<unsigned char>& b : w.bricks)
        bytes += b.size();
    return bytes;
}

// Applies the level rule to a whole volume on the calling thread, with no writer needed. dst and
// dstMask must have room for the halved sizes and must not overlap the source, which is read while
// they are written.
void vvBrickedFileWriter::reduce(const std::int8_t* src, const std::uint8_t* srcMask,
                                 const int dims[3], std::int8_t fill, std::int8_t* dst,
                                 std::uint8_t* dstMask) {
    reduceGrid(src, srcMask, dims, fill, dst, dstMask);
}

void vvBrickedFileWriter::reduce(const std::uint8_t* src, const std::uint8_t* srcMask,
                                 const int dims[3], std::uint8_t fill, std::uint8_t* dst,
                                 std::uint8_t* dstMask) {
    reduceGrid(src, srcMask, dims, fill, dst, dstMask);
}

void vvBrickedFileWriter::reduce(const std::int16_t* src, const std::uint8_t* srcMask,
                                 const int dims[3], std::int16_t fill, std::int16_t* dst,
                                 std::uint8_t* dstMask) {
    reduceGrid(src, srcMask, dims, fill, dst, dstMask);
}

void vvBrickedFileWriter::reduce(const std::uint16_t* src, const std::uint8_t* srcMask,
                                 const int dims[3], std::uint16_t fill, std::uint16_t* dst,
                                 std::uint8_t* dstMask) {
    reduceGrid(src, srcMask, dims, fill, dst, dstMask);
}

void vvBrickedFileWriter::reduce(const float* src, const std::uint8_t* srcMask, const int dims[3],
                                 float fill, float* dst, std::uint8_t* dstMask) {
    reduceGrid(src, srcMask, dims, fill, dst, dstMask);
}

// Adds to bins, so the caller zeroes them first and may then pass a volume in pieces. An unknown
// format leaves them unchanged.
void vvBrickedFileWriter::addToHistogram(int format, const void* samples, std::size_t count,
                                         double lo, double hi, std::uint64_t bins[256]) {
    const double scale = histogramScale(lo, hi);
    switch (format) {
    case SAMPLE_INT8:
        binSamples(static_cast<const std::int8_t*>(samples), count, lo, scale, bins);
        break;
    case SAMPLE_UINT8:
        binSamples(static_cast<const std::uint8_t*>(samples), count, lo, scale, bins);
        break;
    case SAMPLE_INT16:
        binSamples(static_cast<const std::int16_t*>(samples), count, lo, scale, bins);
        break;
    case SAMPLE_UINT16:
        binSamples(static_cast<const std::uint16_t*>(samples), count, lo, scale, bins);
        break;
    case SAMPLE_FLOAT32:
        binSamples(static_cast<const float*>(samples), count, lo, scale, bins);
        break;
    default:
        break;
    }
}
