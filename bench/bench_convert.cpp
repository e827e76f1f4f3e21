// Throughput of the sample conversion kernels on one brick buffer (262144 samples), against
// memcpy of the same number of output bytes in the same process. Each kernel reports its
// output bytes per second and the counter vs_memcpy, its rate over memcpy's rate. Every
// kernel runs once per instruction set of the arithmetic loops that the machine has
// (/baseline, /avx2).
//
// BM_Convert: the in-place functions. They work in place, so the stored samples are
// restored before every iteration and only the conversion itself is timed.
// BM_Prepared: the prepared out-of-place form that the read engine uses (with the integer
// shortcut of 16 -> 8 bits where the range allows it), from one buffer into another.

#include "OivVolumeNodes/vv/vvSampleConvert.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int BRICK_SAMPLES = 262144;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Buffers for memcpy, the destination `offset` bytes into its allocation: on some machines
// memcpy is much slower when source and destination sit at the same offset within a page,
// so the baseline is taken as the best of a few placements.
struct CopyBuffers {
    CopyBuffers(std::size_t bytes, std::size_t offset)
        : from(bytes, 0x5a), to(bytes + offset), dst(to.data() + offset), size(bytes) {}
    void copy() {
        std::memcpy(dst, from.data(), size);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    std::vector<unsigned char> from;
    std::vector<unsigned char> to;
    unsigned char* dst;
    std::size_t size;
};

constexpr std::size_t COPY_OFFSETS[] = {0, 64, 2112};

// memcpy's best rate over `bytes`, measured once per size for the ratios.
double memcpyBytesPerSecond(std::size_t bytes) {
    static std::map<std::size_t, double> cache;
    auto found = cache.find(bytes);
    if (found != cache.end())
        return found->second;
    double best = 0.0;
    for (std::size_t offset : COPY_OFFSETS) {
        CopyBuffers buffers(bytes, offset);
        for (int i = 0; i < 16; ++i) // warm the caches and pages
            buffers.copy();
        double total = 0.0;
        long long runs = 0;
        while (total < 0.1) {
            const Clock::time_point start = Clock::now();
            buffers.copy();
            total += secondsSince(start);
            ++runs;
        }
        best = std::max(best, static_cast<double>(bytes) * static_cast<double>(runs) / total);
    }
    cache.emplace(bytes, best);
    return best;
}

void BM_Memcpy(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    CopyBuffers buffers(bytes, static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        buffers.copy();
        state.SetIterationTime(secondsSince(start));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

struct Kernel {
    const char* name;
    SampleConvertFn fn;
    int fileFormat; // vvSampleFormat
    int inSize;
    int outSize;
    double lo;
    double hi;
};

// Stored samples of one brick: random codes, or floats spread a little beyond [lo, hi] so
// that both saturation bounds occur.
std::vector<unsigned char> storedBrick(const Kernel& kernel) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(BRICK_SAMPLES) * kernel.inSize);
    std::mt19937 random(12345);
    if (kernel.fileFormat == SAMPLE_FLOAT32) {
        const double margin = (kernel.hi - kernel.lo) * 0.05;
        std::uniform_real_distribution<float> value(static_cast<float>(kernel.lo - margin),
                                                    static_cast<float>(kernel.hi + margin));
        for (int i = 0; i < BRICK_SAMPLES; ++i) {
            const float f = value(random);
            std::memcpy(&bytes[static_cast<std::size_t>(i) * 4], &f, 4);
        }
    } else {
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random());
    }
    return bytes;
}

void runPrepared(benchmark::State& state, const Kernel& kernel, int outFormat) {
    const std::vector<unsigned char> stored = storedBrick(kernel);
    std::vector<unsigned char> out(static_cast<std::size_t>(BRICK_SAMPLES) * kernel.outSize + 64);
    vvSampleConversion conversion;
    if (!conversion.prepare(kernel.fileFormat, outFormat, kernel.lo, kernel.hi)) {
        state.SkipWithError("no such conversion");
        return;
    }
    const std::size_t outBytes = static_cast<std::size_t>(BRICK_SAMPLES) * kernel.outSize;
    double total = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        conversion.convert(stored.data(), out.data() + 64, BRICK_SAMPLES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(outBytes));
    if (total > 0.0) {
        const double rate =
            static_cast<double>(outBytes) * static_cast<double>(state.iterations()) / total;
        state.counters["vs_memcpy"] = rate / memcpyBytesPerSecond(outBytes);
    }
    if (conversion.usesShortcut())
        state.SetLabel("shortcut");
}

void runKernel(benchmark::State& state, const Kernel& kernel) {
    const std::vector<unsigned char> stored = storedBrick(kernel);
    // The brick buffer of the read engine: room for the widest element.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(BRICK_SAMPLES) * 4);
    const std::size_t outBytes = static_cast<std::size_t>(BRICK_SAMPLES) * kernel.outSize;
    double total = 0.0;
    for (auto _ : state) {
        std::memcpy(buffer.data(), stored.data(), stored.size());
        const Clock::time_point start = Clock::now();
        kernel.fn(buffer.data(), BRICK_SAMPLES, kernel.lo, kernel.hi);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(outBytes));
    if (total > 0.0) {
        const double rate =
            static_cast<double>(outBytes) * static_cast<double>(state.iterations()) / total;
        state.counters["vs_memcpy"] = rate / memcpyBytesPerSecond(outBytes);
    }
}

const Kernel KERNELS[] = {
    {"FlipSign8", vvConvertFlipSign8, SAMPLE_INT8, 1, 1, -1.0, 1.0},
    {"FlipSign16", vvConvertFlipSign16, SAMPLE_INT16, 2, 2, -1.0, 1.0},
    {"Int8ToInt16/codes", vvConvertInt8ToInt16, SAMPLE_INT8, 1, 2, -128.0, 127.0},
    {"Int8ToInt16/values", vvConvertInt8ToInt16, SAMPLE_INT8, 1, 2, -1000.0, 1000.0},
    {"UInt8ToInt16/values", vvConvertUInt8ToInt16, SAMPLE_UINT8, 1, 2, -1000.0, 1000.0},
    {"Int8ToUInt16/values", vvConvertInt8ToUInt16, SAMPLE_INT8, 1, 2, 0.0, 1000.0},
    {"UInt8ToUInt16/codes", vvConvertUInt8ToUInt16, SAMPLE_UINT8, 1, 2, 0.0, 255.0},
    {"UInt8ToUInt16/values", vvConvertUInt8ToUInt16, SAMPLE_UINT8, 1, 2, 0.0, 1000.0},
    {"Int8ToFloat", vvConvertInt8ToFloat, SAMPLE_INT8, 1, 4, -1.0, 1.0},
    {"UInt8ToFloat", vvConvertUInt8ToFloat, SAMPLE_UINT8, 1, 4, -1.0, 1.0},
    {"Int16ToFloat", vvConvertInt16ToFloat, SAMPLE_INT16, 2, 4, -1.0, 1.0},
    {"UInt16ToFloat", vvConvertUInt16ToFloat, SAMPLE_UINT16, 2, 4, -1.0, 1.0},
    {"Int16ToInt8", vvConvertInt16ToInt8, SAMPLE_INT16, 2, 1, -1.0, 1.0},
    {"Int16ToUInt8", vvConvertInt16ToUInt8, SAMPLE_INT16, 2, 1, -1.0, 1.0},
    {"FloatToInt8", vvConvertFloatToInt8, SAMPLE_FLOAT32, 4, 1, -1.0, 1.0},
    {"FloatToUInt8", vvConvertFloatToUInt8, SAMPLE_FLOAT32, 4, 1, -1.0, 1.0},
    {"FloatToInt16", vvConvertFloatToInt16, SAMPLE_FLOAT32, 4, 2, -1.0, 1.0},
    {"FloatToUInt16", vvConvertFloatToUInt16, SAMPLE_FLOAT32, 4, 2, -1.0, 1.0},
};

} // namespace

int main(int argc, char** argv) {
    for (int outSize : {1, 2, 4})
        for (std::size_t offset : COPY_OFFSETS)
            benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy)
                ->Args({static_cast<std::int64_t>(BRICK_SAMPLES) * outSize,
                        static_cast<std::int64_t>(offset)})
                ->ArgNames({"bytes", "offset"})
                ->UseManualTime();
    struct Prepared {
        const char* name;
        SampleConvertFn fn; // the in-place kernel whose stored samples and range it takes
        int outFormat;
    };
    const Prepared prepared[] = {
        {"Int16ToInt8", vvConvertInt16ToInt8, SAMPLE_INT8},
        {"Int16ToFloat", vvConvertInt16ToFloat, SAMPLE_FLOAT32},
        {"FloatToInt8", vvConvertFloatToInt8, SAMPLE_INT8},
        {"FloatToInt16", vvConvertFloatToInt16, SAMPLE_INT16},
        {"Int8ToFloat", vvConvertInt8ToFloat, SAMPLE_FLOAT32},
    };
    for (int isa : {VV_KERNELS_BASELINE, VV_KERNELS_AVX2}) {
        if (!vvSampleKernelIsaAvailable(isa))
            continue;
        const std::string suffix = isa == VV_KERNELS_AVX2 ? "/avx2" : "/baseline";
        for (const Kernel& kernel : KERNELS) {
            const std::string name = std::string("BM_Convert/") + kernel.name + suffix;
            benchmark::RegisterBenchmark(name.c_str(), [&kernel, isa](benchmark::State& state) {
                vvSetSampleKernelIsa(isa);
                runKernel(state, kernel);
            })->UseManualTime();
        }
        for (const Prepared& p : prepared) {
            const Kernel& kernel = *std::find_if(std::begin(KERNELS), std::end(KERNELS),
                                                 [&p](const Kernel& k) { return k.fn == p.fn; });
            const int outFormat = p.outFormat;
            const std::string name = std::string("BM_Prepared/") + p.name + suffix;
            benchmark::RegisterBenchmark(name.c_str(), [&kernel, isa,
                                                        outFormat](benchmark::State& state) {
                vvSetSampleKernelIsa(isa);
                runPrepared(state, kernel, outFormat);
            })->UseManualTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
