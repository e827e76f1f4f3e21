/*
 * Turns a grid into a file by preparing its bytes in memory, writing them to an AtomicOutput's
 * temporary and calling commit() last, so an exception before that leaves the target as it was.
 * clipOf() can supply a clip greater than zero for writePng(), which hands the one it gets to
 * ColorMap unchanged.
 */
#include "util/FloatGridWriter.h"

#include "util/AtomicOutput.h"
#include "util/BvxError.h"
#include "util/ColorMap.h"
#include "util/PngWriter.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

double FloatGridWriter::clipOf(const std::vector<float>& values, double clip, double percent) {
    if (clip > 0)
        return clip;
    // NaN and infinities are left out, so they cannot shift the percentile.
    std::vector<float> magnitudes;
    for (float v : values)
        if (std::isfinite(v))
            magnitudes.push_back(std::fabs(v));
    if (magnitudes.empty())
        return 1.0;
    // The rank is capped at the last element: ten magnitudes at 50 percent give index 5, the sixth
    // smallest, and at 100 percent index 9 instead of 10. The percent must not be negative.
    const std::size_t at = static_cast<std::size_t>(
        std::min<double>(double(magnitudes.size() - 1), percent / 100.0 * magnitudes.size()));
    std::nth_element(magnitudes.begin(), magnitudes.begin() + static_cast<long>(at),
                     magnitudes.end());
    // A grid with many zeros can yield 0 here; 1 keeps the clip positive.
    return magnitudes[at] > 0 ? magnitudes[at] : 1.0;
}

void FloatGridWriter::writeRaw(const std::vector<float>& values, const std::string& path) {
    AtomicOutput output(path);
    {
        errno = 0;
        std::ofstream out(output.temporary(), std::ios::binary | std::ios::trunc);
        if (!out)
            throw BvxError("cannot write " + path +
                           (errno != 0 ? ": " + std::string(std::strerror(errno)) : ""));
        std::vector<std::uint8_t> bytes(values.size() * 4);
        for (std::size_t k = 0; k < values.size(); ++k)
            vvByteOrder::putF32(&bytes[k * 4], values[k]);
        errno = 0;
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffered bytes, so the check after it also catches a write that
        // fails late.
        out.close();
        if (!out)
            throw BvxError("cannot write " + path +
                           (errno != 0 ? ": " + std::string(std::strerror(errno)) : ""));
    }
    output.commit();
}

void FloatGridWriter::writePng(const std::vector<float>& values, std::size_t width,
                               std::size_t height, double clip,
                               const std::vector<std::size_t>& marks, const std::string& path) {
    const std::size_t strip = marks.empty() ? 0 : MARK_ROWS;
    if (width == 0 || height == 0 || width > std::size_t(std::numeric_limits<int>::max()) ||
        height + strip > std::size_t(std::numeric_limits<int>::max()))
        throw BvxError("cannot draw a picture of " + std::to_string(width) + " x " +
                       std::to_string(height) + " values");
    std::vector<std::uint8_t> rgb((height + strip) * width * 3, 255);
    for (std::size_t m : marks) {
        // A tick three pixels wide (where the picture is), black on white.
        for (std::size_t row = 1; row + 1 < strip; ++row)
            for (std::size_t c = m > 0 ? m - 1 : 0; c <= m + 1 && c < width; ++c)
                std::memset(&rgb[(row * width + c) * 3], 0, 3);
    }
    const ColorMap map(clip);
    // Precondition: values holds at least width * height entries.
    for (std::size_t k = 0; k < width * height; ++k) {
        std::uint8_t* px = &rgb[(strip * width + k) * 3];
        if (std::isnan(values[k]))
            ColorMap::dead(px);
        else
            map.colour(values[k], px);
    }
    AtomicOutput output(path);
    PngWriter::write(output, static_cast<int>(width), static_cast<int>(height + strip), rgb);
    output.commit();
}
