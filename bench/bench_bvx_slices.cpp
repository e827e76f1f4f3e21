// One slice through a 512 x 512 x 512 int16 survey, read once from its SEG-Y file through
// segyio (inline-sorted: an inline is one contiguous run of traces, a crossline one trace
// per inline, a time slice one sample per trace) and once from the int16 bricked file
// imported from it, through the library's reader in the file's own type. Every
// iteration reads another slice position; both run on a warm page cache. Printed at the
// end, per slice kind: segyio time / library time (aims: time slices at least 50,
// crosslines at least 3, inlines at least 1, i.e. no slower than segyio's best case).
// The tool's own path is timed beside them: the section `bvx slice --inline N` or
// `--crossline N` extracts (float values and live flags, in picture order) before it
// encodes or writes anything; printed as tool time / segyio time (aim: at most 1.5).

#include "BvxBenchSupport.h"

#include "commands/SliceExporter.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"

#include <segyio/segy.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using bvxbench::Survey;

// Positions visited one after the other, spread over the survey.
int position(std::int64_t iteration, int count) {
    return static_cast<int>((iteration * 97 + 13) % count);
}

class SegyLines {
public:
    explicit SegyLines(const std::string& path) : m_fp(segy_open(path.c_str(), "rb")) {
        char binary[SEGY_BINARY_HEADER_SIZE];
        segy_binheader(m_fp, binary);
        samples = segy_samples(binary);
        format = segy_format(binary);
        trace0 = segy_trace0(binary);
        bytes = segy_trsize(format, samples);
        segy_set_format(m_fp, format);
    }
    ~SegyLines() { segy_close(m_fp); }
    segy_file* fp() const { return m_fp; }

    int samples = 0;
    int format = 0;
    long trace0 = 0;
    int bytes = 0;

private:
    segy_file* m_fp;
};

void BM_SegyioInline(benchmark::State& state) {
    const Survey& s = Survey::get();
    SegyLines segy(s.segy);
    const int n = s.size;
    std::vector<std::int16_t> slice(static_cast<std::size_t>(n) * segy.samples);
    std::int64_t k = 0;
    for (auto _ : state) {
        const int i = position(k++, n);
        segy_read_line(segy.fp(), i * n, n, 1, 1, slice.data(), segy.trace0, segy.bytes);
        segy_to_native(segy.format, static_cast<long long>(slice.size()), slice.data());
        benchmark::DoNotOptimize(slice.data());
    }
}

void BM_SegyioCrossline(benchmark::State& state) {
    const Survey& s = Survey::get();
    SegyLines segy(s.segy);
    const int n = s.size;
    std::vector<std::int16_t> slice(static_cast<std::size_t>(n) * segy.samples);
    std::int64_t k = 0;
    for (auto _ : state) {
        const int j = position(k++, n);
        segy_read_line(segy.fp(), j, n, n, 1, slice.data(), segy.trace0, segy.bytes);
        segy_to_native(segy.format, static_cast<long long>(slice.size()), slice.data());
        benchmark::DoNotOptimize(slice.data());
    }
}

void BM_SegyioTime(benchmark::State& state) {
    const Survey& s = Survey::get();
    SegyLines segy(s.segy);
    const int n = s.size;
    std::vector<std::int16_t> slice(static_cast<std::size_t>(n) * n);
    std::int64_t k = 0;
    for (auto _ : state) {
        const int z = position(k++, segy.samples);
        for (int t = 0; t < n * n; ++t)
            segy_readsubtr(segy.fp(), t, z, z + 1, 1, &slice[static_cast<std::size_t>(t)], nullptr,
                           segy.trace0, segy.bytes);
        segy_to_native(segy.format, static_cast<long long>(slice.size()), slice.data());
        benchmark::DoNotOptimize(slice.data());
    }
}

// axis: 0 inline, 1 crossline, 2 time.
void bricked(benchmark::State& state, int axis) {
    const Survey& s = Survey::get();
    vvBrickedSeismicReader reader;
    vvBrickedSeismicInfo info;
    if (!reader.open(s.bricked.c_str(), &info, true)) {
        state.SkipWithError("cannot open the bricked survey");
        return;
    }
    const int n = s.size;
    std::vector<std::int16_t> slice(static_cast<std::size_t>(n) * n);
    std::int64_t k = 0;
    for (auto _ : state) {
        int origin[3] = {0, 0, 0};
        int size[3] = {n, n, n};
        origin[axis] = position(k++, n);
        size[axis] = 1;
        if (!reader.readSubVolumeInt16(origin, size, slice.data()))
            state.SkipWithError("a slice read failed");
        benchmark::DoNotOptimize(slice.data());
    }
}

void BM_LibraryInline(benchmark::State& state) {
    bricked(state, 0);
}
void BM_LibraryCrossline(benchmark::State& state) {
    bricked(state, 1);
}
void BM_LibraryTime(benchmark::State& state) {
    bricked(state, 2);
}

// The section `bvx slice` extracts, from a file opened once (as the command does).
void tool(benchmark::State& state, SliceExporter::Axis axis) {
    const Survey& s = Survey::get();
    SliceExporter exporter(s.bricked);
    const vvSurveyGeometry g = BvxVolume(s.bricked).geometry();
    const bool inl = axis == SliceExporter::Axis::Inline;
    std::int64_t k = 0;
    for (auto _ : state) {
        SliceExporter::Request request;
        request.axis = axis;
        const int index = position(k++, s.size);
        request.value =
            inl ? g.firstInline + index * g.inlineStep : g.firstCrossline + index * g.crosslineStep;
        const SliceExporter::Slice slice = exporter.extract(request);
        benchmark::DoNotOptimize(slice.values.data());
    }
}

void BM_ToolInline(benchmark::State& state) {
    tool(state, SliceExporter::Axis::Inline);
}
void BM_ToolCrossline(benchmark::State& state) {
    tool(state, SliceExporter::Axis::Crossline);
}

BENCHMARK(BM_SegyioInline)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LibraryInline)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ToolInline)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SegyioCrossline)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LibraryCrossline)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ToolCrossline)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SegyioTime)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LibraryTime)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bvxbench::runBenchmarks(argc, argv, [](const bvxbench::RatioReporter& reporter) {
        struct Aim {
            const char* kind;
            const char* segyio;
            const char* library;
            const char* aim;
        };
        const Aim aims[] = {
            {"time slice", "BM_SegyioTime", "BM_LibraryTime", "at least 50"},
            {"crossline", "BM_SegyioCrossline", "BM_LibraryCrossline", "at least 3"},
            {"inline", "BM_SegyioInline", "BM_LibraryInline", "at least 1"}};
        for (const Aim& a : aims) {
            const double r = reporter.ratio(a.segyio, a.library);
            if (r > 0.0)
                std::printf("%-10s segyio / library: %6.2f  (%.3f ms vs %.3f ms; aim: %s)\n",
                            a.kind, r, reporter.seconds(a.segyio) * 1e3,
                            reporter.seconds(a.library) * 1e3, a.aim);
        }
        const Aim tools[] = {
            {"inline", "BM_SegyioInline", "BM_ToolInline", "at most 1.5"},
            {"crossline", "BM_SegyioCrossline", "BM_ToolCrossline", "at most 1.5"}};
        for (const Aim& a : tools) {
            const double r = reporter.ratio(a.library, a.segyio);
            if (r > 0.0)
                std::printf("%-10s bvx slice / segyio: %6.2f  (%.3f ms vs %.3f ms; aim: %s)\n",
                            a.kind, r, reporter.seconds(a.library) * 1e3,
                            reporter.seconds(a.segyio) * 1e3, a.aim);
        }
    });
}
