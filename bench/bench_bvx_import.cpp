// bvx import of a 512 x 512 x 512 int16 survey (int16 SEG-Y in, int16 bricked file out with
// all levels, masks and histogram) against segyio's own plain read of the same file, every
// trace into one buffer: the floor of any importer. Both run in this process on a warm
// page cache; the ratio import / plain read is printed at the end (aim: at most 2).

#include "BvxBenchSupport.h"
#include "format/DenseVolume.h"
#include "format/VolumeWriter.h"
#include "segy/SegyImporter.h"
#include "util/ProgressBar.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <segyio/segy.h>

#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

namespace {

using bvxbench::Survey;

void BM_SegyioPlainRead(benchmark::State& state) {
    const Survey& survey = Survey::get();
    std::vector<std::int16_t> volume;
    for (auto _ : state) {
        segy_file* fp = segy_open(survey.segy.c_str(), "rb");
        char binary[SEGY_BINARY_HEADER_SIZE];
        segy_binheader(fp, binary);
        const int samples = segy_samples(binary);
        const int format = segy_format(binary);
        const long trace0 = segy_trace0(binary);
        const int bytes = segy_trsize(format, samples);
        segy_set_format(fp, format);
        int traces = 0;
        segy_traces(fp, &traces, trace0, bytes);
        volume.resize(static_cast<std::size_t>(traces) * samples);
        for (int t = 0; t < traces; ++t) {
            std::int16_t* out = volume.data() + static_cast<std::size_t>(t) * samples;
            segy_readtrace(fp, t, out, trace0, bytes);
            segy_to_native(format, samples, out);
        }
        segy_close(fp);
        benchmark::DoNotOptimize(volume.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(volume.size() * sizeof(std::int16_t)));
}

void BM_BvxImportInt16(benchmark::State& state) {
    const Survey& survey = Survey::get();
    std::ostringstream sink;
    ProgressBar quiet(sink, false);
    const std::string out = survey.dir + "/imported.bvx";
    std::size_t samples = 0;
    for (auto _ : state) {
        SegyImporter::Result r = SegyImporter({}, quiet).read(survey.segy);
        samples = r.volume.sampleCount();
        VolumeWriter::Options w;
        w.sampleFormat = SAMPLE_INT16;
        w.hasDataRange = true;
        w.dataLo = r.dataLo;
        w.dataHi = r.dataHi;
        VolumeWriter(quiet).write(out, r.geometry, r.volume, w);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(samples * sizeof(std::int16_t)));
}

BENCHMARK(BM_SegyioPlainRead)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_BvxImportInt16)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bvxbench::runBenchmarks(argc, argv, [](const bvxbench::RatioReporter& reporter) {
        const double r = reporter.ratio("BM_BvxImportInt16", "BM_SegyioPlainRead");
        if (r > 0.0)
            std::printf("import / segyio plain read: %.2f (aim: at most 2)\n", r);
    });
}
