// bvx import of a 512 x 512 x 512 int16 survey (int16 SEG-Y in, lossless int16 bricked file
// out with all levels, masks and histogram) against segyio's own plain read of the same
// file, every trace into one buffer: the floor of any importer. Both run in this process on
// a warm page cache; the ratio import / plain read is printed at the end (aim: at most 1.2).
//
// BM_ColdSegyRead and BM_FsyncedWrite time the disk's floor: the SEG-Y read once after it is
// dropped from the page cache, and a write of the output's size put on the disk (fsync).
//
// Printed after the timed runs:
// - the whole `bvx import` command (a child process) against the plain read, wall time;
// - the peak resident set of `bvx import` for two surveys that differ only in the number of
//   inlines, by 4x (128 and 512 inlines of 512 crosslines x 400 samples; aim: the larger at
//   most 1.25x the smaller): memory must not grow with the number of lines;
// - the whole command on a SEG-Y dropped from the cache against the larger of the two floors
//   (BVX_BENCH_SIZE=1024 for the 1024^3 survey).

#include "BvxBenchSupport.h"
#include "segy/SegyImporter.h"
#include "util/ProgressBar.h"

#include <segyio/segy.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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
    std::uint64_t traces = 0;
    for (auto _ : state) {
        const SegyImporter::Result r = SegyImporter({}, quiet).import(survey.segy, out);
        traces = r.traces;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(traces) * survey.size * 2);
}

// Writes the file back and drops it from the page cache, so that the next read of it comes
// from the disk.
void dropFromCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

constexpr std::size_t RUN_BYTES = std::size_t(8) << 20; // one read or write of the baselines

// The floor for reading the input: the SEG-Y file read once from the disk, front to back.
void BM_ColdSegyRead(benchmark::State& state) {
    const Survey& survey = Survey::get();
    std::vector<char> buffer(RUN_BYTES);
    std::uint64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dropFromCache(survey.segy);
        state.ResumeTiming();
        const int fd = ::open(survey.segy.c_str(), O_RDONLY);
        total = 0;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
            total += static_cast<std::uint64_t>(n);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

// The floor for writing the output: as many bytes as the bricked file has, written in large
// runs and put on the disk (fsync), as the import's output is before it takes its name.
void BM_FsyncedWrite(benchmark::State& state) {
    const Survey& survey = Survey::get();
    const std::uint64_t size = bvxbench::fs::file_size(survey.bricked);
    const std::string out = survey.dir + "/written.bin";
    std::vector<char> buffer(RUN_BYTES, 7);
    for (auto _ : state) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::uint64_t done = 0; done < size;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(RUN_BYTES, size - done));
            if (::write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) {
                state.SkipWithError("the write failed");
                break;
            }
            done += n;
        }
        ::fsync(fd);
        ::close(fd);
        state.PauseTiming();
        std::remove(out.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(BM_ColdSegyRead)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_FsyncedWrite)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_SegyioPlainRead)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_BvxImportInt16)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// An int16 SEG-Y of n0 x n1 x n2 samples written trace by trace, never held whole.
void writeWideSegy(const std::string& path, int n0, int n1, int n2) {
    segy_file* fp = segy_open(path.c_str(), "w+b");
    const std::string text(SEGY_TEXT_HEADER_SIZE, ' ');
    char binary[SEGY_BINARY_HEADER_SIZE] = {};
    segy_set_bfield(binary, SEGY_BIN_INTERVAL, 4000);
    segy_set_bfield(binary, SEGY_BIN_SAMPLES, n2);
    segy_set_bfield(binary, SEGY_BIN_FORMAT, SEGY_SIGNED_SHORT_2_BYTE);
    if (!fp || segy_write_textheader(fp, 0, text.c_str()) != SEGY_OK ||
        segy_write_binheader(fp, binary) != SEGY_OK ||
        segy_set_format(fp, SEGY_SIGNED_SHORT_2_BYTE) != SEGY_OK) {
        std::fprintf(stderr, "benchmark setup failed: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    const int bytes = segy_trsize(SEGY_SIGNED_SHORT_2_BYTE, n2);
    std::vector<std::int16_t> trace(static_cast<std::size_t>(n2));
    for (int i = 0; i < n0; ++i) {
        for (int j = 0; j < n1; ++j) {
            const int t = i * n1 + j;
            char header[SEGY_TRACE_HEADER_SIZE] = {};
            segy_set_field(header, SEGY_TR_INLINE, 1000 + i);
            segy_set_field(header, SEGY_TR_CROSSLINE, 2000 + j);
            segy_set_field(header, SEGY_TR_CDP_X, 400000 + 25 * i);
            segy_set_field(header, SEGY_TR_CDP_Y, 7000000 + 25 * j);
            for (int k = 0; k < n2; ++k)
                trace[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(
                    std::lround(9000.0 * std::sin(0.05 * k + 0.01 * i) * std::cos(0.02 * j)));
            segy_from_native(SEGY_SIGNED_SHORT_2_BYTE, n2, trace.data());
            if (segy_write_traceheader(fp, t, header, 3600, bytes) != SEGY_OK ||
                segy_writetrace(fp, t, trace.data(), 3600, bytes) != SEGY_OK) {
                std::fprintf(stderr, "benchmark setup failed: cannot write %s\n", path.c_str());
                std::exit(1);
            }
        }
    }
    segy_close(fp);
}

struct Child {
    double seconds = 0.0;
    long peakKiB = 0;
};

// Runs `bvx import IN OUT --quiet` as a child process: its wall time and peak resident set.
Child runImport(const std::string& in, const std::string& out) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string bvx = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    bvx = bvx.substr(0, bvx.find_last_of('/') + 1) + "bvx";
    std::vector<std::string> args = {bvx, "import", in, out, "--quiet"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Child child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, bvx.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return child;
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    child.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        child.peakKiB = usage.ru_maxrss;
    return child;
}

void reportWholeCommand(const bvxbench::RatioReporter& reporter) {
    const Survey& survey = Survey::get();
    const double plain = reporter.seconds("BM_SegyioPlainRead");
    if (plain <= 0.0)
        return;
    std::vector<double> ratios;
    for (int k = 0; k < 5; ++k)
        ratios.push_back(runImport(survey.segy, survey.dir + "/command.bvx").seconds / plain);
    std::sort(ratios.begin(), ratios.end());
    std::printf("whole bvx import command / segyio plain read (wall, 5 runs): min %.2f, median "
                "%.2f\n",
                ratios.front(), ratios[2]);

    // The disk's floor: the import of a SEG-Y that is not cached, against the larger of its
    // cold read and an fsync'd write of the output's size.
    const double floor =
        std::max(reporter.seconds("BM_ColdSegyRead"), reporter.seconds("BM_FsyncedWrite"));
    if (floor <= 0.0)
        return;
    ratios.clear();
    for (int k = 0; k < 5; ++k) {
        dropFromCache(survey.segy);
        ratios.push_back(runImport(survey.segy, survey.dir + "/command.bvx").seconds / floor);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "whole bvx import command, SEG-Y cold / max(cold read %.3f s, fsync'd write %.3f s) "
        "(wall, 5 runs): min %.2f, median %.2f (aim: at most 1.25)\n",
        reporter.seconds("BM_ColdSegyRead"), reporter.seconds("BM_FsyncedWrite"), ratios.front(),
        ratios[2]);
}

void reportPeakMemory() {
    const std::string dir = bvxbench::fs::temp_directory_path().string();
    const int counts[2] = {128, 512};
    long peak[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const std::string stem = dir + "/bvx-bench-wide-" + std::to_string(::getpid());
        writeWideSegy(stem + ".sgy", counts[k], 512, 400);
        peak[k] = runImport(stem + ".sgy", stem + ".bvx").peakKiB;
        std::remove((stem + ".sgy").c_str());
        std::remove((stem + ".bvx").c_str());
    }
    if (peak[0] > 0 && peak[1] > 0)
        std::printf("peak RSS of bvx import, 512 x 400 traces: %ld MiB at 128 inlines, %ld MiB "
                    "at 512 inlines: ratio %.2f (aim: at most 1.25)\n",
                    peak[0] / 1024, peak[1] / 1024, static_cast<double>(peak[1]) / peak[0]);
}

} // namespace

int main(int argc, char** argv) {
    // First, while this process is small: a child's peak resident set counts the parent's
    // pages up to its exec.
    reportPeakMemory();
    return bvxbench::runBenchmarks(argc, argv, [](const bvxbench::RatioReporter& reporter) {
        const double r = reporter.ratio("BM_BvxImportInt16", "BM_SegyioPlainRead");
        if (r > 0.0)
            std::printf("import / segyio plain read (in-process): %.2f (aim: at most 1.2)\n", r);
        reportWholeCommand(reporter);
    });
}
