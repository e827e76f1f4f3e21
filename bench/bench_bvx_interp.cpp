// Sections along a path and attributes along a horizon on the 512 x 512 x 512 survey as a
// float bricked file (imported from an IEEE float SEG-Y file), each against a baseline run
// beside it, warm page cache:
// - a nearest section of 1000 traces along the survey's diagonal through the library,
//   against reading the same 1000 traces from the SEG-Y file through segyio with mmap()
//   (segy_readtrace and segy_to_native into one buffer); aim: segyio / section >= 2;
// - an RMS map in a +-32-sample window around a dipping surface over the whole survey,
//   against reading the bricks that the window touches (each whole, once, through the
//   store); aim: horizon / bricks <= 1.5.
// Run with --benchmark_repetitions=N: the summary gives the ratios of the minimum and of
// the median of the repetitions.

#include "BvxBenchSupport.h"

#include "OivVolumeNodes/interp/vvHorizonReader.h"
#include "OivVolumeNodes/interp/vvSectionReader.h"
#include "OivVolumeNodes/interp/vvSurveyGrid.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"

#include <segyio/segy.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using bvxbench::Survey;

constexpr int SECTION_TRACES = 1000;
constexpr int WINDOW_SAMPLES = 32;

// The float survey opened through the library, with the requests of both benchmarks.
struct Setup {
    static Setup& get() {
        static Setup setup;
        return setup;
    }
    vvBrickedSeismicReader reader;
    vvBrickedSeismicInfo info;
    vvSectionReader::Request section;
    std::vector<long> segyTraces; // the section's nearest traces, by trace number
    std::vector<float> surface;
    vvHorizonReader::Request horizon;
    std::vector<std::array<int, 3>> touched; // bricks the horizon's window touches

private:
    Setup() {
        const Survey& s = Survey::getFloat();
        if (!reader.open(s.bricked.c_str(), &info, true)) {
            std::fprintf(stderr, "benchmark setup failed: cannot open %s\n", s.bricked.c_str());
            std::exit(1);
        }
        const vvSurveyGrid grid(info);
        const int n0 = info.m_size[0], n1 = info.m_size[1], n2 = info.m_size[2];
        // Corner to corner; the spacing makes exactly SECTION_TRACES traces.
        section.vertices = {grid.inlineNumber(0), grid.crosslineNumber(0),
                            grid.inlineNumber(n0 - 1), grid.crosslineNumber(n1 - 1)};
        section.spacing = std::hypot(n0 - 1, n1 - 1) / (SECTION_TRACES - 1.5);
        section.interpolation = vvSectionReader::Interpolation::Nearest;
        std::vector<double> ij, distance;
        std::vector<std::size_t> vertexAt;
        std::string error;
        vvSectionReader::pathPositions(grid, section, &ij, &distance, &vertexAt, &error);
        if (distance.size() != SECTION_TRACES) {
            std::fprintf(stderr, "benchmark setup failed: %zu traces\n", distance.size());
            std::exit(1);
        }
        for (std::size_t t = 0; t < distance.size(); ++t)
            segyTraces.push_back(long(std::floor(ij[2 * t] + 0.5)) * n1 +
                                 long(std::floor(ij[2 * t + 1] + 0.5)));

        // A surface dipping across several bricks down the traces.
        surface.resize(std::size_t(n0) * n1);
        std::set<std::array<int, 3>> bricks;
        for (int i = 0; i < n0; ++i) {
            for (int j = 0; j < n1; ++j) {
                const double k =
                    n2 * 0.4 + n2 * 0.15 * std::sin(i / 60.0) + n2 * 0.1 * std::cos(j / 45.0) + 0.3;
                surface[std::size_t(i) * n1 + j] = float(grid.sampleTime(k));
                const int k0 = std::max(0, int(std::ceil(k - WINDOW_SAMPLES)));
                const int k1 = std::min(n2 - 1, int(std::floor(k + WINDOW_SAMPLES)));
                for (int bz = k0 / 64; bz <= k1 / 64; ++bz)
                    bricks.insert({i / 64, j / 64, bz});
            }
        }
        touched.assign(bricks.begin(), bricks.end());
        horizon.top = surface.data();
        horizon.rows = std::size_t(n0);
        horizon.columns = std::size_t(n1);
        horizon.above = -WINDOW_SAMPLES * grid.sampleInterval();
        horizon.below = WINDOW_SAMPLES * grid.sampleInterval();
        horizon.attributes = {vvHorizonReader::RMS};
    }
};

void BM_SegyioNearestTraces(benchmark::State& state) {
    const Survey& s = Survey::getFloat();
    Setup& setup = Setup::get();
    segy_file* fp = segy_open(s.segy.c_str(), "rb");
    char binary[SEGY_BINARY_HEADER_SIZE];
    if (!fp || segy_mmap(fp) != SEGY_OK || segy_binheader(fp, binary) != SEGY_OK) {
        state.SkipWithError("segyio cannot open or map the survey");
        return;
    }
    const int samples = segy_samples(binary);
    const int format = segy_format(binary);
    const long trace0 = segy_trace0(binary);
    const int bytes = segy_trsize(format, samples);
    segy_set_format(fp, format);
    std::vector<float> out(setup.segyTraces.size() * std::size_t(samples));
    for (auto _ : state) {
        for (std::size_t t = 0; t < setup.segyTraces.size(); ++t) {
            float* to = &out[t * std::size_t(samples)];
            if (segy_readtrace(fp, int(setup.segyTraces[t]), to, trace0, bytes) != SEGY_OK) {
                state.SkipWithError("segyio read failed");
                break;
            }
            segy_to_native(format, samples, to);
        }
        benchmark::DoNotOptimize(out.data());
    }
    segy_close(fp);
}

void BM_SectionNearest(benchmark::State& state) {
    Setup& setup = Setup::get();
    vvSectionReader reader(setup.reader);
    std::size_t live = 0;
    for (auto _ : state) {
        vvSectionReader::Section section;
        if (reader.read(setup.section, &section) != vvInterpStatus::OK) {
            state.SkipWithError(reader.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(section.data.data());
        live = std::size_t(std::count(section.live.begin(), section.live.end(), 1));
    }
    state.counters["live"] = double(live);
}

void BM_SectionLinear(benchmark::State& state) {
    Setup& setup = Setup::get();
    vvSectionReader::Request request = setup.section;
    request.interpolation = vvSectionReader::Interpolation::Linear;
    vvSectionReader reader(setup.reader);
    for (auto _ : state) {
        vvSectionReader::Section section;
        if (reader.read(request, &section) != vvInterpStatus::OK) {
            state.SkipWithError(reader.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(section.data.data());
    }
}

void BM_TouchedBricks(benchmark::State& state) {
    Setup& setup = Setup::get();
    std::vector<float> brick(vvBrickStore::BRICK_SAMPLES);
    for (auto _ : state) {
        for (const auto& b : setup.touched) {
            if (!setup.reader.m_store.readBrick(b[0], b[1], b[2], 0, brick.data())) {
                state.SkipWithError("brick read failed");
                break;
            }
            benchmark::DoNotOptimize(brick.data());
        }
    }
    state.counters["bricks"] = double(setup.touched.size());
}

void BM_HorizonRms(benchmark::State& state) {
    Setup& setup = Setup::get();
    vvHorizonReader reader(setup.reader);
    for (auto _ : state) {
        std::vector<std::vector<float>> maps;
        if (reader.read(setup.horizon, &maps) != vvInterpStatus::OK) {
            state.SkipWithError(reader.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(maps[0].data());
    }
}

BENCHMARK(BM_SegyioNearestTraces)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_SectionNearest)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_SectionLinear)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_TouchedBricks)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_HorizonRms)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

// Keeps every repetition's time per iteration, by benchmark.
class RepetitionReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const std::string name = run.benchmark_name();
                m_seconds[name.substr(0, name.find('/'))].push_back(
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Minimum and median of a benchmark's repetitions; 0 when it did not run.
    double minimum(const std::string& name) const { return order(name, false); }
    double median(const std::string& name) const { return order(name, true); }

private:
    double order(const std::string& name, bool middle) const {
        const auto it = m_seconds.find(name);
        if (it == m_seconds.end() || it->second.empty())
            return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return middle ? v[v.size() / 2] : v.front();
    }
    std::map<std::string, std::vector<double>> m_seconds;
};

void printRatio(const RepetitionReporter& r, const char* what, const char* a, const char* b,
                const char* aim) {
    if (r.minimum(a) > 0 && r.minimum(b) > 0)
        std::printf("%s: min %.2f, median %.2f  (%s %.3f / %.3f ms, %s %.3f / %.3f ms; aim: %s)\n",
                    what, r.minimum(a) / r.minimum(b), r.median(a) / r.median(b), a,
                    r.minimum(a) * 1e3, r.median(a) * 1e3, b, r.minimum(b) * 1e3, r.median(b) * 1e3,
                    aim);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Setup::get(); // the survey is made before any timing
    RepetitionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "segyio / nearest section", "BM_SegyioNearestTraces", "BM_SectionNearest",
               ">= 2");
    printRatio(reporter, "linear / nearest section", "BM_SectionLinear", "BM_SectionNearest",
               "none, for information");
    printRatio(reporter, "RMS horizon / touched bricks", "BM_HorizonRms", "BM_TouchedBricks",
               "<= 1.5");
    benchmark::Shutdown();
    return 0;
}
