/*
 * Reports on one bricked file, as text through write or as a JSON document through writeJson. Both
 * open a BvxVolume first and take nearly everything from the records it has already checked; only
 * countLive goes back to the file, to read the mask tiles of level 0. The small writers above each
 * print one block of the text report, and the functions ending in Json build the matching parts of
 * the document. The two forms are put together separately, so a fact added to one has to be added
 * to the other as well.
 */
#include "commands/InfoReport.h"

#include "OivVolumeNodes/vv/vvProblemList.h"
#include "OivVolumeNodes/vv/vvSampleFormats.h"
#include "OivVolumeNodes/vv/vvWriterSignature.h"
#include "format/BvxVolume.h"
#include "format/HistogramBuilder.h"

#include "OivVolumeNodes/vv/vvBrickLayout.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

using Json = InfoReport::Json;

namespace {

// The three numbers are passed to snprintf whatever the pattern uses; surplus arguments are
// ignored. The pattern may therefore hold up to three conversions, all of them for doubles: "%d"
// would be undefined behaviour. Text beyond 255 characters is cut.
std::string format(const char* pattern, double a = 0.0, double b = 0.0, double c = 0.0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// Takes the largest unit that the size reaches: 1023 gives "1023 bytes", 1536 gives "1.5 KiB".
// Rounding comes after that choice, so one byte less than a MiB reads "1024.0 KiB".
std::string bytesText(std::uint64_t bytes) {
    if (bytes >= (1ull << 30))
        return format("%.2f GiB", bytes / 1073741824.0);
    if (bytes >= (1ull << 20))
        return format("%.2f MiB", bytes / 1048576.0);
    if (bytes >= (1ull << 10))
        return format("%.1f KiB", bytes / 1024.0);
    return std::to_string(bytes) + " bytes";
}

// Wording for the text report; unitKey gives the JSON value, which differs for codes other than 1
// and 2.
const char* unitName(int unit) {
    return unit == 1 ? "metres" : unit == 2 ? "feet" : "unknown unit";
}

void writeRecords(const std::string& path, const vvFileChecker& records, std::ostream& out) {
    const vvFileHeader& h = records.header();
    const vvInfoHeader& ih = records.info();
    out << "file         " << path << " (" << bytesText(records.fileSize()) << ")"
        << (records.writtenByBvx() ? ", written by bvx" : "") << "\n";
    out << "records      version " << h.version << "; info header at "
        << h.infoHeaderPosition.value() << ", brick directory at "
        << h.brickDirectoryPosition.value() << ", mask directory at "
        << h.traceMaskDirectoryPosition.value() << ", histogram at " << h.histogramPosition.value()
        << "\n";
    out << "format       " << vvSampleFormats::name(ih.sampleFormat) << " (code "
        << static_cast<int>(ih.sampleFormat) << ", " << records.bytesPerSample()
        << " bytes per sample)\n";
}

void writeGeometry(const vvSurveyGeometry& g, const vvInfoHeader& ih, std::ostream& out) {
    out << "survey       " << g.size[0] << " inlines x " << g.size[1] << " crosslines x "
        << g.size[2] << " samples\n";
    out << "inlines      " << g.firstInline << " to " << g.lastInline() << " step " << g.inlineStep
        << "\n";
    out << "crosslines   " << g.firstCrossline << " to " << g.lastCrossline() << " step "
        << g.crosslineStep << "\n";
    const char* zUnit = vvWriterSignature::microsecondsPerStep(ih) == 1 ? "us" : "ms";
    out << "samples      " << g.firstSample << " to " << g.lastSampleTime() << " step "
        << g.sampleInterval << " (" << zUnit << ")\n";
    // Only the first corner carries the label; the others get blanks of the same width, which
    // keeps the column straight.
    for (int k = 0; k < 4; ++k) {
        out << (k == 0 ? "corners      " : "             ") << k << ": inline "
            << ih.cornerAnnotation0[k] << ", crossline " << ih.cornerAnnotation1[k]
            << format(", x %.2f, y %.2f", ih.cornerX[k], ih.cornerY[k]) << " ("
            << unitName(ih.coordinateUnit) << ")\n";
    }
}

void writeLevels(const vvFileChecker& records, std::ostream& out) {
    out << "levels       level  grid                  bricks         present  constant  "
           "missing  mask tiles\n";
    for (int level = 0; level < records.levels().levelCount(); ++level) {
        const vvFileChecker::LevelCounts c = records.countsOf(level);
        // Filled by levelDims with the level's grid in samples, while c.bricks counts bricks.
        int dims[3];
        records.levelDims(level, dims);
        char line[200];
        // The field widths follow the heading printed above the loop, so change the two together.
        // The strings joined in the argument list are temporaries that last until the end of this
        // statement, which keeps their c_str() pointers valid for snprintf. The last pair is mask
        // tiles present out of brick columns.
        std::snprintf(line, sizeof line,
                      "             %-5d  %-20s  %-13s  %7llu  %8llu  %7llu  %llu/%llu", level,
                      (std::to_string(dims[0]) + " x " + std::to_string(dims[1]) + " x " +
                       std::to_string(dims[2]))
                          .c_str(),
                      (std::to_string(c.bricks[0]) + " x " + std::to_string(c.bricks[1]) + " x " +
                       std::to_string(c.bricks[2]))
                          .c_str(),
                      static_cast<unsigned long long>(c.present),
                      static_cast<unsigned long long>(c.constant),
                      static_cast<unsigned long long>(c.missing),
                      static_cast<unsigned long long>(c.maskTiles),
                      static_cast<unsigned long long>(c.columns));
        out << line << "\n";
    }
}

// 16 rows of 16 bins each, bars scaled to the fullest row.
void writeHistogram(const vvHistogramRecord& hr, std::ostream& out) {
    // Bins b / 16 share a row: bins 0 to 15 go to row 0, bins 240 to 255 to row 15. The sums are
    // 64 bits wide.
    std::uint64_t rows[16] = {};
    std::uint64_t fullest = 0;
    for (int b = 0; b < 256; ++b)
        rows[b / 16] += hr.bins[b];
    for (std::uint64_t r : rows)
        fullest = std::max(fullest, r);
    out << "histogram    (live samples of level 0)\n";
    for (int r = 0; r < 16; ++r) {
        // The lower edge of row r. With a range of -8 to 8, row 4 starts at -8 + 16 * 4 / 16 = -4.
        // The cast makes the subtraction run in double.
        const double from =
            hr.minValue + (hr.maxValue - static_cast<double>(hr.minValue)) * r / 16.0;
        // Rounds up, so that a row with few samples still shows a mark. With a fullest row of
        // 1000, a count of 1 gives (50 + 999) / 1000 = 1, a count of 1000 gives 50 and a count of
        // 0 gives 0. An empty histogram has fullest 0, and the test avoids dividing by it.
        const int bar = fullest ? static_cast<int>((rows[r] * 50 + fullest - 1) / fullest) : 0;
        char line[200];
        std::snprintf(line, sizeof line, "             %12.5g | %-50s %llu", from,
                      std::string(static_cast<std::size_t>(bar), '#').c_str(),
                      static_cast<unsigned long long>(rows[r]));
        out << line << "\n";
    }
}

// Live traces of level 0, counted tile by tile over the traces inside the volume.
struct LiveShare {
    // Leaves out the traces counted in unmasked, as no mask says whether they are live.
    std::uint64_t live = 0;
    // Masked and unmasked traces together.
    std::uint64_t traces = 0;
    std::uint64_t unmasked = 0; // traces of columns without a mask tile
};

// Walks the brick columns of level 0 and reads one mask tile for each. It takes the volume by
// non-const reference because the tiles come through the reader's store, not from the records.
LiveShare countLive(BvxVolume& volume) {
    const vvFileChecker& records = volume.records();
    int dims[3];
    records.levelDims(0, dims);
    LiveShare share;
    std::vector<std::uint8_t> tile(vvBrickLayout::MASK_TILE_BYTES);
    vvBrickStore& store = volume.reader().m_store;
    for (int bx = 0; bx < records.levels().levelBricks(0, 0); ++bx) {
        for (int by = 0; by < records.levels().levelBricks(0, 1); ++by) {
            // The last brick of an axis may reach past the survey, and only the part inside
            // counts. With 150 inlines there are three bricks, and bx = 2 gives min(64, 150 - 128)
            // = 22.
            const int nu = std::min(64, dims[0] - bx * 64);
            const int nv = std::min(64, dims[1] - by * 64);
            const std::uint64_t inside = static_cast<std::uint64_t>(nu) * nv;
            share.traces += inside;
            // Without a tile the buffer says nothing about this column, so its traces go to
            // unmasked and the loop below is skipped.
            if (!store.readTraceMaskTile(bx, by, 0, tile.data(), -1)) {
                share.unmasked += inside;
                continue;
            }
            // Stops at nu and nv, so the tile's entries beyond the survey's edge are left out. Any
            // nonzero entry adds one live trace.
            for (int u = 0; u < nu; ++u)
                for (int v = 0; v < nv; ++v)
                    share.live +=
                        tile[static_cast<std::size_t>(vvBrickLayout::traceIndex(u, v))] != 0;
        }
    }
    return share;
}

void writeLiveShare(const LiveShare& share, std::ostream& out) {
    // The percentage is taken of all traces, those without a mask tile included: 60 live and 20
    // unmasked out of 100 print 60.0%. A count of zero traces prints 0.0% instead of dividing by
    // zero.
    out << "trace masks  " << share.live << " of " << share.traces << " traces live"
        << format(" (%.1f%%)", share.traces ? 100.0 * share.live / share.traces : 0.0);
    if (share.unmasked)
        out << ", " << share.unmasked << " without a mask tile";
    out << "\n";
}

// These strings are values that scripts read, so they are kept apart from the wording of unitName.
const char* unitKey(int unit) {
    return unit == 1 ? "metres" : unit == 2 ? "feet" : "unknown";
}

Json range(std::int64_t first, std::int64_t last, std::int64_t step) {
    Json r;
    r["first"] = first;
    r["last"] = last;
    r["step"] = step;
    return r;
}

Json geometryJson(const vvSurveyGeometry& g, const vvInfoHeader& ih) {
    Json survey;
    // A braced list of plain numbers becomes a JSON array; lists of string and value pairs, as in
    // writeJson, become objects.
    survey["size"] = {g.size[0], g.size[1], g.size[2]};
    survey["inlines"] = range(g.firstInline, g.lastInline(), g.inlineStep);
    survey["crosslines"] = range(g.firstCrossline, g.lastCrossline(), g.crosslineStep);
    survey["samples"] = range(g.firstSample, g.lastSampleTime(), g.sampleInterval);
    // Added to the object that range() returned, so only the samples axis has a unit; this line
    // has to come after the one that assigns it.
    survey["samples"]["unit"] = vvWriterSignature::microsecondsPerStep(ih) == 1 ? "us" : "ms";
    survey["coordinate_unit"] = unitKey(ih.coordinateUnit);
    survey["corners"] = Json::array();
    for (int k = 0; k < 4; ++k) {
        Json c;
        c["inline"] = ih.cornerAnnotation0[k];
        c["crossline"] = ih.cornerAnnotation1[k];
        c["x"] = ih.cornerX[k];
        c["y"] = ih.cornerY[k];
        survey["corners"].push_back(c);
    }
    return survey;
}

Json levelsJson(const vvFileChecker& records) {
    Json levels = Json::array();
    for (int level = 0; level < records.levels().levelCount(); ++level) {
        const vvFileChecker::LevelCounts c = records.countsOf(level);
        int dims[3];
        records.levelDims(level, dims);
        Json l;
        l["level"] = level;
        // Grid in samples and, below it, bricks per axis, both in the order inline, crossline,
        // sample.
        l["grid"] = {dims[0], dims[1], dims[2]};
        l["bricks"] = {c.bricks[0], c.bricks[1], c.bricks[2]};
        l["present"] = c.present;
        l["constant"] = c.constant;
        l["missing"] = c.missing;
        l["mask_tiles"] = c.maskTiles;
        l["columns"] = c.columns;
        levels.push_back(l);
    }
    return levels;
}

// The counts of all 256 bins, their total and where the bulk of the samples lies.
Json histogramJson(const vvHistogramRecord& hr) {
    Json h;
    std::uint64_t total = 0;
    int peak = 0;
    for (int b = 0; b < 256; ++b) {
        total += hr.bins[b];
        // Strictly greater, so the lowest of several equal bins wins, and an empty histogram
        // reports bin 0.
        if (hr.bins[b] > hr.bins[peak])
            peak = b;
    }
    // With a range of 0 to 512 the width is 2, and a peak in bin 10 gives peak_from = 0 + 2 * 10 =
    // 20, the bin's lower edge.
    const double width = (hr.maxValue - static_cast<double>(hr.minValue)) / 256.0;
    h["samples"] = total;
    h["bin_width"] = width;
    h["peak_bin"] = peak;
    h["peak_from"] = hr.minValue + width * peak;
    h["bins"] = Json::array();
    for (int b = 0; b < 256; ++b)
        h["bins"].push_back(hr.bins[b]);
    return h;
}

} // namespace

Json InfoReport::problemsJson(const vvProblemList& problems) {
    // Starting from an array makes a list without problems come out as [] and not as null, so
    // scripts can loop over it unchecked. omittedJson does the same.
    Json list = Json::array();
    for (const vvProblemList::Problem& p : problems.problems()) {
        Json e;
        e["severity"] = p.severity();
        e["kind"] = p.kind;
        e["place"] = p.place;
        e["message"] = p.message();
        list.push_back(e);
    }
    return list;
}

Json InfoReport::omittedJson(const vvProblemList& problems) {
    Json list = Json::array();
    // One entry stands for all the dropped problems of a kind, so it has a count where
    // problemsJson has a place and a message.
    for (const vvProblemList::Omitted& o : problems.omitted()) {
        Json e;
        e["severity"] = o.isError ? "error" : "note";
        e["kind"] = o.kind;
        e["count"] = o.count;
        list.push_back(e);
    }
    return list;
}

std::string InfoReport::dump(const Json& doc) {
    // Indents by two spaces and leaves non-ASCII characters unescaped. The library's default error
    // handler would throw on invalid UTF-8, which a file path can contain.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

void InfoReport::writeJson(const std::string& path, std::ostream& out) {
    BvxVolume volume(path);
    const vvFileChecker& records = volume.records();
    const vvFileHeader& h = records.header();
    const vvInfoHeader& ih = records.info();
    // The document is complete before anything goes to out, so an exception on the way leaves no
    // half-written JSON behind.
    Json doc;
    doc["file"] = path;
    doc["bytes"] = records.fileSize();
    doc["written_by_bvx"] = records.writtenByBvx();
    doc["version"] = h.version;
    doc["records"] = {{"info_header", h.infoHeaderPosition.value()},
                      {"brick_directory", h.brickDirectoryPosition.value()},
                      {"mask_directory", h.traceMaskDirectoryPosition.value()},
                      {"histogram", h.histogramPosition.value()}};
    doc["format"] = {{"name", vvSampleFormats::name(ih.sampleFormat)},
                     {"code", static_cast<int>(ih.sampleFormat)},
                     {"bytes_per_sample", records.bytesPerSample()}};
    doc["survey"] = geometryJson(volume.geometry(), ih);
    if (records.hasHistogram()) {
        doc["value_range"] = {{"min", records.histogram().minValue},
                              {"max", records.histogram().maxValue}};
    } else {
        // The key stays, with null as its value, so the document has the same top-level keys with
        // or without a histogram record. The "histogram" key below gets its null from an empty
        // Json().
        doc["value_range"] = nullptr;
    }
    doc["levels"] = levelsJson(records);
    doc["histogram"] = records.hasHistogram() ? histogramJson(records.histogram()) : Json();
    const LiveShare share = countLive(volume);
    doc["masks"] = {
        {"traces", share.traces}, {"live", share.live}, {"without_tile", share.unmasked}};
    doc["problems"] = problemsJson(records.problems());
    doc["omitted"] = omittedJson(records.problems());
    out << InfoReport::dump(doc) << "\n";
}

void InfoReport::write(const std::string& path, std::ostream& out) {
    // Opened before the first line is printed, so a file that BvxVolume refuses produces no
    // output. Later blocks are written as they are made, and the mask tiles are read after the
    // histogram is out.
    BvxVolume volume(path);
    const vvFileChecker& records = volume.records();
    writeRecords(path, records, out);
    writeGeometry(volume.geometry(), records.info(), out);
    if (records.hasHistogram())
        out << "value range  "
            << format("%.9g to %.9g", records.histogram().minValue, records.histogram().maxValue)
            << "\n";
    else
        out << "value range  unknown (no histogram record)\n";
    writeLevels(records, out);
    if (records.hasHistogram())
        writeHistogram(records.histogram(), out);
    writeLiveShare(countLive(volume), out);
    for (const std::string& line : records.problems().lines())
        out << line << "\n";
}
