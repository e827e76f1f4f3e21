#pragma once

// Shared by the bvx benchmarks: the survey they run on, and a console reporter that keeps
// each benchmark's time so that ratios of runs in the same process can be printed at the
// end.

#include "BvxCommandLine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The built-in survey (n x n x n samples) as SEG-Y of IEEE floats and as an int16 bricked
// file imported from it, made once per process with the tool itself in a temporary folder
// that is removed at exit.
class Survey {
public:
    static const Survey& get() {
        static Survey survey;
        return survey;
    }
    ~Survey() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    int size = 0;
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
    Survey() : size(surveySize()) {
        dir = (fs::temp_directory_path() / ("bvx-bench-" + std::to_string(::getpid()))).string();
        fs::create_directories(dir);
        segy = dir + "/survey.sgy";
        bricked = dir + "/survey.bvx";
        const std::string n = std::to_string(size);
        const std::string floats = dir + "/survey-float.bvx";
        bvx({"synth", floats, "--size", n + "," + n + "," + n, "--format", "float"});
        bvx({"export", floats, segy});
        fs::remove(floats);
        bvx({"import", segy, bricked, "--format", "int16"});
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

} // namespace bvxbench
