/*
 * Settles the value range of an in-memory survey, then streams its samples to disk one slab of
 * inlines at a time. The range comes first because it goes into the file's info before any sample
 * is written. Output goes to a temporary file that is finished, stamped with the tool's signature
 * and only then committed to the target path. Each check or library call that fails throws
 * BvxError, which skips the commit.
 */
#include "format/VolumeWriter.h"

#include "OivVolumeNodes/vv/vvSampleFormats.h"
#include "OivVolumeNodes/vv/vvWriterSignature.h"
#include "format/DenseVolume.h"
#include "util/AtomicOutput.h"
#include "util/BvxError.h"
#include "util/ProgressBar.h"

#include "OivVolumeNodes/vv/vvBrickedFileWriter.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvParallel.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <cmath>
#include <vector>

VolumeWriter::VolumeWriter(ProgressBar& progress) : m_progress(progress) {}

void VolumeWriter::chooseRange(const DenseVolume& volume, const Options& options, float* lo,
                               float* hi) {
    // A given range wins over a measured one and needs no scan. The negated comparison also
    // rejects NaN limits, and equal ones.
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
        // One slot per worker, starting at the neutral values, so a worker that gets no rows
        // cannot affect the final minimum or maximum.
        std::vector<float> lows(static_cast<std::size_t>(vvParallel::hardwareThreads()), INFINITY);
        std::vector<float> highs(lows.size(), -INFINITY);
        // Each call gathers its extremes in locals and stores them once by assignment, so this
        // counts on one row range per worker number w.
        auto scanRows = [&](std::size_t x0, std::size_t x1, int w) {
            float l = INFINITY, h = -INFINITY;
            for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x)
                for (int y = 0; y < d[1]; ++y) {
                    if (!volume.isLive(x, y))
                        continue;
                    const float* t = volume.trace(x, y);
                    for (int z = 0; z < d[2]; ++z) {
                        // A single infinity would make the range infinite, so non-finite samples
                        // do not count.
                        if (std::isfinite(t[z])) {
                            l = std::min(l, t[z]);
                            h = std::max(h, t[z]);
                        }
                    }
                }
            lows[static_cast<std::size_t>(w)] = l;
            highs[static_cast<std::size_t>(w)] = h;
        };
        vvParallel::forRange(0, static_cast<std::size_t>(d[0]), scanRows);
        mn = *std::min_element(lows.begin(), lows.end());
        mx = *std::max_element(highs.begin(), highs.end());
        // The limits are still +infinity and -infinity here, which also happens when the live
        // traces hold nothing but NaN or infinities.
        if (mn > mx)
            mn = mx = 0.0f; // no live sample at all
    }
    // Integer codes need a non-empty range; a float file may keep a single value.
    if (options.sampleFormat != SAMPLE_FLOAT32 && !(mx > mn)) {
        // A constant survey of 5.0 gets [4, 6], and one without usable samples gets [-1, 1].
        mn -= 1.0f;
        mx += 1.0f;
    }
    *lo = mn;
    *hi = mx;
}

VolumeWriter::Summary VolumeWriter::write(const std::string& path, const vvSurveyGeometry& geometry,
                                          DenseVolume& volume, const Options& options) {
    // Slabs are addressed with the volume's dims while the file is laid out from the geometry, so
    // the two must agree on all three axes.
    for (int a = 0; a < 3; ++a) {
        if (geometry.size[a] != volume.dims()[a])
            throw BvxError("survey geometry and samples disagree in size");
    }
    if (!vvSampleFormats::isWritable(options.sampleFormat))
        throw BvxError("bvx writes int8, int16 or float files only");
    float lo = 0.0f;
    float hi = 0.0f;
    chooseRange(volume, options, &lo, &hi);
    return writeLevels(path, geometry, volume, options, lo, hi);
}

VolumeWriter::Summary VolumeWriter::writeLevels(const std::string& path,
                                                const vvSurveyGeometry& geometry,
                                                DenseVolume& volume, const Options& options,
                                                float lo, float hi) {
    const int* dims = volume.dims();
    // A given range clips float samples too; integer codes saturate in the encoder.
    if (options.hasRange && options.sampleFormat == SAMPLE_FLOAT32) {
        // Clips in place, so the caller's volume changes: with a range of [-1, 1] a sample of 3.5
        // becomes 1. A NaN fails both comparisons and stays NaN.
        vvParallel::forRange(0, static_cast<std::size_t>(dims[0]),
                             [&](std::size_t x0, std::size_t x1, int) {
                                 for (std::size_t x = x0; x < x1; ++x)
                                     for (int y = 0; y < dims[1]; ++y) {
                                         float* t = volume.trace(static_cast<int>(x), y);
                                         for (int z = 0; z < dims[2]; ++z)
                                             t[z] = std::min(std::max(t[z], lo), hi);
                                     }
                             });
    }
    // Nothing is written that bvx check would refuse.
    const std::string numbering = geometry.numberingProblem();
    if (!numbering.empty())
        throw BvxError("cannot write " + path + ": " + numbering);
    const vvBrickedSeismicInfo info = geometry.toInfo(options.sampleFormat, lo, hi);
    AtomicOutput output(path);
    vvBrickedFileWriter writer;
    vvBrickedFileWriter::Options wo;
    wo.threads = vvParallel::hardwareThreads();
    if (!writer.create(output.temporary().c_str(), info, wo))
        throw BvxError("cannot create " + path + ": " + writer.error());
    m_progress.start("writing", static_cast<std::uint64_t>(writer.slabCount()));
    // The volume is trace-contiguous by inline: slab s is the inlines from 64 s, in place.
    for (int s = 0; s < writer.slabCount(); ++s) {
        // Slab 2 starts at inline 128, so its samples begin at trace (128, 0) and its mask at byte
        // 128 * dims[1].
        const int x = s * vvBrickedFileWriter::SLAB_LINES;
        if (!writer.writeSlabValues(volume.trace(x, 0),
                                    volume.mask() + static_cast<std::size_t>(x) * dims[1]))
            throw BvxError("cannot write " + path + ": " + writer.error());
        m_progress.advance(1);
    }
    if (!writer.finish())
        throw BvxError("cannot write " + path + ": " + writer.error());
    m_progress.finish();
    Summary summary;
    summary.lo = lo;
    summary.hi = hi;
    summary.levels = writer.levelCount();
    summary.bricks = writer.brickCount();
    summary.constantBricks = writer.constantBrickCount();
    summary.liveTraces = writer.liveTraceCount();
    // The stamp opens the file by name, so it has to follow finish(); it precedes the commit so
    // that the target never appears without its signature.
    if (!vvWriterSignature::stamp(output.temporary().c_str(), options.microsecondsPerStep))
        throw BvxError("cannot mark " + output.temporary() + " as written by bvx");
    output.commit();
    return summary;
}
