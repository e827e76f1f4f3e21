/*
 * Cuts one plane out of a bricked volume at a chosen level and turns it into a picture or a raw
 * grid. extract maps an inline number, crossline number or time to a grid index, reads a box one
 * sample thick with its trace mask, and lays both out in picture rows. The resulting Slice stands
 * on its own: resample and writeRaw are static and need no volume, while clipValue goes back to
 * the file for its histogram. The caller hands the clip to writePng, since nothing here reads the
 * request's clipPercent.
 */
#include "commands/SliceExporter.h"

#include "util/AtomicOutput.h"
#include "util/BvxError.h"
#include "util/ColorMap.h"
#include "util/FloatGridWriter.h"
#include "util/PngWriter.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <utility>

SliceExporter::SliceExporter(const std::string& path) : m_volume(path) {}

// A bad level, number or time and a failed read all end in a BvxError, so a returned slice has no
// empty side and holds width x height values with as many liveness flags.
SliceExporter::Slice SliceExporter::extract(const Request& request) {
    const vvSurveyGeometry g = m_volume.numberedGeometry();
    const int levels = m_volume.levelCount();
    if (request.level < 0 || request.level >= levels)
        throw BvxError("level " + std::to_string(request.level) + " does not exist (the file has " +
                       std::to_string(levels) + " levels, 0 to " + std::to_string(levels - 1) +
                       ")");
    int dims[3];
    m_volume.levelDims(request.level, dims);
    if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0)
        throw BvxError("the volume is empty");

    Slice slice;
    int index0 = 0;
    std::string what;
    switch (request.axis) {
    case Axis::Inline:
        if (!g.inlineIndex(request.value, &index0))
            throw BvxError("inline " + std::to_string(request.value) + " is not in the survey (" +
                           std::to_string(g.firstInline) + " to " + std::to_string(g.lastInline()) +
                           " step " + std::to_string(g.inlineStep) + ")");
        what = "inline " + std::to_string(request.value);
        break;
    case Axis::Crossline:
        if (!g.crosslineIndex(request.value, &index0))
            throw BvxError("crossline " + std::to_string(request.value) +
                           " is not in the survey (" + std::to_string(g.firstCrossline) + " to " +
                           std::to_string(g.lastCrossline()) + " step " +
                           std::to_string(g.crosslineStep) + ")");
        what = "crossline " + std::to_string(request.value);
        break;
    case Axis::Time: {
        // An interval of 0 would divide by zero below, so it counts as 1. The nearest sample wins:
        // with samples every 4 from 0, time 9 gives 2.25, hence index 2 and time 8.
        const double step = g.sampleInterval != 0 ? g.sampleInterval : 1;
        const double k =
            std::nearbyint((request.value - static_cast<double>(g.firstSample)) / step);
        // Tested as a double, before the cast, because a value beyond int's range has no defined
        // conversion. Rounding comes first, so a time less than half a step before the first
        // sample still lands on index 0.
        if (!(k >= 0.0 && k < g.size[2]))
            throw BvxError("time " + std::to_string(request.value) + " is outside the traces (" +
                           std::to_string(g.firstSample) + " to " +
                           std::to_string(g.lastSampleTime()) + ")");
        index0 = static_cast<int>(k);
        what = "time " + std::to_string(g.sampleTime(index0));
        break;
    }
    }
    // Numbers and times are resolved on the full grid, and each level halves it: index 50 becomes
    // 12 at level 2. Level sizes round up, so the last index stays inside: 249 of 250 becomes 31
    // of 32 at level 3.
    const int index = index0 >> request.level;
    slice.index = index;
    slice.description =
        what + " (index " + std::to_string(index) + ") at level " + std::to_string(request.level);

    int origin[3] = {0, 0, 0};
    int size[3] = {dims[0], dims[1], dims[2]};
    const int axis = request.axis == Axis::Inline ? 0 : request.axis == Axis::Crossline ? 1 : 2;
    origin[axis] = index;
    size[axis] = 1;
    const std::size_t count = static_cast<std::size_t>(size[0]) * size[1] * size[2];
    // Zeros first, because readFloat leaves the samples of bricks the file lacks as they were.
    std::vector<float> box(count, 0.0f);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(size[0]) * size[1], 0);
    // The mask is per trace, so it takes the first two extents only: one line of traces for an
    // inline or crossline, the whole map for a time slice.
    const int area[2] = {size[0], size[1]};
    if (!m_volume.readFloat(request.level, origin, size, box.data()))
        throw BvxError("cannot read " + slice.description);
    m_volume.readMask(request.level, origin, area, mask.data());

    // Box (trace order) to picture rows.
    slice.width = axis == 1 ? dims[0] : dims[1];
    slice.height = axis == 2 ? dims[0] : dims[2];
    const std::size_t width = static_cast<std::size_t>(slice.width);
    const std::size_t height = static_cast<std::size_t>(slice.height);
    if (axis == 2) { // col = crossline, row = inline: the box already is the picture
        slice.values = std::move(box);
        slice.live.resize(count);
        for (std::size_t k = 0; k < count; ++k)
            slice.live[k] = mask[k] != 0 ? 1 : 0;
        return slice;
    }
    // col = trace (crossline or inline), row = sample: a transpose. Blocks of traces keep the
    // reads sequential per trace and each written row run a whole cache line.
    slice.values.resize(count);
    // For a section 250 wide and 400 high, sample 10 of trace 3 moves from box[1210] to
    // values[2503].
    constexpr std::size_t BLOCK = 16;
    for (std::size_t t0 = 0; t0 < width; t0 += BLOCK) {
        const std::size_t t1 = std::min(width, t0 + BLOCK);
        for (std::size_t row = 0; row < height; ++row) {
            float* to = &slice.values[row * width];
            for (std::size_t t = t0; t < t1; ++t)
                to[t] = box[t * height + row];
        }
    }
    // Liveness is per trace, so every row repeats the first.
    slice.live.resize(count);
    for (std::size_t t = 0; t < width; ++t)
        slice.live[t] = mask[t] != 0 ? 1 : 0;
    // Row 0 must be complete before it is copied. The flags are single bytes, so width is also the
    // byte count.
    for (std::size_t row = 1; row < height; ++row)
        std::memcpy(&slice.live[row * width], slice.live.data(), width);
    return slice;
}

// Tries the file's histogram, then the slice's own live samples, then falls back to 1, so the
// result is above zero even for an all-zero slice. Below 50 the low and high percentiles would
// change places, hence the clamp.
double SliceExporter::clipValue(const Slice& slice, double percent) {
    percent = std::max(50.0, std::min(100.0, percent));
    double clip = m_volume.histogramClip(percent);
    if (!(clip > 0.0)) {
        std::vector<float> magnitudes;
        for (std::size_t k = 0; k < slice.values.size(); ++k) {
            if (slice.live[k])
                magnitudes.push_back(std::fabs(slice.values[k]));
        }
        if (!magnitudes.empty()) {
            // The rank is held to the last element: of 200 magnitudes, 50 per cent picks rank 100,
            // but 100 per cent would pick 200, one past the end. nth_element puts just that rank
            // in place without a full sort.
            const std::size_t at = static_cast<std::size_t>(
                std::min<double>(magnitudes.size() - 1, percent / 100.0 * magnitudes.size()));
            std::nth_element(magnitudes.begin(), magnitudes.begin() + static_cast<long>(at),
                             magnitudes.end());
            clip = magnitudes[at];
        }
    }
    return clip > 0.0 ? clip : 1.0;
}

namespace {

// The source samples [first, last) behind output position i of n along an axis of size m.
void sourceSpan(int i, int n, int m, int* first, int* last) {
    // m must be at least 1. Growing 2 samples to 5 takes sources 0, 0, 1, 1, 1. Shrinking 10 to 3
    // takes the spans 0-3, 3-6 and 6-10; each end is the next start, so nothing is skipped or
    // counted twice.
    if (n >= m) {
        // Nearest: the sample whose cell holds the output cell's centre.
        *first = static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * m / (2 * n));
        *last = *first + 1;
        return;
    }
    *first = static_cast<int>(static_cast<std::int64_t>(i) * m / n);
    *last = static_cast<int>((static_cast<std::int64_t>(i) + 1) * m / n);
}

} // namespace

SliceExporter::Slice SliceExporter::resample(const Slice& slice, int width, int height) {
    if (width == slice.width && height == slice.height)
        return slice;
    Slice out;
    out.width = width;
    out.height = height;
    out.index = slice.index;
    out.description = slice.description;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    out.values.assign(count, 0.0f);
    out.live.assign(count, 0);
    // The column spans are the same for every output row, so they are worked out once.
    std::vector<int> x0(static_cast<std::size_t>(width)), x1(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        sourceSpan(x, width, slice.width, &x0[static_cast<std::size_t>(x)],
                   &x1[static_cast<std::size_t>(x)]);
    for (int y = 0; y < height; ++y) {
        int y0 = 0, y1 = 0;
        sourceSpan(y, height, slice.height, &y0, &y1);
        for (int x = 0; x < width; ++x) {
            double sum = 0.0;
            std::size_t live = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const std::size_t row = static_cast<std::size_t>(sy) * slice.width;
                for (int sx = x0[static_cast<std::size_t>(x)]; sx < x1[static_cast<std::size_t>(x)];
                     ++sx) {
                    // Dead samples stay out of both sum and count, or they would pull the mean
                    // towards zero: live 2, 4 and 6 beside one dead sample give 4, not 3.
                    if (slice.live[row + sx]) {
                        sum += slice.values[row + sx];
                        ++live;
                    }
                }
            }
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            if (live) {
                out.values[at] = static_cast<float>(sum / static_cast<double>(live));
                out.live[at] = 1;
            }
        }
    }
    return out;
}

void SliceExporter::writePng(const Slice& slice, double clip, const std::string& path) const {
    const ColorMap map(clip);
    std::vector<std::uint8_t> rgb(slice.values.size() * 3);
    for (std::size_t k = 0; k < slice.values.size(); ++k) {
        if (slice.live[k])
            map.colour(slice.values[k], &rgb[k * 3]);
        else
            ColorMap::dead(&rgb[k * 3]);
    }
    AtomicOutput output(path);
    PngWriter::write(output, slice.width, slice.height, rgb);
    // Reached only after the writer has returned; an exception from it skips the commit.
    output.commit();
}

// Liveness is not recorded: a dead position goes out as whatever value the slice holds there,
// which is 0 after a change of size.
void SliceExporter::writeRaw(const Slice& slice, const std::string& path) {
    FloatGridWriter::writeRaw(slice.values, path);
}
