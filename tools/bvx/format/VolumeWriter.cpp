#include "format/VolumeWriter.h"

#include "format/BrickLayout.h"
#include "format/BvxSignature.h"
#include "format/DenseVolume.h"
#include "format/HistogramBuilder.h"
#include "format/LevelBuilder.h"
#include "format/SampleCodec.h"
#include "util/AtomicOutput.h"
#include "util/BvxError.h"
#include "util/Parallel.h"
#include "util/ProgressBar.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Frees a buffer on a thread of its own, joined when the writer is done with it.
class BackgroundRelease {
public:
    explicit BackgroundRelease(std::unique_ptr<float[]> buffer)
        : m_thread([b = std::move(buffer)]() mutable { b.reset(); }) {}
    ~BackgroundRelease() { m_thread.join(); }
    BackgroundRelease(const BackgroundRelease&) = delete;
    BackgroundRelease& operator=(const BackgroundRelease&) = delete;

private:
    std::thread m_thread;
};

} // namespace

VolumeWriter::VolumeWriter(ProgressBar& progress) : m_progress(progress) {}

void VolumeWriter::chooseRange(const DenseVolume& volume, const Options& options, float* lo,
                               float* hi) {
    if (options.hasRange) {
        if (!(options.lo < options.hi))
            throw BvxError("the value range must have its minimum below its maximum");
        *lo = options.lo;
        *hi = options.hi;
        return;
    }
    float mn = options.dataLo;
    float mx = options.dataHi;
    if (!options.hasDataRange) {
        const int* d = volume.dims();
        std::vector<float> lows(static_cast<std::size_t>(Parallel::workers()), INFINITY);
        std::vector<float> highs(lows.size(), -INFINITY);
        auto scanRows = [&](std::size_t x0, std::size_t x1, int w) {
            float l = INFINITY, h = -INFINITY;
            for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x)
                for (int y = 0; y < d[1]; ++y) {
                    if (!volume.isLive(x, y))
                        continue;
                    const float* t = volume.trace(x, y);
                    for (int z = 0; z < d[2]; ++z) {
                        if (std::isfinite(t[z])) {
                            l = std::min(l, t[z]);
                            h = std::max(h, t[z]);
                        }
                    }
                }
            lows[static_cast<std::size_t>(w)] = l;
            highs[static_cast<std::size_t>(w)] = h;
        };
        Parallel::forRange(static_cast<std::size_t>(d[0]), scanRows);
        mn = *std::min_element(lows.begin(), lows.end());
        mx = *std::max_element(highs.begin(), highs.end());
        if (mn > mx)
            mn = mx = 0.0f; // no live sample at all
    }
    // Integer codes need a non-empty range; a float file may keep a single value.
    if (options.sampleFormat != SAMPLE_FLOAT32 && !(mx > mn)) {
        mn -= 1.0f;
        mx += 1.0f;
    }
    *lo = mn;
    *hi = mx;
}

VolumeWriter::Summary VolumeWriter::write(const std::string& path, const SurveyGeometry& geometry,
                                          DenseVolume& volume, const Options& options) {
    for (int a = 0; a < 3; ++a) {
        if (geometry.size[a] != volume.dims()[a])
            throw BvxError("survey geometry and samples disagree in size");
    }
    if (!SampleCodec::isWritable(options.sampleFormat))
        throw BvxError("bvx writes int8, int16 or float files only");
    float lo = 0.0f;
    float hi = 0.0f;
    chooseRange(volume, options, &lo, &hi);
    switch (options.sampleFormat) {
    case SAMPLE_INT8:
        return writeAs<std::int8_t>(path, geometry, volume, options, lo, hi);
    case SAMPLE_INT16:
        return writeAs<std::int16_t>(path, geometry, volume, options, lo, hi);
    default:
        return writeAs<float>(path, geometry, volume, options, lo, hi);
    }
}

template <class T>
VolumeWriter::Summary VolumeWriter::writeAs(const std::string& path, const SurveyGeometry& geometry,
                                            DenseVolume& volume, const Options& options, float lo,
                                            float hi) {
    const SampleCodec codec(options.sampleFormat, lo, hi);
    const T fill = static_cast<T>(codec.fillCode());
    int dims[3] = {volume.dims()[0], volume.dims()[1], volume.dims()[2]};
    Summary summary;
    summary.lo = lo;
    summary.hi = hi;

    // Level 0 in storage codes; dead traces hold the fill code, so dead columns and the
    // padding of edge bricks can become constant bricks. Every element is written below.
    std::unique_ptr<T[]> level(new T[static_cast<std::size_t>(dims[0]) * dims[1] * dims[2]]);
    std::vector<std::uint8_t> mask(volume.mask(), volume.mask() + volume.traceCount());
    std::vector<HistogramBuilder> histograms(static_cast<std::size_t>(Parallel::workers()),
                                             HistogramBuilder(lo, hi));
    std::vector<std::uint64_t> live(histograms.size(), 0);
    auto encodeRows = [&](std::size_t x0, std::size_t x1, int w) {
        HistogramBuilder& histogram = histograms[static_cast<std::size_t>(w)];
        for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) {
            for (int y = 0; y < dims[1]; ++y) {
                T* out = level.get() + BrickLayout::denseIndex(dims, x, y, 0);
                if (!volume.isLive(x, y)) {
                    std::fill(out, out + dims[2], fill);
                    continue;
                }
                ++live[static_cast<std::size_t>(w)];
                const float* in = volume.trace(x, y);
                for (int z = 0; z < dims[2]; ++z) {
                    float v = in[z];
                    if (options.hasRange)
                        v = std::min(std::max(v, lo), hi);
                    if constexpr (std::is_floating_point_v<T>)
                        out[z] = v;
                    else
                        out[z] = static_cast<T>(codec.encode(v));
                }
                histogram.add(out, dims[2]);
            }
        }
    };
    Parallel::forRange(static_cast<std::size_t>(dims[0]), encodeRows);
    for (std::size_t w = 1; w < histograms.size(); ++w)
        histograms[0].merge(histograms[w]);
    for (std::uint64_t n : live)
        summary.liveTraces += n;
    // Returning half a gigabyte to the system takes a while; it overlaps the writing.
    BackgroundRelease release(volume.takeSamples());

    const vvBrickedSeismicInfo info = geometry.toInfo(options.sampleFormat, lo, hi);
    AtomicOutput output(path);
    vvBrickStore store;
    if (!store.create(output.temporary().c_str(), &info))
        throw BvxError("cannot create " + path);
    const int levels = store.levelGeometry().levelCount();
    summary.levels = levels;
    summary.bricks = static_cast<std::uint64_t>(store.brickCount());
    m_progress.start("writing", summary.bricks);

    // Bricks are packed by all threads a batch at a time and written in order.
    const std::size_t batch = static_cast<std::size_t>(Parallel::workers()) * 2;
    std::vector<std::vector<T>> bricks(batch, std::vector<T>(BrickLayout::BRICK_SAMPLES));
    std::vector<char> uniform(batch);
    std::vector<std::uint8_t> tile(BrickLayout::TILE_BYTES);
    const std::string writeFailed = "cannot write " + path + " (is the disk full?)";
    for (int k = 0; k < levels; ++k) {
        const int nb[3] = {store.levelBricks(k, 0), store.levelBricks(k, 1),
                           store.levelBricks(k, 2)};
        for (int bx = 0; bx < nb[0]; ++bx) {
            for (int by = 0; by < nb[1]; ++by) {
                BrickLayout::packMask(mask.data(), dims, bx, by, tile.data());
                if (!store.writeTraceMaskTile(bx, by, k, tile.data()))
                    throw BvxError(writeFailed);
            }
        }
        const std::size_t count = static_cast<std::size_t>(nb[0]) * nb[1] * nb[2];
        for (std::size_t first = 0; first < count; first += batch) {
            const std::size_t n = std::min(batch, count - first);
            auto brickOf = [&](std::size_t i, int b[3]) {
                b[2] = static_cast<int>(i % static_cast<std::size_t>(nb[2]));
                b[1] = static_cast<int>(i / nb[2] % static_cast<std::size_t>(nb[1]));
                b[0] = static_cast<int>(i / nb[2] / nb[1]);
            };
            Parallel::forRange(n, [&](std::size_t i0, std::size_t i1, int) {
                for (std::size_t i = i0; i < i1; ++i) {
                    int b[3];
                    brickOf(first + i, b);
                    BrickLayout::pack(level.get(), dims, b[0], b[1], b[2], fill, bricks[i].data());
                    uniform[i] = BrickLayout::isUniform(bricks[i].data(), fill);
                }
            });
            for (std::size_t i = 0; i < n; ++i) {
                int b[3];
                brickOf(first + i, b);
                if (uniform[i]) {
                    store.markBrickConstant(b[0], b[1], b[2], k);
                    ++summary.constantBricks;
                } else if (!store.writeBrick(b[0], b[1], b[2], k, bricks[i].data())) {
                    throw BvxError(writeFailed);
                }
            }
            m_progress.advance(n);
        }
        if (k + 1 < levels) {
            int next[3];
            LevelBuilder::nextDims(dims, next);
            std::unique_ptr<T[]> coarser(
                new T[static_cast<std::size_t>(next[0]) * next[1] * next[2]]);
            std::vector<std::uint8_t> coarserMask(static_cast<std::size_t>(next[0]) * next[1]);
            Parallel::forRange(
                static_cast<std::size_t>(next[0]), [&](std::size_t x0, std::size_t x1, int) {
                    LevelBuilder::reduceRows(level.get(), mask.data(), dims, fill, coarser.get(),
                                             coarserMask.data(), static_cast<int>(x0),
                                             static_cast<int>(x1));
                });
            level.swap(coarser);
            mask.swap(coarserMask);
            std::copy(next, next + 3, dims);
        }
    }
    m_progress.finish();

    const std::array<std::uint32_t, HistogramBuilder::BIN_COUNT> counts = histograms[0].bins();
    unsigned int bins[HistogramBuilder::BIN_COUNT];
    std::copy(counts.begin(), counts.end(), bins);
    if (!store.setHistogram(hi, lo, bins) || !store.writeDirectories() || store.writeHeader() == 0)
        throw BvxError(writeFailed);
    store.close();
    BvxSignature::stamp(output.temporary(), options.microsecondsPerStep);
    output.commit();
    return summary;
}
