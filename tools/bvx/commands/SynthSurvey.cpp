/*
 * Builds a repeatable artificial survey from a seed and a grid size. The constructor fixes the
 * geometry; generate draws one set of layers for the whole survey, then makes each live trace by
 * summing a wavelet per reflector and adding noise. isLiveTrace and seaFloor depend only on
 * position and size, so other code can ask them what generate did. One random stream feeds first
 * the layers and then the noise, so the order of draws is part of the result.
 */
#include "commands/SynthSurvey.h"

#include "util/BvxError.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

// A small generator of our own, so the same seed gives the same survey everywhere.
class Random {
public:
    // Unsigned arithmetic wraps by definition, so the multiplication may overflow freely. The
    // added 1 keeps seed 0 from starting at state 0.
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them into [0, 1): 1
    // itself never comes out.
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double a, double b) { return a + (b - a) * uniform(); }
    // Box-Muller, using two draws per value. uniform can return 0, whose logarithm is minus
    // infinity; the floor of 1e-300 limits the result to about 37. The draws sit in separate
    // statements, which fixes their order.
    double gaussian() {
        const double u = std::max(uniform(), 1e-300);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * PI * uniform());
    }

private:
    std::uint64_t m_state;
};

struct Layer {
    double base;     // depth below the sea floor at the survey's origin, in samples
    double strength; // reflection coefficient
    double fold;     // anticline amplitude, in samples
    double ripple;   // lateral amplitude variation
    double phase;
};

// Ricker wavelet of 30 Hz at 4 ms sampling, tabulated at 1/16 sample over +-16 samples.
constexpr int WAVELET_HALF = 16;
constexpr int WAVELET_OVERSAMPLE = 16;

std::vector<float> rickerTable() {
    // 513 entries, so that both ends are included and the peak of 1 falls exactly on entry 256. At
    // the ends the wavelet has decayed to about 1e-14, so cutting it there leaves no visible step.
    std::vector<float> table(2 * WAVELET_HALF * WAVELET_OVERSAMPLE + 1);
    const double f = 30.0;
    const double dt = 0.004;
    for (std::size_t k = 0; k < table.size(); ++k) {
        const double t = (static_cast<double>(k) / WAVELET_OVERSAMPLE - WAVELET_HALF) * dt;
        const double a = PI * PI * f * f * t * t;
        table[k] = static_cast<float>((1.0 - 2.0 * a) * std::exp(-a));
    }
    return table;
}

} // namespace

SynthSurvey::SynthSurvey(const Options& options) : m_options(options) {
    for (int a = 0; a < 3; ++a) {
        if (options.size[a] < 1)
            throw BvxError("survey sizes must be at least 1");
    }
    vvSurveyGeometry& g = m_geometry;
    std::copy(options.size, options.size + 3, g.size);
    g.firstInline = 1200;
    g.inlineStep = 1;
    g.firstCrossline = 3400;
    g.crosslineStep = 2;
    g.firstSample = 0;
    g.sampleInterval = 4;
    g.coordinateUnit = 1;
    // Inline bins of 25 m along a bearing of 28 degrees, crossline bins of 12.5 m across.
    const double bearing = 28.0 * PI / 180.0;
    const double ux = std::sin(bearing) * 25.0;
    const double uy = std::cos(bearing) * 25.0;
    // Perpendicular to (ux, uy): roughly (11.04, -5.87) against (11.74, 22.07), whose products
    // cancel, so the bins are rectangles.
    const double vx = std::cos(bearing) * 12.5;
    const double vy = -std::sin(bearing) * 12.5;
    const double x[3] = {431250.0, ux, vx};
    const double y[3] = {6478320.0, uy, vy};
    g.setAffine(x, y);
}

// Shapes are fractions of the survey and scale with it. At 300 x 250 the exclusion zone is an
// ellipse centred on trace (90, 155), reaching 21 inlines and 22.5 crosslines each way, its edge
// included.
bool SynthSurvey::isLiveTrace(int i, int j) const {
    const double p = static_cast<double>(i) / m_options.size[0];
    const double q = static_cast<double>(j) / m_options.size[1];
    if (p + q > 1.45)
        return false; // the survey's far corner was never shot
    const double dp = (p - 0.30) / 0.07;
    const double dq = (q - 0.62) / 0.09;
    return dp * dp + dq * dq > 1.0; // a platform's exclusion zone
}

// Stays between 27 and 35 per cent of the trace length, which is 108 to 140 for 400 samples. The
// result is fractional; the wavelet is placed between samples.
double SynthSurvey::seaFloor(int i, int j) const {
    const double p = static_cast<double>(i) / m_options.size[0];
    const double q = static_cast<double>(j) / m_options.size[1];
    const double n = m_options.size[2];
    return n * (0.30 + 0.03 * std::sin(2.0 * PI * (0.7 * p + 0.4 * q)) + 0.02 * p);
}

DenseVolume SynthSurvey::generate(const std::function<void()>& progress) const {
    const int n0 = m_options.size[0];
    const int n1 = m_options.size[1];
    const int nz = m_options.size[2];
    DenseVolume volume(n0, n1, nz);
    Random random(m_options.seed);

    // The earth model: layers down to below the last sample, whatever the dip and faults.
    std::vector<Layer> layers;
    // Each layer takes five draws, in this order; adding, dropping or moving one changes the later
    // layers and the noise too. Steps of 2 to 7 per cent give roughly 18 to 60 layers.
    for (double depth = 0.0; depth < 1.2 * nz;) {
        Layer layer;
        depth += nz * random.uniform(0.02, 0.07);
        layer.base = depth;
        const double sign = random.uniform() < 0.5 ? -1.0 : 1.0;
        layer.strength = sign * random.uniform(0.15, 0.9);
        // With 400 samples, a layer at depth 80 folds by 20 * 0.4 = 8 samples; the full 20 is
        // reached from depth 320.
        layer.fold = nz * 0.05 * std::min(1.0, depth / nz + 0.2);
        layer.ripple = random.uniform(0.05, 0.3);
        layer.phase = random.uniform(0.0, 2.0 * PI);
        layers.push_back(layer);
    }
    const std::vector<float> wavelet = rickerTable();
    const double throw1 = 0.05 * nz;
    const double throw2 = -0.03 * nz;
    std::vector<double> trace(static_cast<std::size_t>(nz));

    for (int i = 0; i < n0; ++i) {
        const double p = static_cast<double>(i) / n0;
        for (int j = 0; j < n1; ++j) {
            // A dead trace draws no noise, so a change to isLiveTrace also shifts the noise of the
            // live traces after it.
            if (!isLiveTrace(i, j)) {
                volume.setLive(i, j, false);
                continue;
            }
            const double q = static_cast<double>(j) / n1;
            std::fill(trace.begin(), trace.end(), 0.0);
            const double floorTime = seaFloor(i, j);
            // Adds a wavelet centred on a fractional time, clipped to the trace; a time far
            // outside gives an empty loop.
            auto addWavelet = [&](double time, double amplitude) {
                const int first = std::max(0, static_cast<int>(std::ceil(time)) - WAVELET_HALF);
                const int last =
                    std::min(nz - 1, static_cast<int>(std::floor(time)) + WAVELET_HALF);
                for (int z = first; z <= last; ++z) {
                    // For time 100.3 and z = 100 this is 251.2, so the value is 0.8 of entry 251
                    // plus 0.2 of entry 252.
                    const double k = (z - time + WAVELET_HALF) * WAVELET_OVERSAMPLE;
                    const int k0 = static_cast<int>(k);
                    // A whole-numbered time puts its last sample on entry 512, which has no
                    // right-hand neighbour to interpolate with.
                    if (k0 < 0 || k0 + 1 >= static_cast<int>(wavelet.size()))
                        continue;
                    const double w = k - k0;
                    trace[static_cast<std::size_t>(z)] +=
                        amplitude * ((1.0 - w) * wavelet[static_cast<std::size_t>(k0)] +
                                     w * wavelet[static_cast<std::size_t>(k0) + 1]);
                }
            };
            addWavelet(floorTime, 1.4);
            for (const Layer& layer : layers) {
                // Dip steepens with depth; an anticline folds the deeper layers.
                const double dip = (0.10 * p - 0.06 * q) * layer.base;
                const double fold = layer.fold * std::sin(PI * (1.2 * p + 0.2 * q)) *
                                    std::cos(2.0 * PI * 0.6 * (q - 0.5));
                const double horizon = floorTime + layer.base + dip - fold;
                // Two normal faults: one crossing the inlines, one the crosslines, both
                // dipping, their throws growing with depth. A reflector takes the throw
                // of the block it ends up in.
                double time = horizon;
                // The throw depends on the time it produces, so it is refined by repetition. Each
                // pass starts again from the horizon, so throws do not pile up: with nz 400, p
                // 0.7, q 0.5 and horizon 200, the passes give 216, 216.8 and 216.84.
                for (int iteration = 0; iteration < 3; ++iteration) {
                    const double t = time / nz;
                    double shift = 0.0;
                    if (p > 0.58 + 0.22 * (t - 0.5) + 0.04 * std::sin(2.0 * PI * q))
                        shift += throw1 * std::min(1.0, t + 0.3);
                    if (q < 0.30 - 0.18 * (t - 0.5))
                        shift += throw2 * std::min(1.0, t + 0.3);
                    time = horizon + shift;
                }
                // Folding or an upward throw can lift a shallow layer to the sea floor or above
                // it; such a reflector is dropped here.
                if (time <= floorTime + 2.0)
                    continue;
                // ripple stays below 0.3, so the factor never changes the reflector's sign.
                const double amplitude =
                    layer.strength *
                    (1.0 + layer.ripple * std::sin(2.0 * PI * (2.0 * p + 1.5 * q) + layer.phase));
                addWavelet(time, amplitude);
            }
            float* out = volume.trace(i, j);
            // Noise only below the sea floor; above it the water column stays exactly zero.
            const int noiseFrom = std::max(0, static_cast<int>(floorTime));
            for (int z = 0; z < nz; ++z) {
                double v = trace[static_cast<std::size_t>(z)];
                if (z >= noiseFrom)
                    v += 0.025 * random.gaussian();
                out[z] = static_cast<float>(v);
            }
            volume.setLive(i, j, true);
        }
        // Outside the trace loop, so an inline counts even when its traces are dead.
        if (progress)
            progress();
    }
    return volume;
}
