/*
 * Turns a survey of float samples into a bricked file with coarser levels. write() checks the
 * request, settles the value range and picks the storage type; writeAs() then encodes level 0 in
 * memory, drops the float samples, and writes masks and bricks level by level, deriving each
 * coarser level from the one just written. The histogram, directories and header follow the
 * bricks, and the finished temporary file is stamped and committed. A refused write throws
 * BvxError before the commit is reached.
 */
#include "VolumeWriter.h"

#include "AtomicOutput.h"
#include "BrickLayout.h"
#include "BvxError.h"
#include "BvxSignature.h"
#include "DenseVolume.h"
#include "HistogramBuilder.h"
#include "LevelBuilder.h"
#include "ProgressBar.h"
#include "SampleCodec.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

VolumeWriter::VolumeWriter(ProgressBar& progress) : m_progress(progress) {}

// A range from the options wins; otherwise the finite samples of live traces are scanned, so dead
// traces and NaN or infinite values do not stretch the codes. With no such sample the range starts
// as 0 to 0.
void VolumeWriter::chooseRange(const DenseVolume& volume, const Options& options, float* lo,
                               float* hi) {
    if (options.hasRange) {
        // Written as a negated comparison so that a NaN limit is refused as well as an empty or
        // reversed range.
        if (!(options.lo < options.hi))
            throw BvxError("the value range must have its minimum below its maximum");
        *lo = options.lo;
        *hi = options.hi;
        return;
    }
    const int* d = volume.dims();
    bool any = false;
    float mn = 0.0f;
    float mx = 0.0f;
    for (int x = 0; x < d[0]; ++x) {
        for (int y = 0; y < d[1]; ++y) {
            if (!volume.isLive(x, y))
                continue;
            const float* t = volume.trace(x, y);
            for (int z = 0; z < d[2]; ++z) {
                if (!std::isfinite(t[z]))
                    continue;
                // The first finite sample sets both ends; starting from 0 would pull 0 into a
                // range of, say, 5 to 9.
                if (!any) {
                    mn = mx = t[z];
                    any = true;
                }
                mn = std::min(mn, t[z]);
                mx = std::max(mx, t[z]);
            }
        }
    }
    // Integer codes need a non-empty range; a float file may keep a single value.
    if (options.sampleFormat != SAMPLE_FLOAT32 && !(mx > mn)) {
        // A survey holding only the value 5 becomes 4 to 6, and one without usable samples -1 to
        // 1.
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
VolumeWriter::Summary VolumeWriter::writeAs(const std::string& path,
                                            const SurveyGeometry& geometry, DenseVolume& volume,
                                            const Options& options, float lo, float hi) {
    const SampleCodec codec(options.sampleFormat, lo, hi);
    const T fill = static_cast<T>(codec.fillCode());
    // A working copy: dims, level and mask describe one level together and are replaced together
    // when the loop moves to a coarser one.
    int dims[3] = {volume.dims()[0], volume.dims()[1], volume.dims()[2]};
    Summary summary;
    summary.lo = lo;
    summary.hi = hi;

    // Level 0 in storage codes; dead traces hold the fill code, so dead columns and the
    // padding of edge bricks can become constant bricks.
    std::vector<T> level(static_cast<std::size_t>(dims[0]) * dims[1] * dims[2]);
    std::vector<std::uint8_t> mask(volume.mask(), volume.mask() + volume.traceCount());
    HistogramBuilder histogram(lo, hi);
    for (int x = 0; x < dims[0]; ++x) {
        for (int y = 0; y < dims[1]; ++y) {
            T* out = level.data() + BrickLayout::denseIndex(dims, x, y, 0);
            if (!volume.isLive(x, y)) {
                std::fill(out, out + dims[2], fill);
                continue;
            }
            ++summary.liveTraces;
            const float* in = volume.trace(x, y);
            for (int z = 0; z < dims[2]; ++z) {
                float v = in[z];
                // Integer codes saturate anyway, but float samples would be stored outside a given
                // range without this clamp. A NaN passes through it unchanged.
                if (options.hasRange)
                    v = std::min(std::max(v, lo), hi);
                if constexpr (std::is_floating_point_v<T>)
                    out[z] = v;
                else
                    out[z] = static_cast<T>(codec.encode(v));
            }
            // Counts the stored codes of live traces only; dead columns would otherwise pile up in
            // the fill value's bin.
            histogram.add(out, dims[2]);
        }
    }
    // From here only the codes in level are needed, so the float copy goes before the coarser
    // levels are allocated.
    volume.releaseSamples();

    const vvBrickedSeismicInfo info = geometry.toInfo(options.sampleFormat, lo, hi);
    AtomicOutput output(path);
    vvBrickStore store;
    if (!store.create(output.temporary().c_str(), &info))
        throw BvxError("cannot create " + path);
    const int levels = store.levelGeometry().levelCount();
    summary.levels = levels;
    summary.bricks = static_cast<std::uint64_t>(store.brickCount());
    m_progress.start("writing", summary.bricks);

    std::vector<T> brick(BrickLayout::BRICK_SAMPLES);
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
                for (int bz = 0; bz < nb[2]; ++bz) {
                    BrickLayout::pack(level.data(), dims, bx, by, bz, fill, brick.data());
                    // Only a brick full of the fill code is marked instead of written; one that is
                    // uniform in another value is stored in full.
                    if (BrickLayout::isUniform(brick.data(), fill)) {
                        store.markBrickConstant(bx, by, bz, k);
                        ++summary.constantBricks;
                    } else if (!store.writeBrick(bx, by, bz, k, brick.data())) {
                        throw BvxError(writeFailed);
                    }
                    m_progress.advance();
                }
            }
        }
        if (k + 1 < levels) {
            int next[3];
            LevelBuilder::nextDims(dims, next);
            std::vector<T> coarser(static_cast<std::size_t>(next[0]) * next[1] * next[2]);
            std::vector<std::uint8_t> coarserMask(static_cast<std::size_t>(next[0]) * next[1]);
            LevelBuilder::reduce(level.data(), mask.data(), dims, fill, coarser.data(),
                                 coarserMask.data());
            level.swap(coarser);
            mask.swap(coarserMask);
            std::copy(next, next + 3, dims);
        }
    }
    m_progress.finish();

    unsigned int bins[HistogramBuilder::BIN_COUNT];
    std::copy(histogram.bins().begin(), histogram.bins().end(), bins);
    // The || chain fixes the order: histogram, directories, then the header last, and a failing
    // step skips the ones after it. writeHeader() reports failure as 0.
    if (!store.setHistogram(hi, lo, bins) || !store.writeDirectories() || store.writeHeader() == 0)
        throw BvxError(writeFailed);
    // The store must let go of the file before the signature is stamped into it by path and the
    // result is committed.
    store.close();
    BvxSignature::stamp(output.temporary(), options.microsecondsPerStep);
    output.commit();
    return summary;
}
