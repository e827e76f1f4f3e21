#pragma once

#include "format/BvxVolume.h"

#include "OivVolumeNodes/interp/vvHorizonReader.h"

#include <string>
#include <vector>

// `bvx horizon`: one attribute along a picked surface through the library's horizon reader,
// as a map over inlines (downwards) and crosslines (across): a PNG picture in the seismic
// colour map (cells without a value grey) or the same grid of raw little-endian floats
// (NaN where a cell has no value).
class HorizonExporter {
public:
    explicit HorizonExporter(const std::string& path);

    // A picks file: lines of inline, crossline and time separated by white space or commas,
    // the first line allowed to be a header. Throws BvxError naming the line that is wrong.
    static std::vector<double> readPicks(const std::string& path);
    // The surface of the survey's shape from pick rows; BvxError naming the pick that names
    // no trace of the survey.
    std::vector<float> surface(const std::vector<double>& rows, const std::string& what);

    // The map of one attribute. Throws BvxError when the file fails a read;
    // std::invalid_argument with the library's reason for a request it refuses.
    std::vector<float> extract(vvHorizonReader::Request request);
    int rows() const { return m_volume.info().m_size[0]; }
    int columns() const { return m_volume.info().m_size[1]; }
    void writePng(const std::vector<float>& map, const std::string& path) const;
    void writeRaw(const std::vector<float>& map, const std::string& path) const;

private:
    BvxVolume m_volume;
};
