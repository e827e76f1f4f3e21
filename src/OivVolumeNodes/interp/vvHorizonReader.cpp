#include "OivVolumeNodes/interp/vvHorizonReader.h"

#include "OivVolumeNodes/interp/vvSurveyGrid.h"
#include "OivVolumeNodes/interp/vvTraceGather.h"
#include "OivVolumeNodes/vv/vvBrickLayout.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

// One cell of a tile of the surface and what its window has gathered so far.
struct vvHorizonReader::Cell {
    bool picked = false; // has a window or a value to take
    int trace = 0;       // its trace's place in the brick column's mask order
    int k0 = 0, k1 = -1; // window in the level's sample indices, inclusive; empty when k0 > k1
    int v0 = -1;         // value: samples v0 and v0 + 1 (weight vf), -1 for none
    double vf = 0;
    double value[2] = {0, 0};
    bool valueHeld[2] = {false, false};
    double sum = 0, energy = 0;
    float min = 0, max = 0, maxabs = 0;
    std::int64_t count = 0;
};

namespace {

using Cell = vvHorizonReader::Cell;

constexpr int EDGE = vvBrickLayout::BRICK_EDGE;
constexpr float NOT_A_VALUE = std::numeric_limits<float>::quiet_NaN();
// Window ends that land on a sample up to rounding still take it.
constexpr double ON_SAMPLE = 1e-9;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

const char* const NAMES[vvHorizonReader::ATTRIBUTE_COUNT] = {"value", "mean",   "rms", "min",
                                                             "max",   "maxabs", "sum", "energy"};

// The samples of one brick added to the cells whose windows reach into it.
struct BrickPass {
    const unsigned char* stored; // the brick's stored bytes; null for a constant brick
    float constant;              // every sample of a constant brick
    std::size_t storedBytes;
    const vvSampleConversion* conversion; // inactive: float samples
    Cell* cells;
    std::size_t cellCount;
    const std::uint32_t* order; // the cells in the order of their traces in the brick
    const std::uint8_t* live;   // per cell
    int z0;                     // the brick's first sample index
    bool sums;                  // mean, rms, sum or energy asked for
    bool extremes;              // min, max or maxabs asked for
};

// A float from bytes of any alignment (a view places bricks where the file does).
float floatAt(const unsigned char* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Adds n samples to a cell: sums in four lanes of doubles, so that the additions do not wait
// on each other.
void addRun(Cell& c, const unsigned char* run, int n, bool sums, bool extremes) {
    if (sums) {
        double s[4] = {0, 0, 0, 0}, e[4] = {0, 0, 0, 0};
        int k = 0;
        for (; k + 4 <= n; k += 4) {
            for (int l = 0; l < 4; ++l) {
                const double v = floatAt(run + 4 * std::size_t(k + l));
                s[l] += v;
                e[l] += v * v;
            }
        }
        for (; k < n; ++k) {
            const double v = floatAt(run + 4 * std::size_t(k));
            s[0] += v;
            e[0] += v * v;
        }
        // A cell's sums start with its first run (its fields are not reset before).
        const double sum = (s[0] + s[1]) + (s[2] + s[3]), energy = (e[0] + e[1]) + (e[2] + e[3]);
        c.sum = c.count ? c.sum + sum : sum;
        c.energy = c.count ? c.energy + energy : energy;
    }
    if (extremes) {
        float lo = c.count ? c.min : floatAt(run), hi = c.count ? c.max : floatAt(run);
        float big = c.count ? c.maxabs : 0.0f;
        for (int k = 0; k < n; ++k) {
            const float v = floatAt(run + 4 * std::size_t(k));
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
            big = std::fabs(v) > big ? std::fabs(v) : big;
        }
        c.min = lo;
        c.max = hi;
        c.maxabs = big;
    }
    c.count += n;
}

void addConstant(Cell& c, float v, int n) {
    c.sum = (c.count ? c.sum : 0.0) + double(v) * n;
    c.energy = (c.count ? c.energy : 0.0) + double(v) * v * n;
    c.min = c.count ? std::min(c.min, v) : v;
    c.max = c.count ? std::max(c.max, v) : v;
    c.maxabs = std::max(c.count ? c.maxabs : 0.0f, std::fabs(v));
    c.count += n;
}

// Samples [from, to] of a cell's trace as float bytes: in place for a float file, converted
// into `run` otherwise.
const unsigned char* floatsOf(const BrickPass& p, const Cell& c, int from, int to, float* run) {
    const unsigned char* in =
        p.stored + (std::size_t(c.trace) * EDGE + std::size_t(from - p.z0)) * p.storedBytes;
    if (!p.conversion->isActive())
        return in;
    p.conversion->convert(in, run, std::size_t(to - from + 1));
    return reinterpret_cast<const unsigned char*>(run);
}

void addBrick(const BrickPass& p) {
    float run[EDGE];
    const int z1 = p.z0 + EDGE - 1;
    // In trace order, so that the brick's bytes are read front to back.
    for (std::size_t m = 0; m < p.cellCount; ++m) {
        const std::size_t n = p.order[m];
        Cell& c = p.cells[n];
        if (!c.picked || !p.live[n])
            continue;
        const int from = std::max(c.k0, p.z0), to = std::min(c.k1, z1);
        if (from <= to) {
            if (!p.stored)
                addConstant(c, p.constant, to - from + 1);
            else
                addRun(c, floatsOf(p, c, from, to, run), to - from + 1, p.sums, p.extremes);
        }
        for (int s = 0; s < 2 && c.v0 >= 0; ++s) {
            const int k = c.v0 + s;
            if ((s == 0 || c.vf > 0) && k >= p.z0 && k <= z1) {
                c.value[s] = p.stored ? floatAt(floatsOf(p, c, k, k, run)) : p.constant;
                c.valueHeld[s] = true;
            }
        }
    }
}

void addBrickOnView(void* context) {
    addBrick(*static_cast<const BrickPass*>(context));
}

// The level's sample indices whose times lie in [start, end]; empty (k0 > k1) when none do.
void windowOf(const vvSurveyGrid& grid, double start, double end, double scale, int samples,
              int* k0, int* k1) {
    double a = 0, b = 0;
    grid.sampleIndex(start, &a);
    grid.sampleIndex(end, &b);
    if (grid.sampleInterval() < 0)
        std::swap(a, b);
    a = std::ceil(a * scale - ON_SAMPLE);
    b = std::floor(b * scale + ON_SAMPLE);
    a = std::max(a, 0.0);
    b = std::min(b, double(samples - 1));
    if (!(a <= b)) {
        *k0 = 0;
        *k1 = -1;
        return;
    }
    *k0 = static_cast<int>(a);
    *k1 = static_cast<int>(b);
}

float attributeOfCell(const Cell& c, int attribute) {
    if (attribute == vvHorizonReader::VALUE) {
        if (c.v0 < 0 || !c.valueHeld[0] || (c.vf > 0 && !c.valueHeld[1]))
            return NOT_A_VALUE;
        return static_cast<float>(c.vf > 0 ? c.value[0] + c.vf * (c.value[1] - c.value[0])
                                           : c.value[0]);
    }
    if (c.count == 0)
        return NOT_A_VALUE;
    switch (attribute) {
    case vvHorizonReader::MEAN:
        return static_cast<float>(c.sum / double(c.count));
    case vvHorizonReader::RMS:
        return static_cast<float>(std::sqrt(c.energy / double(c.count)));
    case vvHorizonReader::MIN:
        return c.min;
    case vvHorizonReader::MAX:
        return c.max;
    case vvHorizonReader::MAXABS:
        return c.maxabs;
    case vvHorizonReader::SUM:
        return static_cast<float>(c.sum);
    default:
        return static_cast<float>(c.energy);
    }
}

} // namespace

const char* vvHorizonReader::attributeName(int attribute) {
    return attribute >= 0 && attribute < ATTRIBUTE_COUNT ? NAMES[attribute] : nullptr;
}

bool vvHorizonReader::attributeOf(const std::string& name, Attribute* attribute) {
    for (int a = 0; a < ATTRIBUTE_COUNT; ++a) {
        if (name == NAMES[a]) {
            *attribute = static_cast<Attribute>(a);
            return true;
        }
    }
    return false;
}

std::string vvHorizonReader::attributeNames() {
    std::string names;
    for (int a = 0; a < ATTRIBUTE_COUNT; ++a)
        names += (a ? ", " : "") + std::string(NAMES[a]);
    return names;
}

vvHorizonReader::vvHorizonReader(vvBrickedSeismicReader& reader) : m_reader(reader) {}

vvHorizonReader::~vvHorizonReader() = default;

vvInterpStatus vvHorizonReader::fail(vvInterpStatus status, const std::string& why) {
    m_error = why;
    return status;
}

vvInterpStatus vvHorizonReader::read(const Request& request,
                                     std::vector<std::vector<float>>* maps) {
    m_error.clear();
    if (!m_reader.m_isOpen || !m_reader.m_info)
        return fail(vvInterpStatus::NOT_OPEN, "the reader has no open file");
    const vvSurveyGrid grid(*m_reader.m_info);
    const std::size_t rows = static_cast<std::size_t>(grid.size(0));
    const std::size_t columns = static_cast<std::size_t>(grid.size(1));
    if (!request.top)
        return fail(vvInterpStatus::BAD_REQUEST, "no surface given");
    if (request.rows != rows || request.columns != columns)
        return fail(vvInterpStatus::BAD_REQUEST, "the surface has " + std::to_string(request.rows) +
                                                     " x " + std::to_string(request.columns) +
                                                     " cells; the survey has " +
                                                     std::to_string(rows) + " inlines x " +
                                                     std::to_string(columns) + " crosslines");
    if (request.attributes.empty())
        return fail(vvInterpStatus::BAD_REQUEST, "no attribute asked for");
    for (Attribute a : request.attributes)
        if (!attributeName(a))
            return fail(vvInterpStatus::BAD_REQUEST, "attribute " + std::to_string(int(a)) +
                                                         " is not one of " + attributeNames());
    if (!std::isfinite(request.above) || !std::isfinite(request.below))
        return fail(vvInterpStatus::BAD_REQUEST, "the window's offsets must be finite numbers");
    if (request.above > request.below)
        return fail(vvInterpStatus::BAD_REQUEST,
                    "the window's upper offset lies below its lower one (above > below)");
    if (request.level < 0 || request.level >= m_reader.getLevelCount())
        return fail(vvInterpStatus::BAD_REQUEST,
                    "level " + std::to_string(request.level) + " is not in the file (it has " +
                        std::to_string(m_reader.getLevelCount()) + " levels)");
    if (grid.sampleInterval() == 0)
        return fail(vvInterpStatus::BAD_REQUEST,
                    "the survey's sample interval is zero, so times place no sample");
    const int format = m_reader.m_info->m_sampleFormat;
    m_conversion.prepare(format, SAMPLE_FLOAT32, m_reader.m_valueMin, m_reader.m_valueMax);
    if (!m_conversion.isActive() && format != SAMPLE_FLOAT32)
        return fail(vvInterpStatus::BAD_REQUEST,
                    "samples of format " + std::to_string(format) + " have no float values");

    std::vector<std::vector<float>> out(request.attributes.size(),
                                        std::vector<float>(rows * columns, NOT_A_VALUE));
    m_brick.resize(std::size_t(vvBrickLayout::BRICK_SAMPLES) *
                   std::size_t(m_reader.m_store.bytesPerSample()));
    for (std::size_t i0 = 0; i0 < rows; i0 += EDGE) {
        for (std::size_t j0 = 0; j0 < columns; j0 += EDGE) {
            const vvInterpStatus s =
                readTile(request, grid, static_cast<int>(i0), static_cast<int>(j0), out);
            if (s != vvInterpStatus::OK)
                return s;
        }
    }
    *maps = std::move(out);
    return vvInterpStatus::OK;
}

// Where one tile lies on the surface and over which brick column of the level.
struct vvHorizonReader::Tile {
    int i0, j0, i1, j1; // the tile's cells, ends excluded
    int tileColumns;
    std::size_t cellCount;
    int level;
    int samples; // the level's, per trace
    double scale;
    int bx, by;
    int bricksZ;
};

// One 64 x 64 tile of cells: all of them lie over one brick column of any level.
vvInterpStatus vvHorizonReader::readTile(const Request& request, const vvSurveyGrid& grid, int i0,
                                         int j0, std::vector<std::vector<float>>& maps) {
    Tile tile;
    tile.i0 = i0;
    tile.j0 = j0;
    tile.i1 = std::min<int>(i0 + EDGE, grid.size(0));
    tile.j1 = std::min<int>(j0 + EDGE, grid.size(1));
    tile.tileColumns = tile.j1 - j0;
    tile.cellCount = std::size_t(tile.i1 - i0) * std::size_t(tile.tileColumns);
    tile.level = request.level;
    tile.samples = grid.levelSize(2, tile.level);
    tile.scale = std::ldexp(1.0, -tile.level);
    tile.bx = (i0 >> tile.level) / EDGE;
    tile.by = (j0 >> tile.level) / EDGE;
    tile.bricksZ =
        std::min(m_reader.m_store.levelBricks(tile.level, 2), (tile.samples + EDGE - 1) / EDGE);

    // Kept between tiles: a tile's cells are too many for a thread's stack.
    m_cells.resize(std::size_t(EDGE) * EDGE);
    m_live.resize(m_cells.size());
    std::vector<std::uint8_t> needed(static_cast<std::size_t>(std::max(tile.bricksZ, 0)), 0);
    auto wants = [&](std::initializer_list<Attribute> some) {
        return std::any_of(request.attributes.begin(), request.attributes.end(), [&](Attribute a) {
            return std::find(some.begin(), some.end(), a) != some.end();
        });
    };
    const bool wantsSums = wants({MEAN, RMS, SUM, ENERGY});
    const bool wantsExtremes = wants({MIN, MAX, MAXABS});
    if (!planCells(request, grid, tile, wantsSums || wantsExtremes, needed))
        return vvInterpStatus::OK;
    const vvInterpStatus ordered = orderCells(tile);
    if (ordered != vvInterpStatus::OK)
        return ordered;
    const vvInterpStatus added = addBricks(tile, needed, wantsSums, wantsExtremes);
    if (added != vvInterpStatus::OK)
        return added;
    fillMaps(request, tile, maps);
    return vvInterpStatus::OK;
}

// Each cell's window and value sample, and the bricks down the column they reach; false when
// no cell of the tile has anything to take.
bool vvHorizonReader::planCells(const Request& request, const vvSurveyGrid& grid, const Tile& tile,
                                bool wantsWindow, std::vector<std::uint8_t>& needed) {
    const int level = tile.level;
    const int samples = tile.samples;
    const std::size_t columns = request.columns;
    Cell* cells = m_cells.data();
    bool any = false;
    for (int i = tile.i0; i < tile.i1; ++i) {
        for (int j = tile.j0; j < tile.j1; ++j) {
            Cell& c = cells[(i - tile.i0) * tile.tileColumns + (j - tile.j0)];
            // What a cell's gathering reads before it writes; the sums and extremes start
            // with the first sample it takes.
            c.picked = false;
            c.k0 = 0;
            c.k1 = -1;
            c.v0 = -1;
            c.vf = 0;
            c.valueHeld[0] = c.valueHeld[1] = false;
            c.count = 0;
            const std::size_t at = std::size_t(i) * columns + std::size_t(j);
            const double top = request.top[at];
            const double bottom = request.bottom ? double(request.bottom[at]) : top;
            c.trace = vvBrickLayout::traceIndex((i >> level) % EDGE, (j >> level) % EDGE);
            if (std::isnan(top) || std::isnan(bottom))
                continue;
            if (wantsWindow)
                windowOf(grid, top + request.above, bottom + request.below, tile.scale, samples,
                         &c.k0, &c.k1);
            double s = 0;
            grid.sampleIndex(top, &s);
            s *= tile.scale;
            if (s >= 0 && s <= samples - 1) {
                c.v0 = static_cast<int>(std::floor(s));
                c.vf = s - c.v0;
            }
            c.picked = c.k0 <= c.k1 || c.v0 >= 0;
            if (!c.picked)
                continue;
            any = true;
            for (int k = c.k0; k <= c.k1; k += EDGE - (k % EDGE))
                needed[std::size_t(k / EDGE)] = 1;
            if (c.v0 >= 0) {
                needed[std::size_t(c.v0 / EDGE)] = 1;
                if (c.vf > 0)
                    needed[std::size_t((c.v0 + 1) / EDGE)] = 1;
            }
        }
    }
    return any;
}

// Liveness as the reader's box reads see it, and the cells in trace order, so that each
// brick's bytes are read front to back.
vvInterpStatus vvHorizonReader::orderCells(const Tile& tile) {
    vvBrickStore& store = m_reader.m_store;
    const Cell* cells = m_cells.data();
    const std::size_t cellCount = tile.cellCount;
    unsigned char mask[vvBrickLayout::MASK_TILE_BYTES];
    const bool masked = !store.header().traceMaskDirectoryPosition.isZero();
    bool held = true;
    if (masked &&
        !store.readTraceMaskTile(tile.bx, tile.by, tile.level, mask, vvBrickStore::WHOLE)) {
        if (store.holdsMaskTile(tile.bx, tile.by, tile.level))
            return fail(vvInterpStatus::READ_FAILED,
                        vvTraceGather::unreadMask(tile.bx, tile.by, tile.level));
        held = false;
    }
    // Cells by trace: a counting sort over the column's 4096 traces.
    std::uint32_t starts[vvBrickLayout::TRACES_PER_BRICK + 1] = {};
    for (std::size_t n = 0; n < cellCount; ++n)
        ++starts[cells[n].trace + 1];
    for (int t = 0; t < vvBrickLayout::TRACES_PER_BRICK; ++t)
        starts[t + 1] += starts[t];
    m_order.resize(cellCount);
    for (std::size_t n = 0; n < cellCount; ++n)
        m_order[starts[cells[n].trace]++] = static_cast<std::uint32_t>(n);
    for (std::size_t n = 0; n < cellCount; ++n)
        m_live[n] = held && (!masked || tile.level > 0 || mask[cells[n].trace] != 0) ? 1 : 0;
    return vvInterpStatus::OK;
}

// Each needed brick of the column added to the cells, once.
vvInterpStatus vvHorizonReader::addBricks(const Tile& tile, const std::vector<std::uint8_t>& needed,
                                          bool sums, bool extremes) {
    vvBrickStore& store = m_reader.m_store;
    const int level = tile.level, bx = tile.bx, by = tile.by;
    const std::size_t storedBytes = static_cast<std::size_t>(store.bytesPerSample());
    vvTraceGather::ConstantValue constant;
    for (int bz = 0; bz < tile.bricksZ; ++bz) {
        if (!needed[std::size_t(bz)])
            continue;
        BrickPass pass{nullptr,        0.0f,           storedBytes,    &m_conversion,
                       m_cells.data(), tile.cellCount, m_order.data(), m_live.data(),
                       bz * EDGE,      sums,           extremes};
        if (vvTraceGather::constantBrick(m_reader, m_conversion, bx, by, bz, level, &constant)) {
            pass.constant = constant.value;
            addBrick(pass);
            continue;
        }
        if (const unsigned char* view = store.brickView(bx, by, bz, level)) {
            pass.stored = view;
            if (!store.runOnView(addBrickOnView, &pass))
                return fail(vvInterpStatus::READ_FAILED, vvTraceGather::failedView(bx, by, bz));
            continue;
        }
        if (!store.readBrick(bx, by, bz, level, m_brick.data(), vvBrickStore::WHOLE)) {
            if (store.holdsBrick(bx, by, bz, level))
                return fail(vvInterpStatus::READ_FAILED,
                            vvTraceGather::unreadBrick(bx, by, bz, level));
            continue; // not in the file: its samples are left out
        }
        pass.stored = m_brick.data();
        addBrick(pass);
    }
    return vvInterpStatus::OK;
}

// The attributes of the tile's picked, live cells into the maps.
void vvHorizonReader::fillMaps(const Request& request, const Tile& tile,
                               std::vector<std::vector<float>>& maps) const {
    const std::size_t columns = request.columns;
    for (int i = tile.i0; i < tile.i1; ++i) {
        for (int j = tile.j0; j < tile.j1; ++j) {
            const std::size_t n =
                std::size_t(i - tile.i0) * std::size_t(tile.tileColumns) + std::size_t(j - tile.j0);
            if (!m_cells[n].picked || !m_live[n])
                continue;
            for (std::size_t a = 0; a < request.attributes.size(); ++a)
                maps[a][std::size_t(i) * columns + std::size_t(j)] =
                    attributeOfCell(m_cells[n], request.attributes[a]);
        }
    }
}

vvInterpStatus vvHorizonReader::surfaceFromRows(const vvSurveyGrid& grid, const double* rows,
                                                std::size_t count, std::vector<float>* surface,
                                                std::string* error) {
    const std::size_t n0 = static_cast<std::size_t>(grid.size(0));
    const std::size_t n1 = static_cast<std::size_t>(grid.size(1));
    std::vector<float> s(n0 * n1, NOT_A_VALUE);
    std::vector<std::uint8_t> named(n0 * n1, 0);
    auto refuse = [&](std::size_t row, const std::string& why) {
        if (error)
            *error = "pick " + std::to_string(row + 1) + ": " + why;
        return vvInterpStatus::BAD_REQUEST;
    };
    for (std::size_t r = 0; r < count; ++r) {
        const double il = rows[3 * r], xl = rows[3 * r + 1], t = rows[3 * r + 2];
        double i = 0, j = 0;
        if (!std::isfinite(il) || !std::isfinite(xl) || !grid.inlineIndex(il, &i) ||
            !grid.crosslineIndex(xl, &j))
            return refuse(r, "its line numbers are not finite numbers of the survey's grid");
        const double ri = std::nearbyint(i), rj = std::nearbyint(j);
        if (std::fabs(i - ri) > 1e-6 || std::fabs(j - rj) > 1e-6 || ri < 0 || ri >= double(n0) ||
            rj < 0 || rj >= double(n1))
            return refuse(r, "inline " + number(il) + ", crossline " + number(xl) +
                                 " is no trace of the survey");
        if (std::isinf(t))
            return refuse(r, "its time is infinite");
        const std::size_t at = static_cast<std::size_t>(ri) * n1 + static_cast<std::size_t>(rj);
        if (named[at])
            return refuse(r, "inline " + number(il) + ", crossline " + number(xl) +
                                 " is picked twice");
        named[at] = 1;
        s[at] = static_cast<float>(t);
    }
    *surface = std::move(s);
    return vvInterpStatus::OK;
}
