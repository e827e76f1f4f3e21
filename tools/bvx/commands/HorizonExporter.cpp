/*
 * Turns a text file of picks into a map of one attribute and writes that map out. The steps build
 * on one another: readPicks gives a flat list of inline, crossline, time triplets, surface lays
 * them out in the survey's shape, and extract takes a request that points at such surfaces and
 * returns the map for one of the two writers. The volume opened by the constructor fixes the grid
 * for surface, extract and writePng. Trouble with files or picks leaves as BvxError, a refused
 * request as std::invalid_argument.
 */
#include "commands/HorizonExporter.h"

#include "util/BvxError.h"
#include "util/FloatGridWriter.h"

#include "OivVolumeNodes/interp/vvSurveyGrid.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

HorizonExporter::HorizonExporter(const std::string& path) : m_volume(path) {}

namespace {

// The fields of a line split at white space and commas.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : line) {
        // A run of separators counts as one, so "10, 20,,30" gives three fields, none of them
        // empty. Splitting at '\r' too keeps the last number of a CRLF line readable.
        if (c == ',' || c == ' ' || c == '\t' || c == '\r') {
            if (!field.empty())
                fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty())
        fields.push_back(field);
    return fields;
}

// True only when strtod uses up the whole text: "12.5" passes, "12a" and "" do not. *v is written
// in either case.
bool numberOf(const std::string& text, double* v) {
    char* end = nullptr;
    *v = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

} // namespace

std::vector<double> HorizonExporter::readPicks(const std::string& path) {
    errno = 0;
    std::ifstream in(path);
    if (!in)
        throw BvxError(BvxError::cannotOpen(path));
    std::vector<double> rows;
    std::string line;
    bool first = true;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        // Spreadsheet exports start with a byte-order mark, which must not turn the first
        // pick into a header.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        const std::vector<std::string> fields = fieldsOf(line);
        // Skipped before first is cleared, so a header may still follow blank lines; number counts
        // them all the same.
        if (fields.empty())
            continue;
        double v[3] = {0, 0, 0};
        const bool ok = fields.size() == 3 && numberOf(fields[0], &v[0]) &&
                        numberOf(fields[1], &v[1]) && numberOf(fields[2], &v[2]);
        // A header holds a word; a first line of numbers in the wrong count is a bad pick,
        // not a header to drop without a word.
        bool words = false;
        for (const std::string& f : fields) {
            double ignored = 0;
            words = words || !numberOf(f, &ignored);
        }
        // "inline crossline time" is dropped here when it comes first; "100 200" holds no word and
        // goes on to the throw below.
        if (!ok && first && words) {
            first = false;
            continue;
        }
        first = false;
        if (!ok)
            throw BvxError(path + " line " + std::to_string(number) +
                           ": not three numbers inline, crossline, time");
        rows.insert(rows.end(), v, v + 3);
    }
    // getline also stops at a read error; without this test a partly read file would pass for a
    // complete one.
    if (in.bad())
        throw BvxError("cannot read " + path);
    if (rows.empty())
        throw BvxError(path + " holds no picks");
    return rows;
}

std::vector<float> HorizonExporter::surface(const std::vector<double>& rows,
                                            const std::string& what) {
    std::vector<float> s;
    std::string error;
    if (vvHorizonReader::surfaceFromRows(vvSurveyGrid(m_volume.info()), rows.data(),
                                         rows.size() / 3, &s, &error) != vvInterpStatus::OK)
        throw BvxError(what + ": " + error);
    return s;
}

std::vector<float> HorizonExporter::extract(vvHorizonReader::Request request) {
    // The shape comes from the volume whatever the caller set, to match the surfaces made by
    // surface().
    request.rows = static_cast<std::size_t>(rows());
    request.columns = static_cast<std::size_t>(columns());
    vvHorizonReader reader(m_volume.reader());
    std::vector<std::vector<float>> maps;
    const vvInterpStatus status = reader.read(request, &maps);
    if (status == vvInterpStatus::BAD_REQUEST)
        throw std::invalid_argument(reader.error());
    if (status != vvInterpStatus::OK)
        throw BvxError("cannot read " + m_volume.records().path() + ": " + reader.error());
    return std::move(maps[0]);
}

void HorizonExporter::writePng(const std::vector<float>& map, const std::string& path) const {
    FloatGridWriter::writePng(map, std::size_t(columns()), std::size_t(rows()),
                              FloatGridWriter::clipOf(map, 0.0, 99.0), {}, path);
}

void HorizonExporter::writeRaw(const std::vector<float>& map, const std::string& path) const {
    FloatGridWriter::writeRaw(map, path);
}
