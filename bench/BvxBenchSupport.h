#pragma once

// Shared by the bvx benchmarks: the survey they run on, and a console reporter that keeps
// each benchmark's time so that ratios of runs in the same process can be printed at the
// end.

#include "commands/BvxCommandLine.h"
#include "commands/SynthSurvey.h"
#include "format/DenseVolume.h"

#include <segyio/segy.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace bvxbench {

namespace fs = std::filesystem;

// Edge of the cubic survey: 512 by default, BVX_BENCH_SIZE to try others.
inline int surveySize() {
    const char* env = std::getenv("BVX_BENCH_SIZE");
    const int n = env ? std::atoi(env) : 512;
    return n >= 8 ? n : 512;
}

// The built-in survey (n x n x n samples) as an int16 SEG-Y file (format 3, inline-sorted,
// amplitudes scaled by 8000) written with segyio, and as the int16 bricked file that
// `bvx import` makes of it; made once per process in a temporary folder removed at exit.
class Survey {
public:
    static const Survey& get() {
        static Survey survey(SEGY_SIGNED_SHORT_2_BYTE);
        return survey;
    }
    // The same survey as an IEEE float SEG-Y file (format 5, amplitudes as they are) and the
    // float bricked file imported from it.
    static const Survey& getFloat() {
        static Survey survey(SEGY_IEEE_FLOAT_4_BYTE);
        return survey;
    }
    ~Survey() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    int size = 0;
    int segyFormat = SEGY_SIGNED_SHORT_2_BYTE;
    std::string dir;
    std::string segy;
    std::string bricked;

    // Runs a bvx command line quietly; aborts the benchmark program when it fails.
    static void bvx(std::vector<std::string> args) {
        args.insert(args.begin(), "bvx");
        args.push_back("--quiet");
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        std::ostringstream out, err;
        if (BvxCommandLine(out, err).run(static_cast<int>(argv.size()), argv.data()) != 0) {
            std::fprintf(stderr, "benchmark setup failed: %s", err.str().c_str());
            std::exit(1);
        }
    }

private:
    void writeSegy() const {
        SynthSurvey::Options o;
        o.size[0] = o.size[1] = o.size[2] = size;
        const SynthSurvey synth(o);
        const DenseVolume volume = synth.generate();
        const vvSurveyGeometry& g = synth.geometry();
        segy_file* fp = segy_open(segy.c_str(), "w+b");
        std::string text(SEGY_TEXT_HEADER_SIZE, ' ');
        text.replace(0, 28, "C 1 BVX BENCHMARK SURVEY    ");
        char binary[SEGY_BINARY_HEADER_SIZE] = {};
        segy_set_bfield(binary, SEGY_BIN_INTERVAL, 4000);
        segy_set_bfield(binary, SEGY_BIN_SAMPLES, size);
        segy_set_bfield(binary, SEGY_BIN_FORMAT, segyFormat);
        segy_set_bfield(binary, SEGY_BIN_MEASUREMENT_SYSTEM, 1);
        if (!fp || segy_write_textheader(fp, 0, text.c_str()) != SEGY_OK ||
            segy_write_binheader(fp, binary) != SEGY_OK ||
            segy_set_format(fp, segyFormat) != SEGY_OK) {
            std::fprintf(stderr, "benchmark setup failed: cannot write %s\n", segy.c_str());
            std::exit(1);
        }
        const bool floats = segyFormat == SEGY_IEEE_FLOAT_4_BYTE;
        const int bytes = segy_trsize(segyFormat, size);
        const long trace0 = segy_trace0(binary);
        std::vector<std::int16_t> trace(static_cast<std::size_t>(size));
        std::vector<float> floatTrace(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) {
            for (int j = 0; j < size; ++j) {
                const int t = i * size + j;
                char header[SEGY_TRACE_HEADER_SIZE] = {};
                double x = 0.0, y = 0.0;
                g.world(i, j, &x, &y);
                segy_set_field(header, SEGY_TR_SEQ_LINE, t + 1);
                segy_set_field(header, SEGY_TR_TRACE_ID, volume.isLive(i, j) ? 1 : 2);
                segy_set_field(header, SEGY_TR_INLINE, g.firstInline + i * g.inlineStep);
                segy_set_field(header, SEGY_TR_CROSSLINE, g.firstCrossline + j * g.crosslineStep);
                segy_set_field(header, SEGY_TR_SOURCE_GROUP_SCALAR, -100);
                segy_set_field(header, SEGY_TR_CDP_X, static_cast<int>(std::lround(x * 100)));
                segy_set_field(header, SEGY_TR_CDP_Y, static_cast<int>(std::lround(y * 100)));
                segy_set_field(header, SEGY_TR_SAMPLE_COUNT, size);
                segy_set_field(header, SEGY_TR_SAMPLE_INTER, 4000);
                const float* in = volume.trace(i, j);
                for (int k = 0; k < size; ++k) {
                    trace[static_cast<std::size_t>(k)] =
                        volume.isLive(i, j)
                            ? static_cast<std::int16_t>(std::lround(in[k] * 8000.0f))
                            : 0;
                    floatTrace[static_cast<std::size_t>(k)] = volume.isLive(i, j) ? in[k] : 0.0f;
                }
                void* samples = floats ? static_cast<void*>(floatTrace.data()) : trace.data();
                segy_from_native(segyFormat, size, samples);
                if (segy_write_traceheader(fp, t, header, trace0, bytes) != SEGY_OK ||
                    segy_writetrace(fp, t, samples, trace0, bytes) != SEGY_OK) {
                    std::fprintf(stderr, "benchmark setup failed: cannot write %s\n", segy.c_str());
                    std::exit(1);
                }
            }
        }
        segy_close(fp);
    }

    explicit Survey(int format) : size(surveySize()), segyFormat(format) {
        const bool floats = format == SEGY_IEEE_FLOAT_4_BYTE;
        dir = (fs::temp_directory_path() /
               ("bvx-bench-" + std::to_string(::getpid()) + (floats ? "-float" : "")))
                  .string();
        fs::create_directories(dir);
        segy = dir + "/survey.sgy";
        bricked = dir + "/survey.bvx";
        writeSegy();
        bvx({"import", segy, bricked, "--format", floats ? "float" : "int16"});
    }
};

// Prints like the console reporter and remembers each run's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                m_seconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of the benchmark whose name (up to its first '/') is `name`;
    // 0 when it did not run.
    double seconds(const std::string& name) const {
        for (const auto& entry : m_seconds) {
            if (entry.first.substr(0, entry.first.find('/')) == name)
                return entry.second;
        }
        return 0.0;
    }
    // Time of `name` divided by time of `base`; 0 when either did not run.
    double ratio(const std::string& name, const std::string& base) const {
        const double a = seconds(name);
        const double b = seconds(base);
        return a > 0.0 && b > 0.0 ? a / b : 0.0;
    }

private:
    std::map<std::string, double> m_seconds;
};

// The main of a bvx benchmark program: makes the survey before any timing, runs the
// benchmarks asked for, then lets `summary` print ratios of their times.
inline int runBenchmarks(int argc, char** argv,
                         const std::function<void(const RatioReporter&)>& summary) {
    benchmark::Initialize(&argc, argv);
    Survey::get();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bvxbench
