/*
 * Reads a vertical section along a path of inline,crossline vertices and writes it as a PNG or as
 * raw floats. parsePath() supplies the vertices for a request, extract() reads the traces, and
 * both writers first turn the trace-by-trace data into rows of an image.
 */
#include "commands/SectionExporter.h"

#include "util/BvxError.h"
#include "util/FloatGridWriter.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

SectionExporter::SectionExporter(const std::string& path) : m_volume(path) {}

std::vector<double> SectionExporter::parsePath(const std::string& text) {
    std::vector<double> vertices;
    std::size_t from = 0;
    // The <= lets an empty last part through to the check, so empty text or a trailing colon is
    // refused, not ignored. "1200,1300:1250,1400" gives 1200, 1300, 1250, 1400.
    while (from <= text.size()) {
        std::size_t to = text.find(':', from);
        if (to == std::string::npos)
            to = text.size();
        const std::string pair = text.substr(from, to - from);
        const std::size_t comma = pair.find(',');
        if (comma == std::string::npos || comma == 0)
            throw BvxError("vertex \"" + pair + "\" is not two numbers IL,XL");
        const char* start = pair.c_str();
        const char* second = start + comma + 1;
        char* end = nullptr;
        const double a = std::strtod(start, &end);
        const bool firstOk = end == start + comma;
        const double b = firstOk ? std::strtod(second, &end) : 0.0;
        // end == second catches a missing second number, and a leftover character catches a third.
        if (!firstOk || end == second || *end != '\0')
            throw BvxError("vertex \"" + pair + "\" is not two numbers IL,XL");
        vertices.push_back(a);
        vertices.push_back(b);
        from = to + 1;
    }
    return vertices;
}

vvSectionReader::Section SectionExporter::extract(const vvSectionReader::Request& request) {
    vvSectionReader reader(m_volume.reader());
    vvSectionReader::Section section;
    const vvInterpStatus status = reader.read(request, &section);
    // A different exception type lets the caller tell a refused request from a failed read.
    if (status == vvInterpStatus::BAD_REQUEST)
        throw std::invalid_argument(reader.error());
    if (status != vvInterpStatus::OK)
        throw BvxError("cannot read " + m_volume.records().path() + ": " + reader.error());
    return section;
}

namespace {

// Traces across, samples downwards.
std::vector<float> picture(const vvSectionReader::Section& s) {
    // Transposes the data: with 3 traces of 2 samples, trace 1 sample 1 moves from index 3 to
    // index 4.
    std::vector<float> grid(s.traces * s.samples);
    for (std::size_t t = 0; t < s.traces; ++t)
        for (std::size_t k = 0; k < s.samples; ++k)
            grid[k * s.traces + t] = s.data[t * s.samples + k];
    return grid;
}

} // namespace

void SectionExporter::writePng(const vvSectionReader::Section& section, const std::string& path) {
    const std::vector<float> grid = picture(section);
    const double clip = FloatGridWriter::clipOf(grid, m_volume.histogramClip(99.0), 99.0);
    FloatGridWriter::writePng(grid, section.traces, section.samples, clip, section.vertexAt, path);
}

void SectionExporter::writeRaw(const vvSectionReader::Section& section, const std::string& path) {
    FloatGridWriter::writeRaw(picture(section), path);
}
