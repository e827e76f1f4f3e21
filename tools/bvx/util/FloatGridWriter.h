#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Writes a grid of float values, row after row, where NaN marks a cell without a value: as
// headerless little-endian floats, or as a PNG picture in the seismic colour map with such
// cells grey and, optionally, a strip of marks above the first row. Outputs replace their
// target only when complete (AtomicOutput).
class FloatGridWriter {
public:
    // The larger of the given clip and nothing: when `clip` is not positive, the magnitude
    // at `percent` of the grid's values (1 when it has none).
    static double clipOf(const std::vector<float>& values, double clip, double percent);

    static void writeRaw(const std::vector<float>& values, const std::string& path);
    // `marks`: columns to mark with a tick in a strip of MARK_ROWS rows above the grid;
    // no strip when empty.
    static void writePng(const std::vector<float>& values, std::size_t width, std::size_t height,
                         double clip, const std::vector<std::size_t>& marks,
                         const std::string& path);

    enum { MARK_ROWS = 7 };
};
