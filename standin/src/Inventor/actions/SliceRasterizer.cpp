/*
 * Draws orthogonal and oblique slices of a tiled volume into a colour and depth image in memory.
 * draw() cuts the slice's plane against the volume's box, projects the polygon, picks a level of
 * detail and scans it row by row. Samples come through TileSampler, and tileData() is where tiles
 * are obtained. prefetch() runs the same draw() in planning mode to list the tiles the ortho
 * slices need, and a loader thread then fetches them in that order while the real draws wait for
 * them as needed. finish() joins the loader and adds its counts to the statistics.
 */
#include "SliceRasterizer.h"

#include <Inventor/SbLinear.h>
#include <VolumeViz/readers/SoVolumeReader.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace standin {

namespace {

typedef std::chrono::steady_clock Clock;

struct Vec3d {
    double v[3];
    double& operator[](int i) { return v[i]; }
    double operator[](int i) const { return v[i]; }
};

double dot(const Vec3d& a, const Vec3d& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A polygon vertex: object point, clip coordinates, level-0 voxel coordinates (voxel
// centres at whole numbers).
struct Vertex {
    Vec3d p;
    double clip[4];
    Vec3d u;
};

// Cuts are made before the division by w, where point, clip and voxel coordinates all vary
// linearly along an edge, so one t serves all three.
Vertex lerp(const Vertex& a, const Vertex& b, double t) {
    Vertex r;
    for (int i = 0; i < 3; ++i) {
        r.p[i] = a.p[i] + (b.p[i] - a.p[i]) * t;
        r.u[i] = a.u[i] + (b.u[i] - a.u[i]) * t;
    }
    for (int i = 0; i < 4; ++i)
        r.clip[i] = a.clip[i] + (b.clip[i] - a.clip[i]) * t;
    return r;
}

// Keeps the part of a convex polygon where side(v) >= 0 (Sutherland-Hodgman, one plane).
template <class Side> std::vector<Vertex> clipPolygon(const std::vector<Vertex>& in, Side side) {
    std::vector<Vertex> out;
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex& a = in[i];
        const Vertex& b = in[(i + 1) % n];
        const double da = side(a), db = side(b);
        if (da >= 0.0)
            out.push_back(a);
        // The two sides differ here, so da - db cannot be zero. With da = 3 and db = -1 the cut
        // lies at t = 0.75. A corner exactly on the plane counts as inside and can come out twice.
        if ((da >= 0.0) != (db >= 0.0))
            out.push_back(lerp(a, b, da / (da - db)));
    }
    return out;
}

// The polygon where the plane n . p = d cuts the box, in object coordinates.
std::vector<Vertex> planeBoxPolygon(const Vec3d& n, double d, const double lo[3],
                                    const double hi[3]) {
    Vec3d centre, t1, t2;
    double diagonal = 0.0;
    for (int i = 0; i < 3; ++i) {
        centre[i] = 0.5 * (lo[i] + hi[i]);
        diagonal += (hi[i] - lo[i]) * (hi[i] - lo[i]);
    }
    // Half the side of a starting square sure to cover the cut: no point of the box is further
    // from its centre than half the diagonal. The added 1 keeps the square from vanishing for a
    // tiny box.
    const double r = std::sqrt(diagonal) + 1.0;
    // Signed distance of the box centre from the plane, which needs n to have unit length. The
    // loop below moves the centre onto the plane.
    const double off = dot(n, centre) - d;
    for (int i = 0; i < 3; ++i)
        centre[i] -= off * n[i];
    // Two unit vectors spanning the plane.
    int smallest = 0;
    // Crossing n with the axis it leans on least keeps t1 well away from zero. The smallest
    // component of a unit vector is at most about 0.577, so l1 is at least about 0.816.
    for (int i = 1; i < 3; ++i)
        if (std::fabs(n[i]) < std::fabs(n[smallest]))
            smallest = i;
    Vec3d a = {{0.0, 0.0, 0.0}};
    a[smallest] = 1.0;
    t1 = Vec3d{{n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]}};
    const double l1 = std::sqrt(dot(t1, t1));
    for (int i = 0; i < 3; ++i)
        t1[i] /= l1;
    // Needs no normalising: n and t1 are unit vectors at right angles.
    t2 = Vec3d{
        {n[1] * t1[2] - n[2] * t1[1], n[2] * t1[0] - n[0] * t1[2], n[0] * t1[1] - n[1] * t1[0]}};

    std::vector<Vertex> poly(4);
    const double su[4] = {-1.0, 1.0, 1.0, -1.0}, sv[4] = {-1.0, -1.0, 1.0, 1.0};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            poly[k].p[i] = centre[i] + r * (su[k] * t1[i] + sv[k] * t2[i]);
    // Cuts the square by the six faces of the box. Fewer than three corners means the plane misses
    // the box, and the caller tests for that. Only p is meaningful in the result; draw() fills in
    // clip and u.
    for (int axis = 0; axis < 3 && poly.size() >= 3; ++axis) {
        poly = clipPolygon(poly, [&](const Vertex& v) { return v.p[axis] - lo[axis]; });
        if (poly.size() >= 3)
            poly = clipPolygon(poly, [&](const Vertex& v) { return hi[axis] - v.p[axis]; });
    }
    return poly;
}

// The index counts samples, not bytes. memcpy is used for the wider types because it asks nothing
// of the alignment of the tile's bytes.
inline double readCode(SoVolumeData::DataType type, const unsigned char* base, std::size_t index) {
    switch (type) {
    case SoVolumeData::UNSIGNED_BYTE:
        return base[index];
    case SoVolumeData::SIGNED_BYTE:
        return static_cast<signed char>(base[index]);
    case SoVolumeData::UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, base + 2 * index, 2);
        return v;
    }
    case SoVolumeData::SIGNED_SHORT: {
        std::int16_t v;
        std::memcpy(&v, base + 2 * index, 2);
        return v;
    }
    case SoVolumeData::UNSIGNED_INT32: {
        std::uint32_t v;
        std::memcpy(&v, base + 4 * index, 4);
        return v;
    }
    case SoVolumeData::SIGNED_INT32: {
        std::int32_t v;
        std::memcpy(&v, base + 4 * index, 4);
        return v;
    }
    case SoVolumeData::FLOAT: {
        float v;
        std::memcpy(&v, base + 4 * index, 4);
        return v;
    }
    }
    return 0.0;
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

// The shift that replaces division by a tile edge: 64 gives 6, while 100 gives -1 and makes
// TileSampler::at divide instead.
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
    TileSampler(SliceRasterizer& owner, SoVolumeData* volume, SoVolumeData::DataType type,
                const SbVec3s& dim, const SbVec3s& tileSize, int level)
        : m_owner(owner), m_volume(volume), m_type(type), m_level(level),
          m_scale(1.0 / static_cast<double>(1 << level)) {
        for (int a = 0; a < 3; ++a) {
            // Rounded up, so a partly filled last sample is kept: 100 voxels at level 3 give (100
            // + 7) >> 3 = 13 samples.
            m_levelDim[a] = (dim[a] + (1 << level) - 1) >> level;
            m_tile[a] = tileSize[a];
            m_shift[a] = shiftOf(tileSize[a]);
        }
    }

    int levelDim(int axis) const { return m_levelDim[axis]; }
    // Level coordinates (sample centres at whole numbers) of level-0 coordinates.
    double toLevel(double u) const { return (u + 0.5) * m_scale - 0.5; }

    // The code at continuous level-0 voxel coordinates u; false where no tile answers.
    bool sample(const double u[3], bool linear, double& code) {
        int i0[3], i1[3];
        double f[3];
        for (int a = 0; a < 3; ++a)
            locate(toLevel(u[a]), m_levelDim[a] - 1, linear, i0[a], i1[a], f[a]);
        double c[2][2][2];
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    // A corner with no weight is not read, so a sample at the edge of a tile does
                    // not fetch the neighbouring tile. The 0 stored for it is multiplied by a
                    // weight of 0 below.
                    if ((x == 1 && f[0] == 0.0) || (y == 1 && f[1] == 0.0) ||
                        (z == 1 && f[2] == 0.0)) {
                        c[z][y][x] = 0.0;
                        continue;
                    }
                    if (!at(x ? i1[0] : i0[0], y ? i1[1] : i0[1], z ? i1[2] : i0[2], c[z][y][x]))
                        return false;
                }
        double cy[2][2];
        // Blends along x, then y, then z, so the eight corners shrink to four, two and one.
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                cy[z][y] = c[z][y][0] + (c[z][y][1] - c[z][y][0]) * f[0];
        const double cz0 = cy[0][0] + (cy[0][1] - cy[0][0]) * f[1];
        const double cz1 = cy[1][0] + (cy[1][1] - cy[1][0]) * f[1];
        code = cz0 + (cz1 - cz0) * f[2];
        return true;
    }

    // The samples and weight of level coordinate v along an axis of top + 1 samples: i0
    // alone for nearest, i0 and i1 with weight f of i1 for linear. Edges clamp.
    static void locate(double v, int top, bool linear, int& i0, int& i1, double& f) {
        if (!linear) {
            const int i = static_cast<int>(std::floor(v + 0.5));
            i0 = i1 = std::min(std::max(i, 0), top);
            f = 0.0;
            return;
        }
        // With top = 9, v = 4.25 gives samples 4 and 5 with weight 0.25 on the second.
        int i = static_cast<int>(std::floor(v));
        double t = v - i;
        // A weight this small is rounding: leave the neighbour (and its tile) alone.
        if (t < 1e-4) {
            t = 0.0;
        } else if (t > 1.0 - 1e-4) {
            ++i;
            t = 0.0;
        }
        // In the half voxel outside the outermost sample centres the edge sample is used alone.
        // Stopping at i >= top also keeps i + 1 inside the level.
        if (i < 0) {
            i = 0;
            t = 0.0;
        } else if (i >= top) {
            i = top;
            t = 0.0;
        }
        i0 = i;
        i1 = t > 0.0 ? i + 1 : i;
        f = t;
    }

    int tileEdge(int axis) const { return m_tile[axis]; }
    SoVolumeData::DataType type() const { return m_type; }
    // The samples of tile t of this level; null where it cannot be had.
    const unsigned char* tile(const int t[3]) {
        const SbVec3s index(static_cast<short>(t[0]), static_cast<short>(t[1]),
                            static_cast<short>(t[2]));
        return m_owner.tileData(m_volume, m_level, index);
    }

    // The code of level sample (x, y, z), inside the level; false where no tile answers.
    bool at(int x, int y, int z, double& code) {
        const int i[3] = {x, y, z};
        int t[3], o[3];
        for (int a = 0; a < 3; ++a) {
            // With an edge of 64, sample 130 lies in tile 2 at offset 2. The division below does
            // the same for other edges: with 100 it lies in tile 1 at offset 30.
            if (m_shift[a] >= 0) {
                t[a] = i[a] >> m_shift[a];
                o[a] = i[a] & (m_tile[a] - 1);
            } else {
                t[a] = i[a] / m_tile[a];
                o[a] = i[a] - t[a] * m_tile[a];
            }
        }
        // Neighbouring samples mostly share a tile, so the lookup is repeated only when the tile
        // index changes. A null answer is remembered as well.
        if (!m_lastValid || t[0] != m_lastIndex[0] || t[1] != m_lastIndex[1] ||
            t[2] != m_lastIndex[2]) {
            const SbVec3s index(static_cast<short>(t[0]), static_cast<short>(t[1]),
                                static_cast<short>(t[2]));
            m_last = m_owner.tileData(m_volume, m_level, index);
            m_lastValid = true;
            std::copy(t, t + 3, m_lastIndex);
        }
        if (m_last == nullptr)
            return false;
        // Samples run along x first, then y, then z. The strides are the full tile edges, at the
        // border of the level too.
        const std::size_t index =
            (static_cast<std::size_t>(o[2]) * m_tile[1] + o[1]) * m_tile[0] + o[0];
        code = readCode(m_type, m_last, index);
        return true;
    }

private:
    SliceRasterizer& m_owner;
    SoVolumeData* m_volume;
    SoVolumeData::DataType m_type;
    int m_level;
    double m_scale;
    int m_levelDim[3];
    int m_tile[3];
    int m_shift[3];
    // Borrowed: the owner's m_tiles keeps the tile alive.
    const unsigned char* m_last = nullptr;
    bool m_lastValid = false;
    int m_lastIndex[3] = {0, 0, 0};
};

namespace {

// The seismic map with the emissive colour folded in, ready per pixel.
struct PixelColour {
    PixelColour(double lo_, double hi_, const SbColor& emissive) : lo(lo_), hi(hi_) {
        // False for an empty or reversed range and for NaN bounds. write() then uses plain white,
        // so the emissive colour shows unchanged.
        valid = hi > lo;
        // White sits at zero when the range spans it, else in the middle: -2 to 6 gives 0, and 2
        // to 6 gives 4.
        mid = (lo < 0.0 && hi > 0.0) ? 0.0 : 0.5 * (lo + hi);
        below = valid ? 1.0 / (mid - lo) : 0.0;
        above = valid ? 1.0 / (hi - mid) : 0.0;
        for (int c = 0; c < 3; ++c)
            e[c] = emissive[c] * 255.0f;
    }
    void write(double value, unsigned char* rgb) const {
        float m[3];
        if (!valid) {
            m[0] = m[1] = m[2] = 1.0f;
        } else if (value <= lo) {
            m[0] = m[1] = 0.0f;
            m[2] = 1.0f;
        } else if (value >= hi) {
            m[0] = 1.0f;
            m[1] = m[2] = 0.0f;
        } else if (value < mid) {
            // From blue at lo to white at mid. For a range of -2 to 6, the value -1 gives (-1 + 2)
            // * 0.5 = 0.5, a half-pale blue.
            m[0] = m[1] = static_cast<float>((value - lo) * below);
            m[2] = 1.0f;
        } else {
            m[0] = 1.0f;
            // From white at mid to red at hi. In the same range, the value 3 gives 1 - 3 / 6 =
            // 0.5.
            m[1] = m[2] = static_cast<float>(1.0 - (value - mid) * above);
        }
        for (int c = 0; c < 3; ++c) {
            const float v = m[c] * e[c];
            // Written so that a NaN emissive colour gives 0.
            rgb[c] = v > 0.0f ? (v < 255.0f ? static_cast<unsigned char>(v + 0.5f) : 255) : 0;
        }
    }
    double lo, hi, mid, below, above;
    bool valid;
    float e[3];
};

// One layer of an ortho slice at one level, cut to the part the screen shows, as physical
// values (NaN where no tile answered). Sampling it per pixel costs four loads.
struct SliceImage {
    int axis1 = 0, axis2 = 0; // the in-plane axes
    int origin[2] = {0, 0};   // first level sample of the part, along axis1 and axis2
    int count[2] = {0, 0};
    int top[2] = {0, 0};       // the level's last sample along axis1 and axis2
    std::vector<float> values; // axis1 fastest

    // Takes level coordinates, not offsets into the part, and does not check them; the scan clamps
    // to the part first.
    float at(int i, int j) const {
        return values[static_cast<std::size_t>(j - origin[1]) * count[0] + (i - origin[0])];
    }
};

} // namespace

SliceRasterizer::SliceRasterizer(const Target& target, SoGLRenderAction::RenderStats& stats,
                                 bool hasColorMapRange, double colorMapLo, double colorMapHi,
                                 int threads)
    : m_target(target), m_stats(stats), m_hasColorMapRange(hasColorMapRange),
      m_colorMapLo(colorMapLo), m_colorMapHi(colorMapHi), m_threads(threads) {
    // hardware_concurrency() may return 0 when the count is unknown, hence the lower bound of 1.
    if (m_threads <= 0)
        m_threads = std::max(1, std::min<int>(MAX_THREADS, std::thread::hardware_concurrency()));
}

// Picks the coarsest level whose samples are at most a pixel apart on the screen. 2 << level is
// the step of the next level: at 0.25 pixels per voxel, steps 2 and 4 pass and step 8 does not, so
// level 2 is chosen. An infinite size gives level 0.
int SliceRasterizer::chooseLevel(double pixelsPerVoxel, int maxLevel) {
    int level = 0;
    // A little slack so that a voxel of exactly one pixel does not miss its level.
    while (level < maxLevel && pixelsPerVoxel * static_cast<double>(2 << level) <= 1.0 + 1e-6)
        ++level;
    return level;
}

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
    // A range that is not finite, is empty or is reversed is ignored, and the data type's own
    // range stays as the default for the colours.
    if (reader != nullptr && reader->getMinMax(rangeLo, rangeHi) != 0 && std::isfinite(rangeLo) &&
        std::isfinite(rangeHi) && rangeLo < rangeHi) {
        // Integer codes stand for physical values linearly over the reader's range.
        if (type != SoVolumeData::FLOAT) {
            values.codeOffset = codeLo;
            // For example, unsigned bytes over a range of -10 to 41 get a scale of 51 / 255 = 0.2,
            // so code 100 stands for 100 * 0.2 - 10 = 10.
            values.scale = (rangeHi - rangeLo) / (codeHi - codeLo);
            values.base = rangeLo;
        }
        values.lo = rangeLo;
        values.hi = rangeHi;
    }
    return m_values.emplace(volume, values).first->second;
}

// Packs the index into 15 bits per axis with the level above them, enough for any index a short
// can hold from 0 up. The volume is not part of the key, so the maps that use it are kept per
// volume.
std::uint64_t SliceRasterizer::tileKey(int level, const SbVec3s& tileIndex) {
    return (static_cast<std::uint64_t>(level) << 45) |
           (static_cast<std::uint64_t>(tileIndex[2] & 0x7fff) << 30) |
           (static_cast<std::uint64_t>(tileIndex[1] & 0x7fff) << 15) |
           static_cast<std::uint64_t>(tileIndex[0] & 0x7fff);
}

SliceRasterizer::~SliceRasterizer() {
    // Destroying a thread that is still joinable ends the process, and the loader works on this
    // object's members.
    finish();
}

void SliceRasterizer::prefetch(const std::vector<SoGLRenderAction::SliceDraw>& draws) {
    // An earlier loader walks m_plan, which planning is about to change, so it has to end first.
    finish();
    // Oblique slices plan no tiles, but planning them still asks their volumes (and so
    // their readers, which other volumes may share) everything but tiles before the loader
    // runs: a reader is then never asked from two threads at once.
    m_planning = true;
    for (const SoGLRenderAction::SliceDraw& d : draws)
        draw(d);
    m_planning = false;
    // Started once the plan is complete. m_plan must not grow while the loader walks it, and with
    // m_planning off tileData() no longer adds to it.
    if (!m_plan.empty())
        m_loader = std::thread([this] { loadPlanned(); });
}

void SliceRasterizer::loadPlanned() {
    for (Planned& p : m_plan) {
        const Clock::time_point start = Clock::now();
        bool fromCache = false;
        // Fetched without the lock, so the drawing thread can still collect tiles that are ready.
        SoVolumeData::Tile tile = p.volume->getTile(p.level, p.index, &fromCache);
        m_loaderSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (fromCache)
            ++m_loaderFromCache;
        else
            ++m_loaderFetched;
        // The tile and the count change under one lock: a count of n tells the drawing thread that
        // the first n entries are filled in.
        std::lock_guard<std::mutex> lock(m_mutex);
        p.tile = std::move(tile);
        ++m_loadedCount;
        m_loaded.notify_one();
    }
}

// May be called repeatedly: the counters are zeroed once added, so a second call adds nothing. The
// loader writes its counters without a lock, so they are read only after the join.
void SliceRasterizer::finish() {
    if (m_loader.joinable())
        m_loader.join();
    m_stats.tilesFetched += m_loaderFetched;
    m_stats.tilesFromCache += m_loaderFromCache;
    m_stats.fetchSeconds += m_loaderSeconds;
    m_stats.fetchWaitSeconds += m_waitSeconds;
    m_loaderFetched = m_loaderFromCache = 0;
    m_loaderSeconds = m_waitSeconds = 0.0;
    m_plan.clear();
    m_planIndex.clear();
    m_loadedCount = 0;
}

// Looks for a tile first among those already obtained, then in the loader's plan, and last asks
// the volume itself. In planning mode it just notes the request and returns null.
const unsigned char* SliceRasterizer::tileData(SoVolumeData* volume, int level,
                                               const SbVec3s& tileIndex) {
    const std::uint64_t key = tileKey(level, tileIndex);
    if (m_planning) {
        auto& planned = m_planIndex[volume];
        // emplace fails for a key already planned, so a tile shared by several slices is loaded
        // once, at the place where it was first needed.
        if (planned.emplace(key, m_plan.size()).second)
            m_plan.push_back(Planned{volume, level, tileIndex, SoVolumeData::Tile()});
        return nullptr;
    }
    auto& tiles = m_tiles[volume];
    const auto found = tiles.find(key);
    if (found != tiles.end())
        return found->second ? found->second->data() : nullptr;
    const auto volumePlan = m_planIndex.find(volume);
    if (volumePlan != m_planIndex.end()) {
        const auto slot = volumePlan->second.find(key);
        if (slot != volumePlan->second.end()) {
            // Planned: wait for the loader to get there.
            const Clock::time_point start = Clock::now();
            std::unique_lock<std::mutex> lock(m_mutex);
            // Entry 4 is ready once the count reaches 5. The condition is tested before sleeping,
            // so a tile the loader has already passed is returned at once.
            m_loaded.wait(lock, [&] { return m_loadedCount > slot->second; });
            SoVolumeData::Tile tile = m_plan[slot->second].tile;
            lock.unlock();
            m_waitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            // Kept here as well, because finish() clears the plan while the pointer returned may
            // still be in use.
            tiles[key] = tile;
            return tile ? tile->data() : nullptr;
        }
    }
    // Not planned: the volume may be the loader's just now, so the loader finishes first.
    if (m_loader.joinable()) {
        const Clock::time_point start = Clock::now();
        // After this the whole plan is loaded and the thread is no longer joinable, so later
        // unplanned tiles skip the wait.
        m_loader.join();
        m_waitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const Clock::time_point start = Clock::now();
    bool fromCache = false;
    SoVolumeData::Tile tile = volume->getTile(level, tileIndex, &fromCache);
    m_stats.fetchSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (fromCache)
        ++m_stats.tilesFromCache;
    else
        ++m_stats.tilesFetched;
    // A failed tile is remembered too, so that it is asked for once per frame.
    tiles[key] = tile;
    return tile ? tile->data() : nullptr;
}

// Draws one slice, or in planning mode only asks for its tiles. A slice that cannot show, such as
// one off the screen or seen edge-on, returns early and leaves image and statistics alone.
void SliceRasterizer::draw(const SoGLRenderAction::SliceDraw& draw) {
    SoVolumeData* volume = draw.volumeData;
    if (volume == nullptr || m_target.width <= 0 || m_target.height <= 0)
        return;
    SbVec3s dim;
    void* data = nullptr;
    SoVolumeData::DataType type = SoVolumeData::UNSIGNED_BYTE;
    if (!volume->getVolumeData(dim, data, type))
        return;
    const SbVec3s tileSize = volume->getTileDimension();
    const int maxLevel = volume->getMaxLevel();
    if (tileSize[0] <= 0 || tileSize[1] <= 0 || tileSize[2] <= 0 || maxLevel < 0)
        return;
    const SbBox3f& size = draw.volumeSize;
    if (size.isEmpty())
        return;
    double boxLo[3], boxHi[3], voxel[3];
    for (int a = 0; a < 3; ++a) {
        boxLo[a] = size.getMin()[a];
        boxHi[a] = size.getMax()[a];
        voxel[a] = (boxHi[a] - boxLo[a]) / dim[a];
        // Written as a negation so that NaN is refused along with zero and negative sizes.
        if (!(voxel[a] > 0.0))
            return;
    }

    // The slice's plane in object coordinates.
    Vec3d normal = {{0.0, 0.0, 0.0}};
    double distance = 0.0;
    if (draw.kind == SoGLRenderAction::SliceDraw::ORTHO) {
        if (draw.axis < 0 || draw.axis > 2 ||
            draw.sliceNumber >= static_cast<uint32_t>(dim[draw.axis]))
            return;
        normal[draw.axis] = 1.0;
        // The plane runs through the middle of the voxel layer: with the box starting at 0 and
        // voxels of size 2, slice 3 lies at 3.5 * 2 = 7.
        distance =
            boxLo[draw.axis] + (static_cast<double>(draw.sliceNumber) + 0.5) * voxel[draw.axis];
    } else {
        const SbVec3f& n = draw.plane.getNormal();
        for (int a = 0; a < 3; ++a)
            normal[a] = n[a];
        const double length = std::sqrt(dot(normal, normal));
        if (!(length > 0.0) || !std::isfinite(length))
            return;
        for (int a = 0; a < 3; ++a)
            normal[a] /= length;
        // The distance is divided by the same length as the normal, so n . p = d still describes
        // the same plane. planeBoxPolygon() needs the unit normal.
        distance = draw.plane.getDistanceFromOrigin() / length;
        if (!std::isfinite(distance))
            return;
    }

    // Only the region of interest's part of the volume is drawn.
    double clipLo[3], clipHi[3];
    std::copy(boxLo, boxLo + 3, clipLo);
    std::copy(boxHi, boxHi + 3, clipHi);
    if (draw.roi != nullptr) {
        for (int a = 0; a < 3; ++a) {
            // The region is given in voxel numbers with both ends included, hence the + 1 for the
            // upper face. With voxels of size 2 from 0, voxels 3 to 5 cover 6 to 12.
            clipLo[a] = std::max(clipLo[a], boxLo[a] + draw.roiBox.getMin()[a] * voxel[a]);
            clipHi[a] = std::min(clipHi[a], boxLo[a] + (draw.roiBox.getMax()[a] + 1.0) * voxel[a]);
            if (!(clipLo[a] < clipHi[a]))
                return;
        }
    }

    std::vector<Vertex> poly = planeBoxPolygon(normal, distance, clipLo, clipHi);
    if (poly.size() < 3)
        return;

    // Object to clip coordinates, row vectors: p * model * view * projection.
    SbMatrix affine, projection;
    draw.viewVolume.getMatrices(affine, projection);
    const SbMatrix m = draw.modelMatrix * affine * projection;
    double mm[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            mm[r][c] = m[r][c];
    for (Vertex& v : poly) {
        for (int c = 0; c < 4; ++c)
            v.clip[c] = v.p[0] * mm[0][c] + v.p[1] * mm[1][c] + v.p[2] * mm[2][c] + mm[3][c];
        // The half shifts whole numbers from voxel edges to voxel centres: with voxels of size 2,
        // the point 1 above the box's lower face gets 0.
        for (int a = 0; a < 3; ++a)
            v.u[a] = (v.p[a] - boxLo[a]) / voxel[a] - 0.5;
    }
    // Near plane; the far plane and the window are cut per pixel.
    poly = clipPolygon(poly, [](const Vertex& v) { return v.clip[2] + v.clip[3]; });
    // Leaves w positive at every corner, so the divisions by w below are defined and keep their
    // sign.
    poly = clipPolygon(poly, [](const Vertex& v) { return v.clip[3] - 1e-9; });
    if (poly.size() < 3)
        return;

    const double vx = m_target.viewportX, vw = m_target.viewportWidth;
    const double vh = m_target.viewportHeight;
    // The viewport is measured from the bottom of the image but rows run from the top. Height 600
    // with a viewport at y = 100 and 300 high puts its top at row 200.
    const double top = m_target.height - (m_target.viewportY + vh);

    // Level of detail: the largest on-screen size of a voxel step within the plane, over
    // the polygon's corners (a planar polygon is seen largest at one of them).
    double pixelsPerVoxel = 0.0;
    // Takes one voxel step along each axis and removes the part that leaves the plane. For an
    // ortho slice the step along its own axis shrinks to nothing and is skipped.
    for (int a = 0; a < 3; ++a) {
        Vec3d step = {{0.0, 0.0, 0.0}};
        step[a] = voxel[a];
        const double along = dot(step, normal);
        for (int i = 0; i < 3; ++i)
            step[i] -= along * normal[i];
        if (dot(step, step) <= 1e-12 * voxel[a] * voxel[a])
            continue;
        double d[4];
        // A step is a direction, so the translation row mm[3] is left out.
        for (int c = 0; c < 4; ++c)
            d[c] = step[0] * mm[0][c] + step[1] * mm[1][c] + step[2] * mm[2][c];
        for (const Vertex& v : poly) {
            const double w2 = v.clip[3] + d[3];
            if (w2 <= 1e-9) {
                // The step reaches behind the viewer, so its size on the screen has no bound.
                // Infinity makes chooseLevel() stay at full detail.
                pixelsPerVoxel = std::numeric_limits<double>::infinity();
                continue;
            }
            // Normalised coordinates span 2 across the viewport, so half its width turns a
            // difference into pixels.
            const double dx = ((v.clip[0] + d[0]) / w2 - v.clip[0] / v.clip[3]) * 0.5 * vw;
            const double dy = ((v.clip[1] + d[1]) / w2 - v.clip[1] / v.clip[3]) * 0.5 * vh;
            pixelsPerVoxel = std::max(pixelsPerVoxel, std::sqrt(dx * dx + dy * dy));
        }
    }
    const int level = chooseLevel(pixelsPerVoxel, maxLevel);

    // The part whose pixel centres lie in the viewport (half a pixel inside its edges): it
    // bounds the samples the slice needs.
    std::vector<Vertex> seen = poly;
    // A viewport 100 pixels wide has its outer pixel centres at -0.99 and 0.99 in normalised
    // coordinates.
    const double insetX = vw > 0.0 ? 1.0 - 1.0 / vw : 0.0;
    const double insetY = vh > 0.0 ? 1.0 - 1.0 / vh : 0.0;
    // The four cuts compare in clip coordinates, as x <= inset * w; with w positive this equals
    // the test after the division.
    seen = clipPolygon(seen, [&](const Vertex& v) { return insetX * v.clip[3] - v.clip[0]; });
    seen = clipPolygon(seen, [&](const Vertex& v) { return insetX * v.clip[3] + v.clip[0]; });
    seen = clipPolygon(seen, [&](const Vertex& v) { return insetY * v.clip[3] - v.clip[1]; });
    seen = clipPolygon(seen, [&](const Vertex& v) { return insetY * v.clip[3] + v.clip[1]; });
    if (seen.size() < 3)
        return;

    // A corner in image coordinates. uw holds u divided by w: unlike u itself, that value varies
    // linearly over the screen under perspective.
    struct ScreenVertex {
        double x, y, z, invW, uw[3];
    };
    std::vector<ScreenVertex> screen(poly.size());
    for (std::size_t k = 0; k < poly.size(); ++k) {
        const Vertex& v = poly[k];
        ScreenVertex& s = screen[k];
        s.invW = 1.0 / v.clip[3];
        s.x = vx + (v.clip[0] * s.invW + 1.0) * 0.5 * vw;
        s.y = top + (1.0 - v.clip[1] * s.invW) * 0.5 * vh;
        s.z = (v.clip[2] * s.invW + 1.0) * 0.5;
        for (int a = 0; a < 3; ++a)
            s.uw[a] = v.u[a] * s.invW;
    }

    // Screen-linear planes of depth, 1/w and u/w, from the widest triangle of corners.
    double best = 0.0;
    std::size_t bi = 0, bj = 0;
    // A triangle with a large area makes the division by det steady. Corners that clipping
    // produced twice give no area and so are not chosen together.
    for (std::size_t i = 1; i < screen.size(); ++i)
        for (std::size_t j = i + 1; j < screen.size(); ++j) {
            const double area =
                std::fabs((screen[i].x - screen[0].x) * (screen[j].y - screen[0].y) -
                          (screen[j].x - screen[0].x) * (screen[i].y - screen[0].y));
            if (area > best) {
                best = area;
                bi = i;
                bj = j;
            }
        }
    if (!(best > 1e-9) || !std::isfinite(best))
        return; // seen edge-on
    const ScreenVertex &s0 = screen[0], &s1 = screen[bi], &s2 = screen[bj];
    const double det = (s1.x - s0.x) * (s2.y - s0.y) - (s2.x - s0.x) * (s1.y - s0.y);
    struct Plane {
        double a, bx, by;
        double at(double x, double y) const { return a + bx * x + by * y; }
    };
    // Finds the linear function of x and y that takes the values a0, a1 and a2 at the three chosen
    // corners. It solves two equations by determinants, and det is not zero because best was
    // tested.
    auto planeOf = [&](double a0, double a1, double a2) {
        Plane p;
        p.bx = ((a1 - a0) * (s2.y - s0.y) - (a2 - a0) * (s1.y - s0.y)) / det;
        p.by = ((s1.x - s0.x) * (a2 - a0) - (s2.x - s0.x) * (a1 - a0)) / det;
        p.a = a0 - p.bx * s0.x - p.by * s0.y;
        return p;
    };
    const Plane zPlane = planeOf(s0.z, s1.z, s2.z);
    const Plane wPlane = planeOf(s0.invW, s1.invW, s2.invW);
    Plane uPlane[3];
    for (int a = 0; a < 3; ++a)
        uPlane[a] = planeOf(s0.uw[a], s1.uw[a], s2.uw[a]);

    const VolumeValues& values = valuesOf(volume, type);
    // A colour map range given to the rasterizer wins over the volume's own values.
    const PixelColour colour(m_hasColorMapRange ? m_colorMapLo : values.lo,
                             m_hasColorMapRange ? m_colorMapHi : values.hi, draw.emissive);
    TileSampler sampler(*this, volume, type, dim, tileSize, level);
    const bool linear = draw.interpolation != 0;
    auto physical = [&values](double code) {
        return (code - values.codeOffset) * values.scale + values.base;
    };

    const Clock::time_point start = Clock::now();
    // Time spent fetching or waiting so far; the growth from here on is taken out of the raster
    // time at the end.
    const double fetchBefore = m_stats.fetchSeconds + m_waitSeconds;

    // Ortho slices read one layer (two for linear between levels): cut it out once.
    SliceImage image;
    const bool ortho = draw.kind == SoGLRenderAction::SliceDraw::ORTHO;
    int layer0 = 0, layer1 = 0;
    double layerWeight = 0.0;
    if (ortho) {
        const int axis = draw.axis;
        // The two axes other than the slice's own, in rising order: 1 and 2 for axis 0, 0 and 2
        // for axis 1, 0 and 1 for axis 2.
        image.axis1 = axis == 0 ? 1 : 0;
        image.axis2 = axis == 2 ? 1 : 2;
        // Slice 5 at level 1 lies at 5.5 * 0.5 - 0.5 = 2.25. Linear then blends layers 2 and 3
        // with weight 0.25 on the second, and nearest takes layer 2 alone.
        TileSampler::locate(sampler.toLevel(static_cast<double>(draw.sliceNumber)),
                            sampler.levelDim(axis) - 1, linear, layer0, layer1, layerWeight);
        const int axes[2] = {image.axis1, image.axis2};
        // Finds the range of samples the visible polygon needs along each in-plane axis. For
        // linear the upper end rounds up to include the second neighbour: 7.3 needs sample 8.
        for (int k = 0; k < 2; ++k) {
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (const Vertex& v : seen) {
                lo = std::min(lo, sampler.toLevel(v.u[axes[k]]));
                hi = std::max(hi, sampler.toLevel(v.u[axes[k]]));
            }
            image.top[k] = sampler.levelDim(axes[k]) - 1;
            // The same rounding as locate, so that no sample is cut out that none uses.
            int first = linear ? static_cast<int>(std::floor(lo + 1e-4))
                               : static_cast<int>(std::floor(lo + 0.5));
            int last = linear ? static_cast<int>(std::ceil(hi - 1e-4))
                              : static_cast<int>(std::floor(hi + 0.5));
            // Kept inside the level with last not below first, so the part holds at least one
            // sample.
            first = std::min(std::max(first, 0), image.top[k]);
            last = std::min(std::max(last, first), image.top[k]);
            image.origin[k] = first;
            image.count[k] = last - first + 1;
        }
        image.values.resize(static_cast<std::size_t>(image.count[0]) * image.count[1]);
        // Tile by tile, so that each tile is looked up once.
        const int e1 = sampler.tileEdge(image.axis1), e2 = sampler.tileEdge(image.axis2);
        const int ea = sampler.tileEdge(axis);
        // Distance in samples between neighbours along each axis inside a tile, in the same order
        // of axes TileSampler::at() uses.
        std::size_t stride[3];
        stride[0] = 1;
        stride[1] = static_cast<std::size_t>(sampler.tileEdge(0));
        stride[2] = stride[1] * sampler.tileEdge(1);
        const int last1 = image.origin[0] + image.count[0] - 1;
        const int last2 = image.origin[1] + image.count[1] - 1;
        const SoVolumeData::DataType codeType = sampler.type();
        for (int tj = image.origin[1] / e2; tj <= last2 / e2; ++tj)
            for (int ti = image.origin[0] / e1; ti <= last1 / e1; ++ti) {
                int t[3];
                t[image.axis1] = ti;
                t[image.axis2] = tj;
                t[axis] = layer0 / ea;
                const unsigned char* tile0 = sampler.tile(t);
                const unsigned char* tile1 = tile0;
                // The second layer can lie in another tile, which is asked for only if it has
                // weight.
                if (layerWeight > 0.0) {
                    t[axis] = layer1 / ea;
                    tile1 = sampler.tile(t);
                }
                // The tile calls above have recorded what planning needs, and they returned null,
                // so there is nothing to copy.
                if (m_planning)
                    continue;
                const std::size_t off0 = (layer0 % ea) * stride[axis];
                const std::size_t off1 = (layer1 % ea) * stride[axis];
                // The overlap of this tile with the part. With an edge of 64 and a part from 10 to
                // 100, tile 0 supplies 10 to 63 and tile 1 supplies 64 to 100.
                const int i0 = std::max(image.origin[0], ti * e1),
                          i1 = std::min(last1, ti * e1 + e1 - 1);
                const int j0 = std::max(image.origin[1], tj * e2),
                          j1 = std::min(last2, tj * e2 + e2 - 1);
                for (int j = j0; j <= j1; ++j) {
                    float* out = image.values.data() +
                                 static_cast<std::size_t>(j - image.origin[1]) * image.count[0] +
                                 (i0 - image.origin[0]);
                    const std::size_t rowOffset = (j - tj * e2) * stride[image.axis2];
                    if (tile0 == nullptr || tile1 == nullptr) {
                        // NaN marks the samples as absent, and the scan leaves out pixels that
                        // depend on them. The other tiles are still drawn.
                        std::fill(out, out + (i1 - i0 + 1),
                                  std::numeric_limits<float>::quiet_NaN());
                        continue;
                    }
                    for (int i = i0; i <= i1; ++i) {
                        const std::size_t index = rowOffset + (i - ti * e1) * stride[image.axis1];
                        // Layers are blended as codes and turned into physical values once per
                        // sample rather than once per pixel.
                        double c = readCode(codeType, tile0, index + off0);
                        if (layerWeight > 0.0)
                            c += (readCode(codeType, tile1, index + off1) - c) * layerWeight;
                        *out++ = static_cast<float>(physical(c));
                    }
                }
            }
    }

    // Planning ends here for both kinds of slice, before any pixel is touched.
    if (m_planning)
        return;

    int rowMin = static_cast<int>(std::max(0.0, top));
    int rowMax = static_cast<int>(std::min<double>(m_target.height, top + vh));
    const int colMin = std::max(0, m_target.viewportX);
    const int colMax = std::min(m_target.width, m_target.viewportX + m_target.viewportWidth);
    double yLo = screen[0].y, yHi = screen[0].y;
    for (const ScreenVertex& s : screen) {
        yLo = std::min(yLo, s.y);
        yHi = std::max(yHi, s.y);
    }
    // A row belongs to the polygon if its centre, row + 0.5, does. A top edge at 10.2 gives row 10
    // and one at 10.6 gives row 11. The lower limit uses the same rounding but is exclusive.
    rowMin = std::max(rowMin, static_cast<int>(std::ceil(yLo - 0.5)));
    rowMax = std::min(rowMax, static_cast<int>(std::ceil(yHi - 0.5)));
    const double scale = 1.0 / static_cast<double>(1 << level);

    // Rows [first, last): pixels drawn, and whether any pixel centre was covered.
    auto scanRows = [&](int first, int last, int& pixelsOut, bool& coveredOut) {
        // Counted here, not through the references: threads would share their cache line.
        int pixels = 0;
        bool covered = false;
        for (int row = first; row < last; ++row) {
            const double yc = row + 0.5;
            double xl = std::numeric_limits<double>::infinity();
            double xr = -xl;
            for (std::size_t k = 0; k < screen.size(); ++k) {
                const ScreenVertex& a = screen[k];
                const ScreenVertex& b = screen[(k + 1) % screen.size()];
                // Each edge includes its upper end and excludes its lower one, so a corner exactly
                // on the row's centre is not missed. Horizontal edges never match, which keeps the
                // division below from dividing by zero.
                if ((a.y <= yc && b.y > yc) || (b.y <= yc && a.y > yc)) {
                    const double x = a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
                    xl = std::min(xl, x);
                    xr = std::max(xr, x);
                }
            }
            if (!(xl <= xr))
                continue;
            const int c0 = std::max(colMin, static_cast<int>(std::ceil(xl - 0.5)));
            const int c1 = std::min(colMax, static_cast<int>(std::ceil(xr - 0.5)));
            if (c0 >= c1)
                continue;
            // Set before the depth test, so a slice hidden behind others still counts as drawn in
            // the statistics.
            covered = true;
            const std::size_t rowStart = static_cast<std::size_t>(row) * m_target.width;
            float* depthRow = m_target.depth + rowStart;
            unsigned char* rgbRow = m_target.rgb + rowStart * 3;
            // Planes stepped along the row.
            const double x0 = c0 + 0.5;
            // Evaluated afresh for each row, so the rounding from stepping does not build up from
            // row to row.
            double z = zPlane.at(x0, yc), invW = wPlane.at(x0, yc);
            double uw[3] = {uPlane[0].at(x0, yc), uPlane[1].at(x0, yc), uPlane[2].at(x0, yc)};
            for (int col = c0; col < c1; ++col, z += zPlane.bx, invW += wPlane.bx,
                     uw[0] += uPlane[0].bx, uw[1] += uPlane[1].bx, uw[2] += uPlane[2].bx) {
                float& depth = depthRow[col];
                // The range test on z cuts at the far plane. The nearer slice wins, and at equal
                // depth the one drawn first stays. The negated forms also refuse NaN.
                if (!(z >= 0.0 && z <= 1.0) || !(z < depth) || !(invW > 0.0))
                    continue;
                const double w = 1.0 / invW;
                double value;
                if (ortho) {
                    int i0[2], i1[2];
                    double f[2];
                    for (int k = 0; k < 2; ++k) {
                        // Dividing u/w by 1/w gives the perspective-correct voxel coordinate. The
                        // rest is the same mapping as TileSampler::toLevel.
                        const double v =
                            (uw[k == 0 ? image.axis1 : image.axis2] * w + 0.5) * scale - 0.5;
                        TileSampler::locate(v, image.top[k], linear, i0[k], i1[k], f[k]);
                        // Rounding at the part's edge stays inside it.
                        const int lo = image.origin[k], hi = image.origin[k] + image.count[k] - 1;
                        i0[k] = std::min(std::max(i0[k], lo), hi);
                        i1[k] = std::min(std::max(i1[k], lo), hi);
                    }
                    const double a = image.at(i0[0], i0[1]);
                    if (f[0] == 0.0 && f[1] == 0.0) {
                        value = a;
                    } else {
                        const double b = image.at(i1[0], i0[1]);
                        const double c = image.at(i0[0], i1[1]);
                        const double d = image.at(i1[0], i1[1]);
                        const double ab = a + (b - a) * f[0];
                        value = ab + (c + (d - c) * f[0] - ab) * f[1];
                    }
                    // A NaN in one of the samples used makes the result NaN. The pixel then keeps
                    // its old colour and depth, so what lies behind stays visible.
                    if (std::isnan(value))
                        continue;
                } else {
                    const double u[3] = {uw[0] * w, uw[1] * w, uw[2] * w};
                    double code = 0.0;
                    if (!sampler.sample(u, linear, code))
                        continue;
                    value = physical(code);
                }
                colour.write(value, rgbRow + col * 3);
                // Written only for pixels that got a colour, so a pixel without data does not hide
                // later slices.
                depth = static_cast<float>(z);
                ++pixels;
            }
        }
        pixelsOut = pixels;
        coveredOut = covered;
    };

    bool covered = false;
    int pixels = 0;
    // Ortho slices have all their samples at hand: their rows can be shared out. Oblique
    // slices fetch tiles as they go, through one sampler, so they stay on this thread.
    const int rows = rowMax - rowMin;
    // Small slices are not worth a thread. With fewer than two shares of rows, or with none at
    // all, the plain call below runs, and an empty range draws nothing.
    int threads = ortho ? std::min(m_threads, rows / MIN_ROWS_PER_THREAD) : 1;
    if (threads > 1) {
        std::vector<int> threadPixels(threads, 0);
        // An array of bool rather than std::vector<bool>, which packs its flags into shared bits
        // that threads could not write independently.
        std::unique_ptr<bool[]> threadCovered(new bool[threads]());
        std::vector<std::thread> workers;
        for (int t = 1; t < threads; ++t)
            workers.emplace_back([&, t] {
                // Neighbouring shares use the same expression for their common limit, so no row is
                // lost or drawn twice: 100 rows on 3 threads split at 33 and 66. As rows are
                // disjoint, colour and depth need no lock.
                scanRows(rowMin + rows * t / threads, rowMin + rows * (t + 1) / threads,
                         threadPixels[t], threadCovered[t]);
            });
        // This thread takes the first share itself, so one worker fewer is started.
        scanRows(rowMin, rowMin + rows / threads, threadPixels[0], threadCovered[0]);
        for (std::thread& worker : workers)
            worker.join();
        for (int t = 0; t < threads; ++t) {
            pixels += threadPixels[t];
            covered = covered || threadCovered[t];
        }
    } else {
        scanRows(rowMin, rowMax, pixels, covered);
    }
    m_stats.pixelsDrawn += pixels;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Oblique slices fetch tiles during the scan, and ortho slices while cutting out their part.
    // That time is already counted as fetching or waiting, so it is subtracted here.
    m_stats.rasterSeconds += elapsed - (m_stats.fetchSeconds + m_waitSeconds - fetchBefore);
    if (covered) {
        ++m_stats.slicesDrawn;
        m_stats.lastLevel = level;
    }
}

} // namespace standin
