#pragma once

#include "format/BvxVolume.h"

#include <cstdint>
#include <string>
#include <vector>

// `bvx slice`: one section through a bricked file, read through the library's reader at any
// level of detail, as a PNG picture in the seismic colour map or as raw samples.
//
// Pictures are laid out as a geologist expects them: an inline section has the crosslines
// across and time downwards, a crossline section the inlines across and time downwards, a
// time slice the crosslines across and the inlines downwards. Raw output is the same grid
// of little-endian 32-bit floats, row after row.
class SliceExporter {
public:
    enum class Axis { Inline, Crossline, Time };

    struct Request {
        Axis axis = Axis::Inline;
        int value = 0; // inline or crossline number, or a time on the trace's scale
        int level = 0;
        double clipPercent = 99.0; // colour saturation at this percentile of the amplitudes
    };

    struct Slice {
        int width = 0;
        int height = 0;
        std::vector<float> values;      // row-major, height rows of width values
        std::vector<std::uint8_t> live; // per value: 1 where the trace carries data
        int index = 0;                  // index of the slice on its axis, in the level's grid
        std::string description;        // "inline 1250 (index 50) at level 0"
    };

    explicit SliceExporter(const std::string& path);

    Slice extract(const Request& request);
    // Amplitude at which the colour map saturates: the larger magnitude of the low and
    // high percentiles of the file's histogram (of the slice when the file has none).
    double clipValue(const Slice& slice, double percent);
    // The slice on a grid of width x height: along an axis that grows, each value is that of
    // the nearest sample; along one that shrinks, the mean of the live samples of its box
    // (every sample falls in exactly one box), live when any of them is.
    static Slice resample(const Slice& slice, int width, int height);
    void writePng(const Slice& slice, double clip, const std::string& path) const;
    static void writeRaw(const Slice& slice, const std::string& path);

private:
    BvxVolume m_volume;
};
