/*
 * Draws a frame's volume slices in software into a colour buffer and a depth buffer. renderSlices
 * first plans all the draws, so that loaders can fetch tiles in the background, then draws them in
 * order. An ortho slice has the visible part of its layer gathered on the calling thread and
 * converted to physical values, after which worker threads can share its rows. An oblique slice
 * instead samples tiles pixel by pixel on the calling thread. Both ways fetch through tileData,
 * which keeps its tile map without a lock and so must stay on that one thread.
 */
#include "SliceRasterizer.h"

#include "WorkerPool.h"

#include <Inventor/SbLinear.h>
#include <VolumeViz/readers/SoVolumeReader.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace standin {

namespace {

// A steady clock cannot run backwards, so the time spans added to the statistics are not upset
// when the system time is changed.
typedef std::chrono::steady_clock Clock;

// Calls f(T()) with T the C++ type of a data type's codes; nothing for a value that is no
// type.
template <class F> void withCodeType(SoVolumeData::DataType type, F f) {
    // The value handed to f carries nothing but its type: callers take decltype of it to pick the
    // template instance, so one switch serves both single reads and whole tiles.
    switch (type) {
    case SoVolumeData::UNSIGNED_BYTE:
        return f(std::uint8_t());
    case SoVolumeData::SIGNED_BYTE:
        return f(std::int8_t());
    case SoVolumeData::UNSIGNED_SHORT:
        return f(std::uint16_t());
    case SoVolumeData::SIGNED_SHORT:
        return f(std::int16_t());
    case SoVolumeData::UNSIGNED_INT32:
        return f(std::uint32_t());
    case SoVolumeData::SIGNED_INT32:
        return f(std::int32_t());
    case SoVolumeData::FLOAT:
        return f(float());
    }
}

// A code of type T at a sample index.
template <class T> double codeAt(const unsigned char* base, std::size_t index) {
    // Copied byte by byte because the tile is a plain byte buffer: reading it through a T pointer
    // would rely on alignment and break the aliasing rules.
    T v;
    std::memcpy(&v, base + sizeof(T) * index, sizeof(T));
    return static_cast<double>(v);
}

inline double readCode(SoVolumeData::DataType type, const unsigned char* base, std::size_t index) {
    // Stays 0 if the type matches no case, since withCodeType then does not call the lambda.
    double code = 0.0;
    withCodeType(type, [&](auto t) { code = codeAt<decltype(t)>(base, index); });
    return code;
}

// The codes of a data type, lowest and highest; floats have none and read -1 to 1.
void typeRange(SoVolumeData::DataType type, double& lo, double& hi) {
    switch (type) {
    case SoVolumeData::UNSIGNED_BYTE:
        lo = 0.0, hi = 255.0;
        return;
    case SoVolumeData::SIGNED_BYTE:
        lo = -128.0, hi = 127.0;
        return;
    case SoVolumeData::UNSIGNED_SHORT:
        lo = 0.0, hi = 65535.0;
        return;
    case SoVolumeData::SIGNED_SHORT:
        lo = -32768.0, hi = 32767.0;
        return;
    case SoVolumeData::UNSIGNED_INT32:
        lo = 0.0, hi = 4294967295.0;
        return;
    case SoVolumeData::SIGNED_INT32:
        lo = -2147483648.0, hi = 2147483647.0;
        return;
    case SoVolumeData::FLOAT:
        break;
    }
    lo = -1.0, hi = 1.0;
}

// The exponent of a power-of-two tile edge, or -1 for other edges: 64 gives 6, 48 gives -1.
// TileSampler::at uses it to replace a division by a shift.
int shiftOf(int edge) {
    for (int s = 0; s < 16; ++s)
        if ((1 << s) == edge)
            return s;
    return -1;
}

} // namespace

// Samples one level of a volume through its tiles, remembering the last tile it used.
class TileSampler {
public:
    TileSampler(SliceRasterizer& owner, const SliceGeometry& g)
        : m_owner(owner), m_volume(g.volume), m_type(g.type), m_level(g.level) {
        for (int a = 0; a < 3; ++a) {
            // The extent is rounded up, so a partly filled last sample still counts: 100 samples
            // at level 3 give (100 + 7) >> 3 = 13, and the highest valid index is then 12.
            m_levelDim[a] = levelExtent(g.dim[a], g.level);
            m_tile[a] = g.tileSize[a];
            m_shift[a] = shiftOf(g.tileSize[a]);
        }
    }

    // The code at continuous level-0 voxel coordinates u; false where no tile answers.
    bool sample(const double u[3], bool linear, double& code) {
        int i0[3], i1[3];
        double f[3];
        // Clamps to the level's edges, so the indices passed to at() are in range even for a u
        // slightly outside the volume. For nearest all weights are 0, and a single corner is read
        // below.
        for (int a = 0; a < 3; ++a)
            locate(toLevel(u[a], m_level), m_levelDim[a] - 1, linear, i0[a], i1[a], f[a]);
        double c[2][2][2];
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    // A corner with weight 0 is not read. This saves work and also keeps a
                    // neighbouring tile from being fetched, or from failing the sample, when it
                    // adds nothing to the result.
                    if ((x == 1 && f[0] == 0.0) || (y == 1 && f[1] == 0.0) ||
                        (z == 1 && f[2] == 0.0)) {
                        // A placeholder so that the blend below reads a defined number; its weight
                        // of 0 cancels it.
                        c[z][y][x] = 0.0;
                        continue;
                    }
                    // One missing tile among the corners that count fails the whole sample, so the
                    // pixel is left undrawn and not blended with an invented code.
                    if (!at(x ? i1[0] : i0[0], y ? i1[1] : i0[1], z ? i1[2] : i0[2], c[z][y][x]))
                        return false;
                }
        // Blends along x, then y, then z. This works on codes; scanRows turns the result into a
        // physical value afterwards.
        double cy[2][2];
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                cy[z][y] = c[z][y][0] + (c[z][y][1] - c[z][y][0]) * f[0];
        const double cz0 = cy[0][0] + (cy[0][1] - cy[0][0]) * f[1];
        const double cz1 = cy[1][0] + (cy[1][1] - cy[1][0]) * f[1];
        code = cz0 + (cz1 - cz0) * f[2];
        return true;
    }

private:
    // The code of level sample (x, y, z), inside the level; false where no tile answers.
    bool at(int x, int y, int z, double& code) {
        const int i[3] = {x, y, z};
        int t[3], o[3];
        for (int a = 0; a < 3; ++a) {
            // Splits the sample index into a tile index and an offset in that tile. With an edge
            // of 64, sample 70 is tile 1, offset 6; with an edge of 48 the division gives tile 1,
            // offset 22. The shift and mask agree with the division because locate has already
            // made the index non-negative.
            if (m_shift[a] >= 0) {
                t[a] = i[a] >> m_shift[a];
                o[a] = i[a] & (m_tile[a] - 1);
            } else {
                t[a] = i[a] / m_tile[a];
                o[a] = i[a] - t[a] * m_tile[a];
            }
        }
        // Neighbouring pixels mostly fall in the same tile, so comparing three indices here
        // usually spares the map lookups in tileData.
        if (!m_lastValid || t[0] != m_lastIndex[0] || t[1] != m_lastIndex[1] ||
            t[2] != m_lastIndex[2]) {
            const SbVec3s index(static_cast<short>(t[0]), static_cast<short>(t[1]),
                                static_cast<short>(t[2]));
            m_last = m_owner.tileData(m_volume, m_level, index);
            m_lastValid = true;
            std::copy(t, t + 3, m_lastIndex);
        }
        // Tested after the cache check, so that a tile without data is remembered like any other
        // and not looked up again for the next sample.
        if (m_last == nullptr)
            return false;
        // Samples lie with x fastest, then y, then z, and rows and layers are spaced by the full
        // tile size. fillTile's strides follow the same layout.
        const std::size_t index =
            (static_cast<std::size_t>(o[2]) * m_tile[1] + o[1]) * m_tile[0] + o[0];
        code = readCode(m_type, m_last, index);
        return true;
    }

    SliceRasterizer& m_owner;
    SoVolumeData* m_volume;
    SoVolumeData::DataType m_type;
    int m_level;
    int m_levelDim[3];
    int m_tile[3];
    int m_shift[3];
    // Borrowed from the rasterizer's tile map, not owned. Null together with m_lastValid set means
    // that the last tile was asked for and has no data.
    const unsigned char* m_last = nullptr;
    bool m_lastValid = false;
    int m_lastIndex[3] = {0, 0, 0};
};

// The seismic map with the emissive colour folded in, ready per pixel.
class SliceRasterizer::PixelColour {
public:
    // White sits at 0 when the range spans it, otherwise at the middle of the range. For -50 to
    // 200, mid is 0, below is 1/50 and above is 1/200, so the two sides have different slopes: -25
    // and 100 both come out half way to white. An empty or reversed range is marked invalid, which
    // also avoids dividing by zero.
    PixelColour(double lo_, double hi_, const SbColor& emissive) : lo(lo_), hi(hi_) {
        valid = hi > lo;
        mid = (lo < 0.0 && hi > 0.0) ? 0.0 : 0.5 * (lo + hi);
        below = valid ? 1.0 / (mid - lo) : 0.0;
        above = valid ? 1.0 / (hi - mid) : 0.0;
        for (int c = 0; c < 3; ++c)
            e[c] = emissive[c] * 255.0f;
    }
    void write(double value, unsigned char* rgb) const {
        float m[3];
        // Without a usable range the pixel takes the plain emissive colour, as white times
        // emissive.
        if (!valid) {
            m[0] = m[1] = m[2] = 1.0f;
        } else if (value <= lo) {
            m[0] = m[1] = 0.0f;
            m[2] = 1.0f;
        } else if (value >= hi) {
            m[0] = 1.0f;
            m[1] = m[2] = 0.0f;
        } else if (value < mid) {
            // Red and green rise from 0 at lo to 1 at mid while blue stays full, so low values run
            // from blue to white. The last branch mirrors this from white to red.
            m[0] = m[1] = static_cast<float>((value - lo) * below);
            m[2] = 1.0f;
        } else {
            m[0] = 1.0f;
            m[1] = m[2] = static_cast<float>(1.0 - (value - mid) * above);
        }
        for (int c = 0; c < 3; ++c) {
            const float v = m[c] * e[c];
            // Written so that a NaN emissive colour gives 0.
            rgb[c] = v > 0.0f ? (v < 255.0f ? static_cast<unsigned char>(v + 0.5f) : 255) : 0;
        }
    }

private:
    double lo, hi, mid, below, above;
    bool valid;
    float e[3];
};

// An ortho slice's cut-out as physical values (NaN where no tile answered), axis1 fastest.
// Sampling it per pixel costs four loads.
struct SliceRasterizer::CutOutImage {
    CutOut cut;
    std::vector<float> values;

    // Takes indices of the level, not of the cut-out, and does no bounds check: i and j must lie
    // within origin and origin + count - 1, which cutOutValue ensures by clamping.
    float at(int i, int j) const {
        return values[static_cast<std::size_t>(j - cut.origin[1]) * cut.count[0] +
                      (i - cut.origin[0])];
    }
};

namespace {

// Calls visit(ti, tj, layer0, layer1) for each tile of the cut-out, tile row by tile row,
// with the tile indices of both layers (layer1 only where the second layer is needed).
template <class Visit> void forEachCutOutTile(const SliceGeometry& g, Visit visit) {
    // Planning and filling both walk the tiles through this function, so the tiles requested from
    // the loaders are the ones fillCutOut later asks for.
    const CutOut& cut = g.cut;
    const int e1 = g.tileSize[cut.axis1], e2 = g.tileSize[cut.axis2], ea = g.tileSize[cut.axis];
    const int last1 = cut.origin[0] + cut.count[0] - 1;
    const int last2 = cut.origin[1] + cut.count[1] - 1;
    // The last sample is inclusive. An origin of 100 with a count of 200 ends at 299, so with
    // tiles of 64 the loop runs from tile 1 to tile 4.
    for (int tj = cut.origin[1] / e2; tj <= last2 / e2; ++tj)
        for (int ti = cut.origin[0] / e1; ti <= last1 / e1; ++ti) {
            int t[3];
            t[cut.axis1] = ti;
            t[cut.axis2] = tj;
            t[cut.axis] = cut.layer0 / ea;
            const SbVec3s index0(static_cast<short>(t[0]), static_cast<short>(t[1]),
                                 static_cast<short>(t[2]));
            t[cut.axis] = cut.layer1 / ea;
            const SbVec3s index1(static_cast<short>(t[0]), static_cast<short>(t[1]),
                                 static_cast<short>(t[2]));
            // The pointer is to a local of this loop, so visit must copy the index if it needs it
            // after returning.
            visit(ti, tj, index0, cut.layerWeight > 0.0 ? &index1 : nullptr);
        }
}

// One cut-out tile's samples into the image, as physical values.
template <class T, class Values>
void fillTile(const SliceGeometry& g, int ti, int tj, const unsigned char* tile0,
              const unsigned char* tile1, const Values& values, float* image) {
    const CutOut& cut = g.cut;
    const int e1 = g.tileSize[cut.axis1], e2 = g.tileSize[cut.axis2], ea = g.tileSize[cut.axis];
    // Distance in samples between neighbours along each volume axis. Indexing it by axis1, axis2
    // and axis lets one loop serve slices along any of the three axes.
    std::size_t stride[3];
    stride[0] = 1;
    stride[1] = static_cast<std::size_t>(g.tileSize[0]);
    stride[2] = stride[1] * g.tileSize[1];
    const int last1 = cut.origin[0] + cut.count[0] - 1;
    const int last2 = cut.origin[1] + cut.count[1] - 1;
    // Each layer's offset within its own tile. With tiles of 64, layers 63 and 64 give 63 and 0
    // strides, as they lie in different tiles.
    const std::size_t off0 = (cut.layer0 % ea) * stride[cut.axis];
    const std::size_t off1 = (cut.layer1 % ea) * stride[cut.axis];
    const std::size_t step = stride[cut.axis1];
    const double weight = cut.layerWeight;
    // Clips the tile to the cut-out. With tiles of 64 and samples 100 to 299 wanted, tile 1
    // supplies 100 to 127 and tile 4 supplies 256 to 299. The parts do not overlap, so threads can
    // fill the same image without locks.
    const int i0 = std::max(cut.origin[0], ti * e1), i1 = std::min(last1, ti * e1 + e1 - 1);
    const int j0 = std::max(cut.origin[1], tj * e2), j1 = std::min(last2, tj * e2 + e2 - 1);
    for (int j = j0; j <= j1; ++j) {
        float* out = image + static_cast<std::size_t>(j - cut.origin[1]) * cut.count[0] +
                     (i0 - cut.origin[0]);
        // NaN marks the samples as absent, and scanRows skips pixels that come out NaN. With one
        // layer tile1 is the same pointer as tile0, so the test holds for that case too.
        if (tile0 == nullptr || tile1 == nullptr) {
            std::fill(out, out + (i1 - i0 + 1), std::numeric_limits<float>::quiet_NaN());
            continue;
        }
        std::size_t index = (j - tj * e2) * stride[cut.axis2] + (i0 - ti * e1) * step;
        for (int i = i0; i <= i1; ++i, index += step) {
            double c = codeAt<T>(tile0, index + off0);
            if (weight > 0.0)
                c += (codeAt<T>(tile1, index + off1) - c) * weight;
            *out++ = static_cast<float>(values.physical(c));
        }
    }
}

} // namespace

void renderSlices(const std::vector<SoGLRenderAction::SliceDraw>& draws, const FrameTarget& target,
                  const FrameOptions& options, SoGLRenderAction::RenderStats& stats) {
    // The statistics are complete only after finish(), which adds what the loaders counted and the
    // time spent waiting for them.
    SliceRasterizer rasterizer(target, options, stats);
    rasterizer.prefetch(draws);
    for (const SoGLRenderAction::SliceDraw& draw : draws)
        rasterizer.draw(draw);
    rasterizer.finish();
}

SliceRasterizer::SliceRasterizer(const FrameTarget& target, const FrameOptions& options,
                                 SoGLRenderAction::RenderStats& stats)
    : m_target(target), m_options(options), m_stats(stats), m_threads(options.rasterThreads) {
    // Applies when the option asks for no particular number. hardware_concurrency may return 0
    // when it cannot tell, hence the lower bound of 1.
    if (m_threads <= 0)
        m_threads = std::max(1, std::min<int>(MAX_THREADS, std::thread::hardware_concurrency()));
}

SliceRasterizer::~SliceRasterizer() {
    finish();
}

// Works out a volume's code-to-value mapping and default colour range once and keeps them by
// volume. plan() makes the first call before the loaders start, so later calls from draw() find
// the entry and leave the reader alone.
const SliceRasterizer::VolumeValues& SliceRasterizer::valuesOf(SoVolumeData* volume,
                                                               SoVolumeData::DataType type) {
    const auto found = m_values.find(volume);
    if (found != m_values.end())
        return found->second;
    VolumeValues values;
    double codeLo = 0.0, codeHi = 1.0;
    typeRange(type, codeLo, codeHi);
    values.lo = codeLo;
    values.hi = codeHi;
    double rangeLo = 0.0, rangeHi = 0.0;
    SoVolumeReader* reader = volume->getReader();
    // A range that is missing, not finite or empty is ignored: the colours then span the type's
    // own code range, and the division below is not reached.
    if (reader != nullptr && reader->getMinMax(rangeLo, rangeHi) != 0 && std::isfinite(rangeLo) &&
        std::isfinite(rangeHi) && rangeLo < rangeHi) {
        // Integer codes stand for physical values linearly over the reader's range.
        if (type != SoVolumeData::FLOAT) {
            values.codeOffset = codeLo;
            // For unsigned bytes and a range of -100 to 410 the scale is 510 / 255 = 2 per code,
            // counted from code 0 at -100. Floats skip this block because their codes are already
            // physical values.
            values.scale = (rangeHi - rangeLo) / (codeHi - codeLo);
            values.base = rangeLo;
        }
        values.lo = rangeLo;
        values.hi = rangeHi;
    }
    return m_values.emplace(volume, values).first->second;
}

// Packs level and tile index into one number, 15 bits per axis, which holds any non-negative
// short. Level 1 with index (2, 3, 0) gives 2^45 + 3 * 32768 + 2. The volume is not part of the
// key, so maps and loader calls must name it as well.
std::uint64_t SliceRasterizer::tileKey(int level, const SbVec3s& tileIndex) {
    return (static_cast<std::uint64_t>(level) << 45) |
           (static_cast<std::uint64_t>(tileIndex[2] & 0x7fff) << 30) |
           (static_cast<std::uint64_t>(tileIndex[1] & 0x7fff) << 15) |
           static_cast<std::uint64_t>(tileIndex[0] & 0x7fff);
}

void SliceRasterizer::prefetch(const std::vector<SoGLRenderAction::SliceDraw>& draws) {
    // Settles any earlier round first, so that its counts are kept. The loaders start after the
    // whole loop, when plan() has finished querying the readers.
    finish();
    for (const SoGLRenderAction::SliceDraw& d : draws)
        plan(d);
    m_loader.start(m_options.loaderThreads);
}

void SliceRasterizer::plan(const SoGLRenderAction::SliceDraw& draw) {
    SliceGeometry g;
    if (!sliceGeometry(draw, m_target, g))
        return;
    // Oblique slices plan no tiles, but their readers (which other volumes may share) are
    // asked for their range now, before the loaders run.
    valuesOf(g.volume, g.type);
    if (!g.ortho)
        return;
    // The geometry is computed from the same draw and target as in draw(), so both arrive at the
    // same level and cut-out, and hence the same keys.
    forEachCutOutTile(g, [&](int, int, const SbVec3s& index0, const SbVec3s* index1) {
        m_loader.request(g.volume, g.level, index0, tileKey(g.level, index0));
        if (index1 != nullptr)
            m_loader.request(g.volume, g.level, *index1, tileKey(g.level, *index1));
    });
}

void SliceRasterizer::finish() {
    int fetched = 0, fromCache = 0;
    double seconds = 0.0;
    m_loader.reset(fetched, fromCache, seconds);
    m_stats.tilesFetched += fetched;
    m_stats.tilesFromCache += fromCache;
    m_stats.fetchSeconds += seconds;
    // Zeroed once added, so that a second call, such as the one from the destructor, does not
    // count the waiting twice.
    m_stats.fetchWaitSeconds += m_waitSeconds;
    m_waitSeconds = 0.0;
}

// Looks in three places in turn: the tiles already obtained, the loaders' requests, and last the
// volume itself. Returns null if the tile could not be had. The pointer relies on the copy kept in
// m_tiles, so entries must stay there while a draw uses them.
const unsigned char* SliceRasterizer::tileData(SoVolumeData* volume, int level,
                                               const SbVec3s& tileIndex) {
    const std::uint64_t key = tileKey(level, tileIndex);
    auto& tiles = m_tiles[volume];
    const auto found = tiles.find(key);
    if (found != tiles.end())
        return found->second ? found->second->data() : nullptr;
    const Clock::time_point start = Clock::now();
    std::size_t slot = 0;
    // A planned tile is waited for and not fetched again. The time counts as waiting, because the
    // loaders report their own fetch time through finish().
    if (m_loader.find(volume, key, slot)) {
        const SoVolumeData::Tile tile = m_loader.wait(slot);
        m_waitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        tiles[key] = tile;
        return tile ? tile->data() : nullptr;
    }
    // Not planned: the volume's readers may be the loaders' just now, so they finish first.
    if (m_loader.join())
        m_waitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    const Clock::time_point fetchStart = Clock::now();
    bool fromCache = false;
    const SoVolumeData::Tile tile = volume->getTile(level, tileIndex, &fromCache);
    m_stats.fetchSeconds += std::chrono::duration<double>(Clock::now() - fetchStart).count();
    ++(fromCache ? m_stats.tilesFromCache : m_stats.tilesFetched);
    // A failed tile is remembered too, so that it is asked for once per frame.
    tiles[key] = tile;
    return tile ? tile->data() : nullptr;
}

int SliceRasterizer::threadsFor(int jobs, int jobsPerThread) const {
    // Rounds down, so an extra thread is added only for a full share of work: 10 jobs at 4 per
    // thread give 2 threads, and 3 jobs give 1.
    return std::max(1, std::min(m_threads, jobs / jobsPerThread));
}

void SliceRasterizer::fillCutOut(const SliceGeometry& g, const VolumeValues& values,
                                 CutOutImage& image) {
    image.cut = g.cut;
    image.values.resize(g.cut.samples());
    // The tiles are gathered here, waiting for the loaders where need be, then converted
    // on as many threads as there is work for.
    std::vector<CutOutTile> tiles;
    forEachCutOutTile(g, [&](int ti, int tj, const SbVec3s& index0, const SbVec3s* index1) {
        const unsigned char* tile0 = tileData(g.volume, g.level, index0);
        // Repeating tile0 when there is one layer keeps null reserved for a tile that is really
        // missing; a null here would turn good samples into NaN.
        const unsigned char* tile1 =
            index1 != nullptr ? tileData(g.volume, g.level, *index1) : tile0;
        tiles.push_back(CutOutTile{ti, tj, tile0, tile1});
    });
    const int samplesPerTile = g.tileSize[g.cut.axis1] * g.tileSize[g.cut.axis2];
    // The share is at least one tile: a tile with more samples than the minimum would make the
    // quotient 0, and threadsFor divides by it.
    const int threads = threadsFor(static_cast<int>(tiles.size()),
                                   std::max(1, MIN_SAMPLES_PER_THREAD / samplesPerTile));
    float* data = image.values.data();
    // Tiles are taken as threads come free: a thread the system holds back delays no one.
    std::atomic<std::size_t> next{0};
    WorkerPool::instance().run(threads, [&](int) {
        // The atomic increment gives each tile index to exactly one thread, and a thread stops
        // once its index passes the end.
        for (std::size_t k = next++; k < tiles.size(); k = next++) {
            const CutOutTile& c = tiles[k];
            withCodeType(g.type, [&](auto code) {
                fillTile<decltype(code)>(g, c.ti, c.tj, c.layer0, c.layer1, values, data);
            });
        }
    });
}

void SliceRasterizer::draw(const SoGLRenderAction::SliceDraw& draw) {
    SliceGeometry g;
    if (!sliceGeometry(draw, m_target, g))
        return;
    const VolumeValues& values = valuesOf(g.volume, g.type);
    // A colour range set in the options takes precedence over the volume's own.
    const PixelColour colour(m_options.hasColorMapRange ? m_options.colorMapLo : values.lo,
                             m_options.hasColorMapRange ? m_options.colorMapHi : values.hi,
                             draw.emissive);
    const Clock::time_point start = Clock::now();
    // Tiles may be fetched or waited for while this slice is drawn. Comparing the sum before and
    // after lets that time be taken out of rasterSeconds, so it is not counted twice.
    const double fetchBefore = m_stats.fetchSeconds + m_waitSeconds;
    CutOutImage image;
    if (g.ortho)
        fillCutOut(g, values, image);
    int pixels = 0;
    bool covered = false;
    scan(g, image, colour, values, pixels, covered);
    m_stats.pixelsDrawn += pixels;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    m_stats.rasterSeconds += elapsed - (m_stats.fetchSeconds + m_waitSeconds - fetchBefore);
    // Covered means that the polygon takes in at least one pixel centre in the viewport, so a
    // slice hidden entirely behind others still counts as drawn.
    if (covered) {
        ++m_stats.slicesDrawn;
        m_stats.lastLevel = g.level;
    }
}

void SliceRasterizer::scan(const SliceGeometry& g, const CutOutImage& image,
                           const PixelColour& colour, const VolumeValues& values, int& pixels,
                           bool& covered) {
    const int rows = g.rowMax - g.rowMin;
    // Ortho slices have all their samples at hand: their rows can be shared out. Oblique
    // slices fetch tiles as they go, through one sampler, so they stay on this thread.
    const int threads = g.ortho ? threadsFor(rows, MIN_ROWS_PER_THREAD) : 1;
    if (threads == 1) {
        TileSampler sampler(*this, g);
        scanRows(g, image, colour, values, &sampler, g.rowMin, g.rowMax, pixels, covered);
        return;
    }
    // Rows are taken in bands as threads come free. Counted apart, not through shared
    // references: threads would share their cache line.
    const int band = MIN_ROWS_PER_THREAD / 2;
    std::atomic<int> next{g.rowMin};
    // One slot per thread, written once when its bands are done. The flags are a bool array
    // because std::vector<bool> packs several into one word, and threads writing neighbouring bits
    // would race.
    std::vector<int> threadPixels(threads, 0);
    std::unique_ptr<bool[]> threadCovered(new bool[threads]());
    WorkerPool::instance().run(threads, [&](int t) {
        int sum = 0;
        bool any = false;
        // Each band goes to one thread, so no two threads touch the same row of colour or depth.
        // The last band is cut off at rowMax.
        for (int first = next.fetch_add(band); first < g.rowMax; first = next.fetch_add(band)) {
            int bandPixels = 0;
            bool bandCovered = false;
            scanRows(g, image, colour, values, nullptr, first, std::min(first + band, g.rowMax),
                     bandPixels, bandCovered);
            sum += bandPixels;
            any = any || bandCovered;
        }
        threadPixels[t] = sum;
        threadCovered[t] = any;
    });
    for (int t = 0; t < threads; ++t) {
        pixels += threadPixels[t];
        covered = covered || threadCovered[t];
    }
}

void SliceRasterizer::scanRows(const SliceGeometry& g, const CutOutImage& image,
                               const PixelColour& colour, const VolumeValues& values,
                               TileSampler* sampler, int first, int last, int& pixelsOut,
                               bool& coveredOut) {
    const std::vector<ScreenVertex>& screen = g.screen;
    // Columns are limited to both the viewport and the buffer, so a viewport reaching past the
    // buffer's sides writes nothing outside its rows.
    const int colMin = std::max(0, m_target.viewportX);
    const int colMax = std::min(m_target.width, m_target.viewportX + m_target.viewportWidth);
    int pixels = 0;
    bool covered = false;
    for (int row = first; row < last; ++row) {
        const double yc = row + 0.5;
        double xl = std::numeric_limits<double>::infinity();
        double xr = -xl;
        for (std::size_t k = 0; k < screen.size(); ++k) {
            const ScreenVertex& a = screen[k];
            const ScreenVertex& b = screen[(k + 1) % screen.size()];
            // Taking one end of the edge as inclusive and the other as exclusive counts a corner
            // that lies exactly on the row centre consistently, and skips horizontal edges, which
            // would divide by zero. An edge from (10, 0) to (20, 4) meets row 1, centre 1.5, at x
            // = 13.75. The polygon is a plane's cut through a box and so convex, which is why the
            // smallest and largest crossing describe the whole span.
            if ((a.y <= yc && b.y > yc) || (b.y <= yc && a.y > yc)) {
                const double x = a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
                xl = std::min(xl, x);
                xr = std::max(xr, x);
            }
        }
        // With no edge crossed, xl is still plus infinity and xr minus infinity, and the row is
        // empty.
        if (!(xl <= xr))
            continue;
        // A pixel belongs to the span if its centre is at or right of xl and left of xr. For 2.5
        // to 5.5 this gives columns 2 to 4, so slices that share an edge do not both draw the
        // pixels on it.
        const int c0 = std::max(colMin, static_cast<int>(std::ceil(xl - 0.5)));
        const int c1 = std::min(colMax, static_cast<int>(std::ceil(xr - 0.5)));
        if (c0 >= c1)
            continue;
        covered = true;
        const std::size_t rowStart = static_cast<std::size_t>(row) * m_target.width;
        float* depthRow = m_target.depth + rowStart;
        unsigned char* rgbRow = m_target.rgb + rowStart * 3;
        // Planes stepped along the row.
        const double x0 = c0 + 0.5;
        double z = g.zPlane.at(x0, yc), invW = g.wPlane.at(x0, yc);
        double uw[3] = {g.uPlane[0].at(x0, yc), g.uPlane[1].at(x0, yc), g.uPlane[2].at(x0, yc)};
        // The steps are in the loop header so that they also happen when a pixel is skipped by
        // continue; otherwise the planes would fall behind the column.
        for (int col = c0; col < c1; ++col, z += g.zPlane.bx, invW += g.wPlane.bx,
                 uw[0] += g.uPlane[0].bx, uw[1] += g.uPlane[1].bx, uw[2] += g.uPlane[2].bx) {
            float& depth = depthRow[col];
            // The comparisons are negated so that NaN is rejected too. A pixel at equal depth
            // keeps the earlier draw, and invW must be positive for the division below.
            if (!(z >= 0.0 && z <= 1.0) || !(z < depth) || !(invW > 0.0))
                continue;
            // Undoes the perspective: with invW 0.5 and uw 20, w is 2 and the voxel coordinate is
            // 40.
            const double w = 1.0 / invW;
            double value;
            if (g.ortho) {
                value = cutOutValue(g, image, uw, w);
                // Skipped before colour and depth are written, so whatever lies behind the gap can
                // still show, including slices drawn later.
                if (std::isnan(value))
                    continue;
            } else {
                const double u[3] = {uw[0] * w, uw[1] * w, uw[2] * w};
                double code = 0.0;
                if (!sampler->sample(u, g.linear, code))
                    continue;
                value = values.physical(code);
            }
            colour.write(value, rgbRow + col * 3);
            depth = static_cast<float>(z);
            ++pixels;
        }
    }
    // The results are assigned, not added, so a caller that scans several bands must sum them
    // itself, as scan() does.
    pixelsOut = pixels;
    coveredOut = covered;
}

double SliceRasterizer::cutOutValue(const SliceGeometry& g, const CutOutImage& image,
                                    const double uw[3], double w) {
    const CutOut& cut = image.cut;
    int i0[2], i1[2];
    double f[2];
    for (int k = 0; k < 2; ++k) {
        // A level-0 coordinate of 5 at level 1 becomes 5.5 / 2 - 0.5 = 2.25: linear blends samples
        // 2 and 3 with weight 0.25, nearest takes 2. The slice's normal axis needs no step here,
        // as fillTile has already blended the layers.
        const double v = toLevel(uw[k == 0 ? cut.axis1 : cut.axis2] * w, g.level);
        locate(v, cut.top[k], g.linear, i0[k], i1[k], f[k]);
        // Rounding at the part's edge stays inside it.
        const int lo = cut.origin[k], hi = cut.origin[k] + cut.count[k] - 1;
        // locate clamps to the whole level, but the image holds just the cut-out. An index one
        // past its edge would read from another row or beyond the array.
        i0[k] = std::min(std::max(i0[k], lo), hi);
        i1[k] = std::min(std::max(i1[k], lo), hi);
    }
    const double a = image.at(i0[0], i0[1]);
    // Ends here for nearest, and for linear when the point falls on a sample, saving three loads.
    if (f[0] == 0.0 && f[1] == 0.0)
        return a;
    const double b = image.at(i1[0], i0[1]);
    const double c = image.at(i0[0], i1[1]);
    const double d = image.at(i1[0], i1[1]);
    const double ab = a + (b - a) * f[0];
    // NaN in any of the four samples carries through to the result, so the pixel is skipped, just
    // as TileSampler::sample fails when a tile it needs is missing.
    return ab + (c + (d - c) * f[0] - ab) * f[1];
}

} // namespace standin
