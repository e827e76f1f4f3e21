#include "segy/SegyImporter.h"

#include "segy/SegyFile.h"
#include "segy/SegyTextHeader.h"
#include "util/BvxError.h"
#include "util/Parallel.h"
#include "util/ProgressBar.h"

#include <segyio/segy.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

struct TraceKey {
    std::int32_t inlineNumber;
    std::int32_t crosslineNumber;
};

// Regular numbering of one axis: first value, step and count of the lines in `values`.
struct LineAxis {
    std::int32_t first = 0;
    std::int32_t step = 1;
    int count = 1;
};

LineAxis lineAxis(std::vector<std::int32_t> values, const char* what) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    LineAxis axis;
    axis.first = values.front();
    if (values.size() == 1)
        return axis;
    long long step = std::numeric_limits<long long>::max();
    for (std::size_t k = 1; k < values.size(); ++k)
        step = std::min(step, static_cast<long long>(values[k]) - values[k - 1]);
    for (std::size_t k = 1; k < values.size(); ++k) {
        if ((static_cast<long long>(values[k]) - values.front()) % step != 0)
            throw BvxError(std::string("irregular ") + what +
                           " numbering: " + std::to_string(values[k]) + " is off the step of " +
                           std::to_string(step) + " from " + std::to_string(values.front()));
    }
    const long long count = (static_cast<long long>(values.back()) - values.front()) / step + 1;
    if (count > std::numeric_limits<int>::max() || step > std::numeric_limits<std::int32_t>::max())
        throw BvxError(std::string(what) + " numbers out of range");
    axis.step = static_cast<std::int32_t>(step);
    axis.count = static_cast<int>(count);
    return axis;
}

// Least-squares affine map of trace indices (i, j) onto one world coordinate.
void fitAffine(const std::vector<double>& is, const std::vector<double>& js,
               const std::vector<double>& values, double out[3]) {
    const double n = static_cast<double>(values.size());
    double mi = 0.0, mj = 0.0, mv = 0.0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        mi += is[k];
        mj += js[k];
        mv += values[k];
    }
    mi /= n;
    mj /= n;
    mv /= n;
    double sii = 0.0, sij = 0.0, sjj = 0.0, siv = 0.0, sjv = 0.0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double di = is[k] - mi;
        const double dj = js[k] - mj;
        const double dv = values[k] - mv;
        sii += di * di;
        sij += di * dj;
        sjj += dj * dj;
        siv += di * dv;
        sjv += dj * dv;
    }
    double b = 0.0;
    double c = 0.0;
    const double det = sii * sjj - sij * sij;
    if (det > 1e-9 * std::max(1.0, sii * sjj)) {
        b = (siv * sjj - sjv * sij) / det;
        c = (sjv * sii - siv * sij) / det;
    } else if (sii > 0.0) {
        b = siv / sii;
    } else if (sjj > 0.0) {
        c = sjv / sjj;
    }
    out[0] = mv - b * mi - c * mj;
    out[1] = b;
    out[2] = c;
}

int headerField(const char* header, int byte, const char* what) {
    std::int32_t value = 0;
    if (segy_get_field(header, byte, &value) != SEGY_OK)
        throw BvxError(std::string("byte ") + std::to_string(byte) + " (" + what +
                       ") is not a trace header field");
    return value;
}

double scaled(std::int32_t coordinate, std::int32_t scalar) {
    if (scalar > 0)
        return static_cast<double>(coordinate) * scalar;
    if (scalar < 0)
        return static_cast<double>(coordinate) / -static_cast<double>(scalar);
    return coordinate;
}

// Native samples of one trace, as segy_to_native leaves them at the start of `trace`, into
// floats in place: narrower samples are widened from the last one back.
std::uint64_t widenInPlace(int format, float* trace, int count) {
    std::uint64_t nonFinite = 0;
    const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(trace);
    switch (format) {
    case SEGY_SIGNED_INTEGER_4_BYTE:
        for (int k = 0; k < count; ++k) {
            std::int32_t v;
            std::memcpy(&v, in + 4 * k, 4);
            trace[k] = static_cast<float>(v);
        }
        break;
    case SEGY_SIGNED_SHORT_2_BYTE:
        for (int k = count - 1; k >= 0; --k) {
            std::int16_t v;
            std::memcpy(&v, in + 2 * k, 2);
            trace[k] = v;
        }
        break;
    case SEGY_SIGNED_CHAR_1_BYTE:
        for (int k = count - 1; k >= 0; --k)
            trace[k] = static_cast<std::int8_t>(in[k]);
        break;
    default: // IBM and IEEE floats are native floats by now
        for (int k = 0; k < count; ++k) {
            if (!std::isfinite(trace[k])) {
                trace[k] = 0.0f;
                ++nonFinite;
            }
        }
        break;
    }
    return nonFinite;
}

} // namespace

SegyImporter::SegyImporter(const Options& options, ProgressBar& progress)
    : m_options(options), m_progress(progress) {}

SegyImporter::Result SegyImporter::read(const std::string& path) {
    SegyFile segy(path);
    const int format = segy.format();
    const int samples = segy.samples();
    const int traces = segy.traceCount();
    Result result;
    result.traces = static_cast<std::uint64_t>(traces);

    // Headers first: they lay out the grid before any sample is placed. Each thread reads
    // its share through a file handle of its own (a handle keeps a file position).
    m_progress.start("scanning headers", static_cast<std::uint64_t>(traces));
    std::vector<TraceKey> keys(static_cast<std::size_t>(traces));
    std::vector<double> xs(keys.size()), ys(keys.size());
    std::vector<std::uint8_t> flaggedDead(keys.size());
    int delay = 0;
    const std::size_t workers = static_cast<std::size_t>(Parallel::workers());
    Parallel::forRange(keys.size(), [&](std::size_t t0, std::size_t t1, int w) {
        SegyFile own(path);
        char header[SEGY_TRACE_HEADER_SIZE];
        for (std::size_t t = t0; t < t1; ++t) {
            own.traceHeader(static_cast<int>(t), header);
            TraceKey& key = keys[t];
            key.inlineNumber = headerField(header, m_options.inlineByte, "inline");
            key.crosslineNumber = headerField(header, m_options.crosslineByte, "crossline");
            const int scalar = headerField(header, m_options.scalarByte, "coordinate scalar");
            xs[t] = scaled(headerField(header, m_options.xByte, "x coordinate"), scalar);
            ys[t] = scaled(headerField(header, m_options.yByte, "y coordinate"), scalar);
            flaggedDead[t] = headerField(header, SEGY_TR_TRACE_ID, "trace identification") == 2;
            if (t == 0)
                delay = headerField(header, SEGY_TR_DELAY_REC_TIME, "delay time");
            if (w == 0 && (t - t0 + 1) % 1024 == 0)
                m_progress.advance(1024 * workers);
        }
    });
    m_progress.finish();

    std::vector<std::int32_t> numbers(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k)
        numbers[k] = keys[k].inlineNumber;
    const LineAxis inlines = lineAxis(numbers, "inline");
    for (std::size_t k = 0; k < keys.size(); ++k)
        numbers[k] = keys[k].crosslineNumber;
    const LineAxis crosslines = lineAxis(numbers, "crossline");
    std::vector<std::int32_t>().swap(numbers);
    // A grid far larger than the traces it holds comes from broken headers, not a survey;
    // the bound also keeps the samples held in memory within a few times the file's size.
    const unsigned long long grid = static_cast<unsigned long long>(inlines.count) *
                                    static_cast<unsigned long long>(crosslines.count);
    if (grid > 4ull * static_cast<unsigned long long>(traces) + 64ull)
        throw BvxError("inline/crossline numbers span " + std::to_string(inlines.count) + " x " +
                       std::to_string(crosslines.count) + " positions for " +
                       std::to_string(traces) + " traces; check the header byte positions");

    SurveyGeometry& g = result.geometry;
    g.size[0] = inlines.count;
    g.size[1] = crosslines.count;
    g.size[2] = samples;
    g.firstInline = inlines.first;
    g.inlineStep = inlines.step;
    g.firstCrossline = crosslines.first;
    g.crosslineStep = crosslines.step;

    const double interval = segy.sampleIntervalMicroseconds();
    const double step = interval / m_options.microsecondsPerStep;
    if (!(step >= 1.0) || step != std::floor(step) || step > std::numeric_limits<int>::max())
        throw BvxError(
            "sample interval of " + std::to_string(std::lround(interval)) + " us is not a whole " +
            (m_options.microsecondsPerStep == 1000 ? "number of milliseconds (try --sample-unit us)"
                                                   : "number of microseconds"));
    g.sampleInterval = static_cast<int>(step);
    g.firstSample = m_options.microsecondsPerStep == 1000 ? delay : delay * 1000;

    // Trace positions on the grid; a second trace at one position is refused.
    std::vector<double> is(keys.size()), js(keys.size());
    std::vector<std::size_t> slot(keys.size());
    std::vector<std::uint8_t> taken(static_cast<std::size_t>(grid), 0);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const long long i =
            (static_cast<long long>(keys[k].inlineNumber) - inlines.first) / inlines.step;
        const long long j =
            (static_cast<long long>(keys[k].crosslineNumber) - crosslines.first) / crosslines.step;
        const std::size_t at = static_cast<std::size_t>(i * crosslines.count + j);
        if (taken[at])
            throw BvxError("two traces at inline " + std::to_string(keys[k].inlineNumber) +
                           ", crossline " + std::to_string(keys[k].crosslineNumber) +
                           " (pre-stack data is not supported)");
        taken[at] = 1;
        is[k] = static_cast<double>(i);
        js[k] = static_cast<double>(j);
        slot[k] = at;
    }
    result.missingTraces = grid - keys.size();

    double fx[3] = {0.0, 0.0, 0.0};
    double fy[3] = {0.0, 0.0, 0.0};
    fitAffine(is, js, xs, fx);
    fitAffine(is, js, ys, fy);
    g.setAffine(fx, fy);
    const bool hasCoordinates =
        std::any_of(xs.begin(), xs.end(), [](double v) { return v != 0.0; }) ||
        std::any_of(ys.begin(), ys.end(), [](double v) { return v != 0.0; });
    const int system = segy.measurementSystem();
    g.coordinateUnit = hasCoordinates && (system == 1 || system == 2) ? system : 0;
    if (g.coordinateUnit == 2 && m_options.convertFeet) {
        for (int k = 0; k < 4; ++k) {
            g.cornerX[k] *= 0.3048;
            g.cornerY[k] *= 0.3048;
        }
        g.coordinateUnit = 1;
    }
    std::vector<double>().swap(is);
    std::vector<double>().swap(js);
    std::vector<double>().swap(xs);
    std::vector<double>().swap(ys);

    int recordedFormat = -1;
    float lo = 0.0f, hi = 0.0f;
    if (SegyTextHeader::findRange(segy.textHeader(), &recordedFormat, &lo, &hi)) {
        result.hasRecordedRange = true;
        result.recordedFormat = recordedFormat;
        result.recordedLo = lo;
        result.recordedHi = hi;
    }

    // Grid positions without a trace hold zeros; every other sample is written below.
    result.volume = DenseVolume(g.size[0], g.size[1], g.size[2], false);
    DenseVolume& volume = result.volume;
    const int n1 = g.size[1];
    for (std::size_t at = 0; at < taken.size(); ++at) {
        if (!taken[at])
            std::fill_n(volume.trace(static_cast<int>(at / n1), static_cast<int>(at % n1)), samples,
                        0.0f);
    }
    std::vector<std::uint8_t>().swap(taken);
    // Every thread reads and converts a share of the traces through a file handle of its
    // own (the handle keeps a file position, so handles are never shared).
    auto positionOf = [&](std::size_t t, int* i, int* j) {
        const std::size_t at = slot[t];
        *i = static_cast<int>(at / static_cast<std::size_t>(n1));
        *j = static_cast<int>(at % static_cast<std::size_t>(n1));
    };
    std::vector<std::uint64_t> dead(workers, 0), nonFinite(workers, 0);
    std::vector<float> lows(workers, INFINITY), highs(workers, -INFINITY);
    m_progress.start("reading traces", static_cast<std::uint64_t>(traces));
    auto readTraces = [&](std::size_t t0, std::size_t t1, int w) {
        SegyFile own(path);
        float lo = INFINITY, hi = -INFINITY;
        for (std::size_t t = t0; t < t1; ++t) {
            int i, j;
            positionOf(t, &i, &j);
            float* out = volume.trace(i, j);
            own.readRawTrace(static_cast<int>(t), out);
            own.toNative(out);
            nonFinite[static_cast<std::size_t>(w)] += widenInPlace(format, out, samples);
            bool live = false;
            float traceLo = INFINITY, traceHi = -INFINITY;
            if (!flaggedDead[t]) {
                for (int k = 0; k < samples; ++k) {
                    live = live || out[k] != 0.0f;
                    traceLo = std::min(traceLo, out[k]);
                    traceHi = std::max(traceHi, out[k]);
                }
            }
            if (live) {
                lo = std::min(lo, traceLo);
                hi = std::max(hi, traceHi);
            } else {
                std::fill(out, out + samples, 0.0f);
                ++dead[static_cast<std::size_t>(w)];
            }
            volume.setLive(i, j, live);
            if (w == 0 && (t - t0 + 1) % 1024 == 0)
                m_progress.advance(1024 * workers);
        }
        lows[static_cast<std::size_t>(w)] = lo;
        highs[static_cast<std::size_t>(w)] = hi;
    };
    Parallel::forRange(static_cast<std::size_t>(traces), readTraces);
    m_progress.finish();
    for (std::size_t w = 0; w < workers; ++w) {
        result.deadTraces += dead[w];
        result.nonFiniteSamples += nonFinite[w];
    }
    result.dataLo = *std::min_element(lows.begin(), lows.end());
    result.dataHi = *std::max_element(highs.begin(), highs.end());
    return result;
}
