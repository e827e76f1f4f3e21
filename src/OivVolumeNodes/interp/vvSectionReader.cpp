/*
 * Resamples a path of vertices across the survey into evenly stepped positions and fills one
 * column of samples for each, either from the nearest grid trace or blended from up to four. A
 * read first plans the positions in level-0 grid indices, then scales them to the requested level
 * to find the grid traces they draw on, and then gathers those traces through vvTraceGather. Sizes
 * are checked before the large buffers are allocated. The section is built in a local and moved to
 * the caller at the very end, so a failed read leaves the caller's section as it was.
 */
#include "OivVolumeNodes/interp/vvSectionReader.h"

#include "OivVolumeNodes/interp/vvSurveyGrid.h"
#include "OivVolumeNodes/interp/vvTraceGather.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float NOT_A_VALUE = std::numeric_limits<float>::quiet_NaN();

// Always yields BAD_REQUEST; a null error loses the reason but not the status.
vvInterpStatus refuse(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return vvInterpStatus::BAD_REQUEST;
}

// The grid traces one position draws on, with their weights (zero weights left out).
struct Footprint {
    // Pairs (i, j) in the level's own indices, not level-0 ones. Only the first `count` entries of
    // both arrays are set.
    std::int32_t trace[4][2];
    double weight[4];
    int count = 0;
    int nearest = 0; // which of them is the nearest trace
};

// False when the position lies outside the level's grid for this interpolation.
bool footprintOf(double i, double j, int n0, int n1, vvSectionReader::Interpolation mode,
                 Footprint* f) {
    // A position that is turned down keeps a count of 0, so loops over its footprint do nothing.
    f->count = 0;
    // Halves round up: 2.5 goes to trace 3. The test below is written as a negated "inside", so a
    // NaN position fails it too.
    const double ni = std::floor(i + 0.5), nj = std::floor(j + 0.5);
    if (!(ni >= 0 && ni < n0 && nj >= 0 && nj < n1))
        return false;
    if (mode == vvSectionReader::Interpolation::Nearest) {
        f->trace[0][0] = static_cast<std::int32_t>(ni);
        f->trace[0][1] = static_cast<std::int32_t>(nj);
        f->weight[0] = 1.0;
        f->count = 1;
        f->nearest = 0;
        return true;
    }
    // Linear accepts less than nearest: with 100 traces, nearest takes positions from -0.5 up to
    // but not including 99.5, linear only 0 to 99, since beyond that there is no second trace to
    // blend with.
    if (!(i >= 0 && i <= n0 - 1 && j >= 0 && j <= n1 - 1))
        return false;
    const double i0 = std::floor(i), j0 = std::floor(j);
    const double fi = i - i0, fj = j - j0;
    for (int di = 0; di < 2; ++di) {
        for (int dj = 0; dj < 2; ++dj) {
            // Bilinear weights: at (2.25, 5) trace (2, 5) gets 0.75 and (3, 5) gets 0.25, while
            // both traces at j = 6 get 0 and are skipped. The skip also keeps a position on the
            // last row or column from naming a trace outside the grid.
            const double w = (di ? fi : 1 - fi) * (dj ? fj : 1 - fj);
            if (w <= 0)
                continue;
            const int k = f->count++;
            f->trace[k][0] = static_cast<std::int32_t>(i0) + di;
            f->trace[k][1] = static_cast<std::int32_t>(j0) + dj;
            f->weight[k] = w;
            // The nearest trace is always among those kept: rounding moves up to i0 + 1 only when
            // the fraction is about a half or more, so its weight is not zero.
            if (f->trace[k][0] == ni && f->trace[k][1] == nj)
                f->nearest = k;
        }
    }
    return true;
}

// Where each position of a section draws from; for linear, the distinct grid traces of the
// whole path as well.
struct Reach {
    // Footprints and inside flags run parallel to the section's traces; keys is filled for linear
    // only.
    std::vector<Footprint> footprints;
    std::vector<std::uint8_t> inside;
    std::vector<std::int64_t> keys; // sorted, i * n1 + j
};

// False (with the reason) when a linear section's grid traces are more than can be held.
bool reachOf(const std::vector<double>& positions, std::size_t traces, std::size_t samples,
             int level, int n0, int n1, vvSectionReader::Interpolation mode, Reach* reach,
             std::string* error) {
    // Positions arrive in level-0 indices. At level 2 the scale is 0.25, so position 10 becomes
    // 2.5: linear blends traces 2 and 3, nearest takes 3.
    const double scale = std::ldexp(1.0, -level);
    reach->footprints.resize(traces);
    reach->inside.resize(traces);
    const bool linear = mode == vvSectionReader::Interpolation::Linear;
    std::vector<std::int64_t>& keys = reach->keys;
    keys.reserve(linear ? traces * 2 : 0);
    for (std::size_t t = 0; t < traces; ++t) {
        Footprint& f = reach->footprints[t];
        reach->inside[t] =
            footprintOf(positions[2 * t] * scale, positions[2 * t + 1] * scale, n0, n1, mode, &f);
        // The 64-bit key orders traces by i, then j. interpolate rebuilds the same key to find a
        // trace and gatherLinear splits it again, so the three must change together.
        for (int k = 0; linear && k < f.count; ++k)
            keys.push_back(std::int64_t(f.trace[k][0]) * n1 + f.trace[k][1]);
    }
    if (!linear)
        return true;
    // Neighbouring positions share grid traces, so duplicates are dropped here. The order must
    // stay sorted, because interpolate finds each trace by binary search.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // The grid traces a linear section draws on are held whole beside it.
    if (samples > 0 && keys.size() > vvSectionReader::MAX_SAMPLES / samples) {
        *error = "the section would draw on " + std::to_string(keys.size()) + " traces of " +
                 std::to_string(samples) + " samples, more than can be held";
        return false;
    }
    return true;
}

// The section's per-trace coordinates, with its samples allocated but not yet written.
vvSectionReader::Section startSection(const vvSurveyGrid& grid,
                                      const std::vector<double>& positions,
                                      std::vector<double>& distance,
                                      std::vector<std::size_t>& vertexAt, std::size_t samples) {
    // Taken before distance is moved into the section below; afterwards the caller's distance and
    // vertexAt no longer hold the path.
    const std::size_t traces = distance.size();
    vvSectionReader::Section s;
    s.traces = traces;
    s.samples = samples;
    s.inlineNumber.resize(traces);
    s.crosslineNumber.resize(traces);
    s.x.resize(traces);
    s.y.resize(traces);
    for (std::size_t t = 0; t < traces; ++t) {
        // Coordinates come from the unrounded level-0 position, so with nearest they tell where
        // the path runs, not where the trace it took lies.
        const double i = positions[2 * t], j = positions[2 * t + 1];
        s.inlineNumber[t] = grid.inlineNumber(i);
        s.crosslineNumber[t] = grid.crosslineNumber(j);
        grid.world(i, j, &s.x[t], &s.y[t]);
    }
    s.distance = std::move(distance);
    s.vertexAt = std::move(vertexAt);
    s.data.resize(traces * samples);
    // Positions outside the survey are not written again and stay marked as not live.
    s.live.assign(traces, 0);
    return s;
}

// Nearest: straight into the section's rows, one per position inside the survey.
vvInterpStatus gatherNearest(vvTraceGather& gather, int level, const Reach& reach,
                             vvSectionReader::Section& s) {
    const std::size_t samples = s.samples;
    // Only inside positions are asked for, so rows records where each one belongs: if position 1
    // of 0 to 3 lies outside, `at` holds three pairs and rows is 0, 2, 3.
    std::vector<std::int32_t> at;
    std::vector<std::size_t> rows;
    for (std::size_t t = 0; t < s.traces; ++t) {
        if (!reach.inside[t]) {
            std::fill_n(&s.data[t * samples], samples, NOT_A_VALUE);
            continue;
        }
        at.push_back(reach.footprints[t].trace[0][0]);
        at.push_back(reach.footprints[t].trace[0][1]);
        rows.push_back(t);
    }
    return gather.gather(level, at.data(), rows.size(), s.data.data(), s.live.data(), rows.data());
}

// Each position from its live neighbours' weights, renormalised over them.
void interpolate(const Reach& reach, int n1, const std::vector<float>& gathered,
                 const std::vector<std::uint8_t>& gatheredLive, vvSectionReader::Section& s) {
    const std::size_t samples = s.samples;
    const std::vector<std::int64_t>& keys = reach.keys;
    // One accumulator serves every position; the first live neighbour overwrites it, so it needs
    // no clearing in between.
    std::vector<double> sum(samples);
    for (std::size_t t = 0; t < s.traces; ++t) {
        const Footprint& f = reach.footprints[t];
        float* to = &s.data[t * samples];
        std::size_t slot[4];
        for (int k = 0; k < f.count; ++k) {
            const std::int64_t key = std::int64_t(f.trace[k][0]) * n1 + f.trace[k][1];
            slot[k] = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key) -
                                               keys.begin());
        }
        // A dead nearest trace blanks the position even when other neighbours are live. The inside
        // test must come first: an outside position has no slots set, and slot[f.nearest] would be
        // read uninitialised.
        if (!reach.inside[t] || !gatheredLive[slot[f.nearest]]) {
            std::fill_n(to, samples, NOT_A_VALUE);
            continue;
        }
        s.live[t] = 1;
        // The position lies exactly on a grid trace, so its samples are copied unchanged, with no
        // arithmetic.
        if (f.count == 1) {
            std::copy_n(&gathered[slot[0] * samples], samples, to);
            continue;
        }
        double total = 0;
        for (int k = 0; k < f.count; ++k) {
            if (!gatheredLive[slot[k]])
                continue;
            const float* from = &gathered[slot[k] * samples];
            const double w = f.weight[k];
            // Weights are above zero, so a total of 0 means that no live neighbour has been added
            // yet.
            if (total == 0) {
                for (std::size_t z = 0; z < samples; ++z)
                    sum[z] = w * from[z];
            } else {
                for (std::size_t z = 0; z < samples; ++z)
                    sum[z] += w * from[z];
            }
            total += w;
        }
        // Dividing by the live weight keeps amplitudes from fading beside dead traces: a live
        // value 10 at weight 0.75 with a dead neighbour at 0.25 gives 7.5 / 0.75 = 10. The total
        // cannot be 0, as the nearest trace is live and has weight.
        for (std::size_t z = 0; z < samples; ++z)
            to[z] = static_cast<float>(sum[z] / total);
    }
}

// Linear: the path's distinct grid traces once each, then each position from them.
vvInterpStatus gatherLinear(vvTraceGather& gather, int level, int n1, const Reach& reach,
                            vvSectionReader::Section& s) {
    const std::vector<std::int64_t>& keys = reach.keys;
    // Splits each key back into i and j. Traces are gathered in key order, so a key's index in the
    // list is also its row in `gathered`.
    std::vector<std::int32_t> ij(keys.size() * 2);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        ij[2 * k] = static_cast<std::int32_t>(keys[k] / n1);
        ij[2 * k + 1] = static_cast<std::int32_t>(keys[k] % n1);
    }
    std::vector<float> gathered(keys.size() * s.samples);
    std::vector<std::uint8_t> gatheredLive(keys.size());
    const vvInterpStatus got =
        gather.gather(level, ij.data(), keys.size(), gathered.data(), gatheredLive.data());
    if (got != vvInterpStatus::OK)
        return got;
    interpolate(reach, n1, gathered, gatheredLive, s);
    return vvInterpStatus::OK;
}

} // namespace

// Keeps a reference, so the reader must outlive this object.
vvSectionReader::vvSectionReader(vvBrickedSeismicReader& reader) : m_reader(reader) {}

vvInterpStatus vvSectionReader::fail(vvInterpStatus status, const std::string& why) {
    m_error = why;
    return status;
}

// Runs in two passes over the legs: the first counts traces against MAX_TRACES, the second writes
// them. The output vectors are touched only after every check has passed.
vvInterpStatus vvSectionReader::pathPositions(const vvSurveyGrid& grid, const Request& request,
                                              std::vector<double>* ij,
                                              std::vector<double>* distance,
                                              std::vector<std::size_t>* vertexAt,
                                              std::string* error) {
    const std::vector<double>& v = request.vertices;
    if (v.size() % 2 != 0)
        return refuse(error, "the path's coordinates must come in pairs");
    const std::size_t vertices = v.size() / 2;
    if (vertices < 2)
        return refuse(error, "a path needs at least two vertices, not " + std::to_string(vertices));
    for (double c : v)
        if (!std::isfinite(c))
            return refuse(error, "the path's coordinates must be finite numbers");
    // The negated comparison refuses NaN as well as zero and negative spacings.
    if (!(request.spacing > 0) || !std::isfinite(request.spacing))
        return refuse(error, "the trace spacing must be a positive number");
    // This is the only check for a negative level; read compares the level with the file's own
    // count afterwards.
    if (request.level < 0 || request.level > 30)
        return refuse(error, "level " + std::to_string(request.level) + " is not in the file");

    // The vertices in level-0 grid indices.
    std::vector<double> at(v.size());
    for (std::size_t n = 0; n < vertices; ++n) {
        const double a = v[2 * n], b = v[2 * n + 1];
        const bool ok = request.world ? grid.gridOfWorld(a, b, &at[2 * n], &at[2 * n + 1])
                                      : grid.inlineIndex(a, &at[2 * n]) &&
                                            grid.crosslineIndex(b, &at[2 * n + 1]);
        if (!ok)
            return refuse(error, request.world
                                     ? "the survey's corner coordinates span no area, so world "
                                       "points cannot be placed on its grid"
                                     : "the survey's line numbers have a zero step");
        // Finite input can still overflow on its way to grid indices, so the results are tested
        // again.
        if (!std::isfinite(at[2 * n]) || !std::isfinite(at[2 * n + 1]))
            return refuse(error, "a vertex lies beyond any grid position");
    }

    // Count first, so that nothing is allocated for a path of unbounded length.
    const double step = request.spacing * std::ldexp(1.0, request.level);
    // Starts at 1 for the first vertex. It is a double, so a huge or infinite length fails the
    // limit test instead of overflowing an integer.
    double traces = 1;
    for (std::size_t n = 1; n < vertices; ++n) {
        const double length = std::hypot(at[2 * n] - at[2 * n - 2], at[2 * n + 1] - at[2 * n - 1]);
        if (length > 0)
            traces += std::ceil(length / step);
        if (!(traces <= double(MAX_TRACES)))
            return refuse(error, "the section would have more than " + std::to_string(MAX_TRACES) +
                                     " traces; choose a larger spacing");
    }

    ij->clear();
    distance->clear();
    vertexAt->assign(vertices, 0);
    ij->reserve(2 * static_cast<std::size_t>(traces));
    distance->reserve(static_cast<std::size_t>(traces));
    ij->push_back(at[0]);
    ij->push_back(at[1]);
    distance->push_back(0.0);
    double travelled = 0;
    // Stepping starts afresh at each vertex, so every vertex gets a trace of its own position. A
    // repeated vertex adds no trace, and its vertexAt entry points to the trace already there.
    for (std::size_t n = 1; n < vertices; ++n) {
        const double i0 = at[2 * n - 2], j0 = at[2 * n - 1];
        const double di = at[2 * n] - i0, dj = at[2 * n + 1] - j0;
        const double length = std::hypot(di, dj);
        if (length > 0) {
            // Steps strictly inside the leg, then the leg's end vertex itself.
            const std::size_t inner = static_cast<std::size_t>(std::ceil(length / step)) - 1;
            for (std::size_t m = 1; m <= inner; ++m) {
                const double t = double(m) * step / length;
                ij->push_back(i0 + t * di);
                ij->push_back(j0 + t * dj);
                distance->push_back(travelled + double(m) * step);
            }
            // Adds the leg's true length rather than its steps, so the short last step is counted
            // correctly.
            travelled += length;
            ij->push_back(at[2 * n]);
            ij->push_back(at[2 * n + 1]);
            distance->push_back(travelled);
        }
        (*vertexAt)[n] = distance->size() - 1;
    }
    return vvInterpStatus::OK;
}

vvInterpStatus vvSectionReader::read(const Request& request, Section* section) {
    m_error.clear();
    if (!m_reader.m_isOpen || !m_reader.m_info)
        return fail(vvInterpStatus::NOT_OPEN, "the reader has no open file");
    const vvSurveyGrid grid(*m_reader.m_info);
    std::vector<double> positions, distance;
    std::vector<std::size_t> vertexAt;
    // The reason goes straight into m_error, so the status is returned without fail, as for
    // reachOf below.
    const vvInterpStatus planned =
        pathPositions(grid, request, &positions, &distance, &vertexAt, &m_error);
    if (planned != vvInterpStatus::OK)
        return planned;
    if (request.level >= m_reader.getLevelCount())
        return fail(vvInterpStatus::BAD_REQUEST,
                    "level " + std::to_string(request.level) + " is not in the file (it has " +
                        std::to_string(m_reader.getLevelCount()) + " levels)");
    const int level = request.level;
    const int n0 = grid.levelSize(0, level), n1 = grid.levelSize(1, level);
    const std::size_t samples = static_cast<std::size_t>(grid.levelSize(2, level));
    const std::size_t traces = distance.size();
    // Divides rather than multiplies, so the test itself cannot overflow; a level without samples
    // skips it to avoid dividing by zero.
    if (samples > 0 && traces > MAX_SAMPLES / samples)
        return fail(vvInterpStatus::BAD_REQUEST,
                    "the section would hold " + std::to_string(traces) + " traces of " +
                        std::to_string(samples) + " samples, more than can be held");

    Reach reach;
    if (!reachOf(positions, traces, samples, level, n0, n1, request.interpolation, &reach,
                 &m_error))
        return vvInterpStatus::BAD_REQUEST;
    Section s = startSection(grid, positions, distance, vertexAt, samples);
    vvTraceGather gather(m_reader);
    const vvInterpStatus got = request.interpolation == Interpolation::Linear
                                   ? gatherLinear(gather, level, n1, reach, s)
                                   : gatherNearest(gather, level, reach, s);
    if (got != vvInterpStatus::OK)
        return fail(got, gather.error());
    *section = std::move(s);
    return vvInterpStatus::OK;
}
