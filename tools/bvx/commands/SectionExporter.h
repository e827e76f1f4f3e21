#pragma once

#include "format/BvxVolume.h"

#include "OivVolumeNodes/interp/vvSectionReader.h"

#include <string>
#include <vector>

// `bvx section`: a section along a polyline of map points through the library's section
// reader, as a PNG picture (traces across, time downwards, the path's vertices marked in a
// strip along the top) or as the same grid of raw little-endian floats, row after row
// (NaN where a position is not live).
class SectionExporter {
public:
    explicit SectionExporter(const std::string& path);

    // "IL,XL:IL,XL:..." (or "X,Y:..." for world points) as the reader's vertex pairs;
    // throws BvxError naming what is wrong.
    static std::vector<double> parsePath(const std::string& text);

    // Throws BvxError when the file fails a read; std::invalid_argument with the library's
    // reason for a request it refuses.
    vvSectionReader::Section extract(const vvSectionReader::Request& request);
    void writePng(const vvSectionReader::Section& section, const std::string& path);
    static void writeRaw(const vvSectionReader::Section& section, const std::string& path);

private:
    BvxVolume m_volume;
};
