// The seismic reader's read engine on a volume it writes itself (signed 8-bit,
// 1024 x 1024 x 256 samples, 256 MiB) in a temporary folder that is removed at exit.
//
// BM_StreamBaseline / BM_StreamBoxes: the whole volume as 64 x 64 x 64 boxes in the
//   file's own type, trace order on, against a baseline that makes the same positioned
//   reads of the brick payloads into one buffer without scattering them. Both run in this
//   process on a warm page cache; BM_StreamBoxes reports vs_baseline, the ratio of its best
//   pass rate to the baseline's best pass rate. BM_StreamBaselineAndCopy adds one plain
//   memcpy of each payload to the baseline: the floor of any delivery into a caller's
//   buffer, for comparison.
// BM_Plain{Int16,Float} and BM_Converting{Int16AsInt8,Int16AsFloat,FloatAsInt8,
//   FloatAsInt16}: the same streaming of 64 x 64 x 64 boxes over an int16 and a float
//   volume (512 x 512 x 256 samples each), in the file's own type and converted to another;
//   each converting case reports vs_plain, the plain read's best pass time over its own.
// BM_Slice/{inline,crossline,time}: one slice through the whole volume, one sample thick
//   along axis 0, 1 or 2, through the file's view (only the traces needed are touched):
//   time per slice, and the bytes that positional reads would take per slice against the
//   bytes the slice holds.
// BM_PeakMemory: the peak resident size while streaming the volume and while streaming
//   one four times larger (written on first use); the engine holds one brick buffer and one
//   mask buffer per call, so both peaks should be the same.

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t BRICK_BYTES = 262144; // signed 8-bit bricks

// Records every positioned read, so that the baseline can repeat exactly the brick reads
// of the engine and the slices can count their bytes.
class CountingFile : public vvFile {
public:
    bool readAt(std::uint64_t position, std::uint32_t size, void* buffer) override {
        if (recording)
            reads.push_back({position, size});
        bytes += size;
        return vvFile::readAt(position, size, buffer);
    }
    struct Read {
        std::uint64_t position;
        std::uint32_t size;
    };
    bool recording = false;
    std::vector<Read> reads;
    std::uint64_t bytes = 0;
};

struct Volume {
    std::string name;
    int size[3];
    int format;
};

int bytesPerSample(int format) {
    return vvBrickStore::sampleFormatSize(format);
}

// The temporary folder and the volumes in it; removed when the program ends.
class Workspace {
public:
    ~Workspace() {
        if (!m_dir.empty()) {
            std::error_code ec;
            fs::remove_all(m_dir, ec);
        }
    }
    const Volume* volume(int size0, int size1, int size2, int format = SAMPLE_INT8) {
        for (const auto& v : m_volumes)
            if (v->size[0] == size0 && v->size[1] == size1 && v->size[2] == size2 &&
                v->format == format)
                return v.get();
        if (m_dir.empty()) {
            m_dir = fs::temp_directory_path() /
                    ("oivvn-bench-read-" + std::to_string(static_cast<unsigned long long>(
                                               Clock::now().time_since_epoch().count())));
            fs::create_directories(m_dir);
        }
        auto v = std::make_unique<Volume>();
        v->name = (m_dir / ("v" + std::to_string(m_volumes.size()) + ".bvx")).string();
        v->size[0] = size0;
        v->size[1] = size1;
        v->size[2] = size2;
        v->format = format;
        if (!write(*v))
            return nullptr;
        m_volumes.push_back(std::move(v));
        return m_volumes.back().get();
    }

private:
    // Every brick present with its own contents, every mask live. Float samples lie in the
    // value range -1 ... 1 and a little beyond it.
    static bool write(const Volume& v) {
        vvBrickedSeismicInfo info;
        info.m_sampleFormat = v.format;
        for (int a = 0; a < 3; ++a) {
            info.m_size[a] = v.size[a];
            info.m_increment[a] = 1;
        }
        vvBrickStore store(nullptr);
        if (!store.create(v.name.c_str(), &info))
            return false;
        const std::size_t sampleBytes = static_cast<std::size_t>(bytesPerSample(v.format));
        std::vector<unsigned char> brick(BRICK_BYTES * sampleBytes);
        std::vector<unsigned char> mask(4096, 1);
        const int nb[3] = {v.size[0] / 64, v.size[1] / 64, v.size[2] / 64};
        bool ok = true;
        for (int bx = 0; bx < nb[0]; ++bx)
            for (int by = 0; by < nb[1]; ++by) {
                ok = ok && store.writeTraceMaskTile(bx, by, 0, mask.data());
                for (int bz = 0; bz < nb[2]; ++bz) {
                    for (std::uint32_t i = 0; i < BRICK_BYTES; ++i) {
                        const std::uint32_t code = i * 7 + bx * 3 + by * 5 + bz;
                        unsigned char* at = brick.data() + i * sampleBytes;
                        if (v.format == SAMPLE_FLOAT32) {
                            const float f = static_cast<float>(code % 2203) / 1000.0f - 1.1f;
                            std::memcpy(at, &f, 4);
                        } else if (sampleBytes == 2) {
                            const auto s16 = static_cast<std::uint16_t>(code * 40503u);
                            std::memcpy(at, &s16, 2);
                        } else {
                            *at = static_cast<unsigned char>(code);
                        }
                    }
                    ok = ok && store.writeBrick(bx, by, bz, 0, brick.data());
                }
            }
        unsigned int bins[256] = {};
        ok = ok && store.setHistogram(1.0f, -1.0f, bins);
        store.close();
        return ok;
    }

    fs::path m_dir;
    std::vector<std::unique_ptr<Volume>> m_volumes;
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

const Volume* mainVolume() {
    return workspace().volume(1024, 1024, 256);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Streams a volume as 64^3 boxes into one destination, as elements of `format`; false if
// any box failed.
bool streamBoxes(vvBrickedSeismicReader& reader, const Volume& v, void* dest,
                 int format = SAMPLE_INT8) {
    bool ok = true;
    const int size[3] = {64, 64, 64};
    for (int x = 0; x < v.size[0]; x += 64)
        for (int y = 0; y < v.size[1]; y += 64)
            for (int z = 0; z < v.size[2]; z += 64) {
                const int origin[3] = {x, y, z};
                switch (format) {
                case SAMPLE_INT8:
                    ok = reader.readSubVolumeInt8(origin, size, dest) && ok;
                    break;
                case SAMPLE_INT16:
                    ok = reader.readSubVolumeInt16(origin, size, dest) && ok;
                    break;
                default:
                    ok = reader.readSubVolumeFloat(origin, size, dest) && ok;
                    break;
                }
                benchmark::DoNotOptimize(dest);
            }
    return ok;
}

// The brick reads of one streaming pass, in the engine's order.
const std::vector<CountingFile::Read>& brickReads(const Volume& v) {
    static std::vector<CountingFile::Read> reads;
    if (reads.empty()) {
        CountingFile file;
        vvBrickedSeismicReader reader(&file);
        vvBrickedSeismicInfo info;
        std::vector<std::int8_t> dest(BRICK_BYTES);
        if (reader.open(v.name.c_str(), &info, true)) {
            file.recording = true;
            streamBoxes(reader, v, dest.data());
        }
        for (const auto& r : file.reads)
            if (r.size == BRICK_BYTES)
                reads.push_back(r);
    }
    return reads;
}

double g_baselineBestRate = 0.0; // bytes per second of the baseline's best pass

// The baseline's reads; with `copyOut` each payload is also copied whole into a second
// buffer, the least that any delivery into a caller's buffer costs.
void streamBaseline(benchmark::State& state, bool copyOut) {
    const Volume* v = mainVolume();
    if (!v) {
        state.SkipWithError("cannot write the volume");
        return;
    }
    const auto& reads = brickReads(*v);
    vvFile file;
    if (reads.empty() || !file.open(v->name.c_str(), true, true)) {
        state.SkipWithError("cannot read the volume");
        return;
    }
    // The copy's destination sits at another offset within its page than the source: at
    // the same offset memcpy runs several times slower on some machines.
    constexpr std::size_t OUT_OFFSET = 2112;
    std::vector<unsigned char> buffer(BRICK_BYTES), outBuffer(BRICK_BYTES + OUT_OFFSET);
    unsigned char* out = outBuffer.data() + OUT_OFFSET;
    auto pass = [&] {
        bool ok = true;
        for (const auto& r : reads) {
            ok = file.readAt(r.position, r.size, buffer.data()) && ok;
            if (copyOut)
                std::memcpy(out, buffer.data(), r.size);
            benchmark::DoNotOptimize(out);
        }
        benchmark::DoNotOptimize(buffer.data());
        return ok;
    };
    pass(); // warm the page cache
    const double bytes = static_cast<double>(reads.size()) * BRICK_BYTES;
    double best = 1e30;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!pass())
            state.SkipWithError("a read failed");
        best = std::min(best, secondsSince(start));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["best_GiB_per_s"] = bytes / best / (1 << 30);
    if (!copyOut)
        g_baselineBestRate = std::max(g_baselineBestRate, bytes / best);
    else if (g_baselineBestRate > 0.0)
        state.counters["vs_baseline"] = bytes / best / g_baselineBestRate;
}

void BM_StreamBaseline(benchmark::State& state) {
    streamBaseline(state, false);
}
void BM_StreamBaselineAndCopy(benchmark::State& state) {
    streamBaseline(state, true);
}

void BM_StreamBoxes(benchmark::State& state) {
    const Volume* v = mainVolume();
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    if (!v || !reader.open(v->name.c_str(), &info, true)) {
        state.SkipWithError("cannot open the volume");
        return;
    }
    std::vector<std::int8_t> dest(BRICK_BYTES);
    streamBoxes(reader, *v, dest.data()); // warm the page cache
    const double bytes = static_cast<double>(v->size[0]) * v->size[1] * v->size[2];
    double best = 1e30;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!streamBoxes(reader, *v, dest.data()))
            state.SkipWithError("a box failed");
        best = std::min(best, secondsSince(start));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["best_GiB_per_s"] = bytes / best / (1 << 30);
    if (g_baselineBestRate > 0.0)
        state.counters["vs_baseline"] = bytes / best / g_baselineBestRate;
}

// Best pass times of the plain reads of the converting cases' volumes, by file format.
std::map<int, double> g_plainBest;

// Streams the volume of `fileFormat` as `outFormat`; a plain read when the two are equal.
void streamConverting(benchmark::State& state, int fileFormat, int outFormat) {
    const Volume* v = workspace().volume(512, 512, 256, fileFormat);
    vvBrickedSeismicReader reader(nullptr);
    vvBrickedSeismicInfo info;
    if (!v || !reader.open(v->name.c_str(), &info, true)) {
        state.SkipWithError("cannot open the volume");
        return;
    }
    std::vector<unsigned char> dest(BRICK_BYTES * 4);
    streamBoxes(reader, *v, dest.data(), outFormat); // warm the page cache
    double best = 1e30;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!streamBoxes(reader, *v, dest.data(), outFormat))
            state.SkipWithError("a box failed");
        best = std::min(best, secondsSince(start));
    }
    const double samples = static_cast<double>(v->size[0]) * v->size[1] * v->size[2];
    state.counters["best_Msamples_per_s"] = samples / best / 1e6;
    if (fileFormat == outFormat)
        g_plainBest[fileFormat] = best;
    else if (g_plainBest.count(fileFormat))
        state.counters["vs_plain"] = g_plainBest[fileFormat] / best;
}

void BM_PlainInt16(benchmark::State& state) {
    streamConverting(state, SAMPLE_INT16, SAMPLE_INT16);
}
void BM_ConvertingInt16AsInt8(benchmark::State& state) {
    streamConverting(state, SAMPLE_INT16, SAMPLE_INT8);
}
void BM_ConvertingInt16AsFloat(benchmark::State& state) {
    streamConverting(state, SAMPLE_INT16, SAMPLE_FLOAT32);
}
void BM_PlainFloat(benchmark::State& state) {
    streamConverting(state, SAMPLE_FLOAT32, SAMPLE_FLOAT32);
}
void BM_ConvertingFloatAsInt8(benchmark::State& state) {
    streamConverting(state, SAMPLE_FLOAT32, SAMPLE_INT8);
}
void BM_ConvertingFloatAsInt16(benchmark::State& state) {
    streamConverting(state, SAMPLE_FLOAT32, SAMPLE_INT16);
}

// One slice of the whole volume, thin along `axis`, moving through the volume between
// iterations, read through the store's own file (its view). The bytes that the positional
// reads of a file object of the caller's take for one such slice are counted once, against
// the bytes the slice holds.
void BM_Slice(benchmark::State& state, int axis) {
    const Volume* v = mainVolume();
    vvBrickedSeismicReader reader(nullptr);
    CountingFile file;
    vvBrickedSeismicReader positional(&file);
    vvBrickedSeismicInfo info;
    if (!v || !reader.open(v->name.c_str(), &info, true) ||
        !positional.open(v->name.c_str(), &info, true)) {
        state.SkipWithError("cannot open the volume");
        return;
    }
    int size[3] = {v->size[0], v->size[1], v->size[2]};
    size[axis] = 1;
    const std::size_t samples = static_cast<std::size_t>(size[0]) * size[1] * size[2];
    std::vector<std::int8_t> dest(samples);
    int position = 0;
    auto slice = [&](vvBrickedSeismicReader& r) {
        int origin[3] = {0, 0, 0};
        origin[axis] = position;
        position = (position + 37) % v->size[axis];
        return r.readSubVolumeInt8(origin, size, dest.data());
    };
    file.bytes = 0;
    slice(positional);
    const double positionalBytes = static_cast<double>(file.bytes);
    slice(reader); // warm
    for (auto _ : state) {
        if (!slice(reader))
            state.SkipWithError("the slice failed");
        benchmark::DoNotOptimize(dest.data());
    }
    state.counters["bytes_needed"] = static_cast<double>(samples);
    state.counters["positional_read_per_needed"] = positionalBytes / static_cast<double>(samples);
    state.SetBytesProcessed(static_cast<std::int64_t>(samples) * state.iterations());
}

// Peak resident size in KiB since the last reset, and a reset where the system has one.
long peakResidentKiB() {
#if defined(__linux__)
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#else
    return 0;
#endif
}

bool resetPeakResident() {
#if defined(__linux__)
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
#else
    return false;
#endif
}

void BM_PeakMemory(benchmark::State& state) {
    const Volume* small = mainVolume();
    const Volume* large = workspace().volume(2048, 1024, 512); // four times the samples
    if (!small || !large) {
        state.SkipWithError("cannot write the volumes");
        return;
    }
    std::vector<std::int8_t> dest(BRICK_BYTES);
    long peak[2] = {0, 0};
    bool reset = true;
    for (auto _ : state) {
        const Volume* volumes[2] = {small, large};
        for (int i = 0; i < 2; ++i) {
            vvBrickedSeismicReader reader(nullptr);
            vvBrickedSeismicInfo info;
            if (!reader.open(volumes[i]->name.c_str(), &info, true)) {
                state.SkipWithError("cannot open a volume");
                return;
            }
            reset = resetPeakResident() && reset;
            streamBoxes(reader, *volumes[i], dest.data());
            peak[i] = peakResidentKiB();
        }
    }
    state.counters["peak_KiB_256MiB_volume"] = static_cast<double>(peak[0]);
    state.counters["peak_KiB_1GiB_volume"] = static_cast<double>(peak[1]);
    state.counters["peak_growth_KiB"] = static_cast<double>(peak[1] - peak[0]);
    if (!reset)
        state.SetLabel("peak not resettable: whole-process peaks");
}

BENCHMARK(BM_StreamBaseline)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StreamBaselineAndCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StreamBoxes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainInt16)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConvertingInt16AsInt8)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConvertingInt16AsFloat)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainFloat)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConvertingFloatAsInt8)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConvertingFloatAsInt16)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Slice, inline, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Slice, crossline, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Slice, time, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
