/*
 * Checks the structure of a bricked volume file and collects what it finds in m_problems, as
 * errors or milder notes. Both constructors end in load(), which opens the file through a
 * vvBrickStore, then judges signature, survey, value range and mask directory, and last the
 * placement of the stored ranges. The order matters: earlier steps set the file size and the flags
 * for writer, histogram and mask directory that later ones rely on. Files stamped by bvx are held
 * to stricter rules than others. The entry and count methods read the same directories and can be
 * asked separately for one level.
 */
#include "OivVolumeNodes/vv/vvFileChecker.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"
#include "OivVolumeNodes/vv/vvWriterSignature.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

constexpr std::uint32_t TILE_BYTES = vvBrickStore::MASK_TILE_BYTES;

// Directory entries are arbitrary 64-bit values from the file, so position + length could wrap and
// seem to fit; the subtraction cannot, as position is tested first. In a file of 100 bytes, 10
// bytes at 90 are inside, 11 are not.
bool inside(std::uint64_t position, std::uint64_t length, std::uint64_t fileSize) {
    return position <= fileSize && length <= fileSize - position;
}

// The second number is one past the last byte: 512 bytes at 4096 read "bytes 4096 to 4608".
std::string at(std::uint64_t position, std::uint64_t length) {
    return "bytes " + std::to_string(position) + " to " + std::to_string(position + length);
}

} // namespace

// The store is handed a raw pointer, while m_file keeps the ownership; the file has to exist
// before the store is built on it.
vvFileChecker::vvFileChecker(const std::string& path, std::unique_ptr<vvFile> file)
    : m_path(path), m_file(std::move(file)), m_store(std::make_unique<vvBrickStore>(m_file.get())) {
    load(nullptr);
}

// Works on a store that is already open, sharing it instead of opening the path again; here the
// path serves for messages and for the size of a refused file.
vvFileChecker::vvFileChecker(const std::string& path, const vvBrickStore& open)
    : m_path(path), m_store(std::make_unique<vvBrickStore>()) {
    load(&open);
}

vvFileChecker::~vvFileChecker() = default;

std::string vvFileChecker::brickName(int level, int bx, int by, int bz) {
    return "level " + std::to_string(level) + " brick (" + std::to_string(bx) + ", " +
           std::to_string(by) + ", " + std::to_string(bz) + ")";
}

std::string vvFileChecker::columnName(int level, int bx, int by) {
    return "level " + std::to_string(level) + " column (" + std::to_string(bx) + ", " +
           std::to_string(by) + ")";
}

void vvFileChecker::load(const vvBrickStore* open) {
    // Filled by open() alone and not read afterwards. It hides the member function of the same
    // name, hence this->info() below.
    vvBrickedSeismicInfo info;
    const bool accepted = open ? m_store->openSharing(*open) : m_store->open(m_path.c_str(), &info);
    // Separates a file that could not be opened from one that was opened and then refused for its
    // contents. The first is reported under its path, the second at the place the store names.
    m_opened = m_store->status() != vvBrickStore::STATUS_OPEN_FAILED;
    // The size of the file the store read; a refused file is closed again, so by its name.
    if (accepted)
        m_fileSize = m_store->file()->size();
    else
        m_fileSize = m_opened ? vvFile::fileSize(m_path.c_str()) : 0;
    if (!accepted) {
        m_problems.error(m_store->reasonKind(), m_opened ? m_store->reasonPlace() : m_path);
        return;
    }
    // Set before the checks because they read it to choose between the strict rules and the
    // general ones.
    m_writtenByBvx = vvWriterSignature::isStamped(this->info());
    // These two need the info header alone, so they run ahead of the format test and report even
    // on a file whose samples cannot be converted.
    checkSignature();
    checkSurvey();
    if (!vvSampleFormatIsConverted(this->info().sampleFormat)) {
        m_problems.error("unsupported sample format",
                         "code " + std::to_string(this->info().sampleFormat));
        return;
    }
    m_bytesPerSample = vvBrickStore::sampleFormatSize(this->info().sampleFormat);
    checkRecords();
    checkMaskDirectory();
    // Means that the samples can be read, not that the file has no errors: problems found by the
    // two checks above do not stop it. Both must run before checkPlacement(), which uses their
    // m_hasHistogram and m_hasMaskDirectory.
    m_readable = true;
    checkPlacement();
}

namespace {

// 17 significant digits tell any two doubles apart, so two values that differ never print alike in
// a message; std::to_string would show 1e-9 as 0.000000.
std::string floatText(double v) {
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}

// The annotations a corner must carry by the axes: corner 0 the first lines, 1 the last
// inline, 2 the last crossline, 3 both last.
struct CornerLines {
    std::int64_t inl[4];
    std::int64_t xl[4];
};

// Widened to 64 bits before multiplying, so a last line beyond 32 bits is computed instead of
// overflowing. With inlines from 100, 51 of them in steps of 2, and crosslines from 300, 11 in
// steps of 1, the last lines are 200 and 310, and the corners (100, 300), (200, 300), (100, 310)
// and (200, 310).
CornerLines cornerLines(const vvInfoHeader& ih) {
    const std::int64_t f0 = ih.cornerAnnotation0[0], f1 = ih.cornerAnnotation1[0];
    const std::int64_t l0 = f0 + (std::int64_t(ih.size[0]) - 1) * ih.increment[0];
    const std::int64_t l1 = f1 + (std::int64_t(ih.size[1]) - 1) * ih.increment[1];
    return {{f0, l0, f0, l0}, {f1, f1, l1, l1}};
}

} // namespace

void vvFileChecker::checkSignature() {
    const vvInfoHeader& ih = info();
    // A file without a stamp is no problem here; it is judged by the general rules.
    if (vvWriterSignature::stateOf(ih) != vvWriterSignature::DAMAGED)
        return;
    // What the file says about itself cannot be trusted, nor which rules hold for it.
    m_problems.error("damaged bvx signature", "reserved floats " + floatText(ih.reserved[0]) +
                                                  ", " + floatText(ih.reserved[1]) + ", " +
                                                  floatText(ih.reserved[2]));
}

void vvFileChecker::checkSurvey() {
    const vvInfoHeader& ih = info();
    if (ih.coordinateUnit > 2)
        m_problems.error("unknown coordinate unit",
                         "code " + std::to_string(ih.coordinateUnit) + " (0, 1 and 2 exist)");
    // Reports each bad corner and carries on, as the annotation tests below do not use the
    // coordinates.
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(ih.cornerX[k]) || !std::isfinite(ih.cornerY[k]))
            m_problems.error("corner coordinates not finite",
                             "corner " + std::to_string(k) + ": x " + floatText(ih.cornerX[k]) +
                                 ", y " + floatText(ih.cornerY[k]));
    // An axis without lines has no last line: size 0 would put it one increment before the first.
    if (ih.size[0] <= 0 || ih.size[1] <= 0)
        return;
    // The format fixes corner 0 and the far ends of the two edges that meet there (either
    // way round); bvx writes corner 1 along the inlines, the opposite corner 3 and the starts
    // of the first lines as well.
    const CornerLines want = cornerLines(ih);
    // Last lines past 32 bits fit no annotation: a numbering problem of its own, not this.
    for (int k = 0; k < 4; ++k)
        if (want.inl[k] != std::int32_t(want.inl[k]) || want.xl[k] != std::int32_t(want.xl[k]))
            return;
    // Whether stored corner k carries the lines that the axes give to corner `as`; a differing
    // pair of numbers asks for a swapped corner.
    auto fits = [&](int k, int as) {
        return ih.cornerAnnotation0[k] == want.inl[as] && ih.cornerAnnotation1[k] == want.xl[as];
    };
    const bool edgesFit = (fits(1, 1) && fits(2, 2)) || (fits(1, 2) && fits(2, 1));
    for (int k = 1; k < 4; ++k) {
        // A bvx file must have corners 1, 2 and 3 each in its own place. In other files corner 3
        // is not judged, and 1 and 2 only when neither arrangement fits. With corner 1 at (100,
        // 310) and corner 2 at (200, 300) in the survey of cornerLines(), another writer's file
        // passes, while a bvx file gets two errors.
        const bool bad = m_writtenByBvx ? !fits(k, k) : k < 3 && !edgesFit && !fits(k, k);
        if (bad)
            m_problems.error("corner annotation does not fit the axes",
                             "corner " + std::to_string(k) + ": inline " +
                                 std::to_string(ih.cornerAnnotation0[k]) + ", crossline " +
                                 std::to_string(ih.cornerAnnotation1[k]) +
                                 " (the axes give inline " + std::to_string(want.inl[k]) +
                                 ", crossline " + std::to_string(want.xl[k]) + ")");
    }
    if (!m_writtenByBvx)
        return;
    if (ih.start[0] != ih.cornerAnnotation0[0] || ih.start[1] != ih.cornerAnnotation1[0])
        m_problems.error("axis starts differ from corner 0",
                         "starts " + std::to_string(ih.start[0]) + ", " +
                             std::to_string(ih.start[1]) + "; corner 0: inline " +
                             std::to_string(ih.cornerAnnotation0[0]) + ", crossline " +
                             std::to_string(ih.cornerAnnotation1[0]));
    // bvx's corners are an affine map of the grid: the opposite corner closes the
    // parallelogram (to rounding of the stored doubles).
    for (int c = 0; c < 2; ++c) {
        const double* v = c == 0 ? ih.cornerX : ih.cornerY;
        const double closing = v[1] + v[2] - v[0];
        // The tolerance grows with the coordinates, since the rounding of doubles does: around
        // 500000 it is 0.0005. The floor of 1.0 keeps it from shrinking to nothing near the
        // origin.
        const double scale = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), 1.0});
        // Written as a negated <= so that a NaN in corner 3 fails too, as a comparison with NaN is
        // false. When closing itself is not finite, the coordinate test above has already spoken
        // or the sum has no usable value.
        if (std::isfinite(closing) && !(std::fabs(v[3] - closing) <= 1e-9 * scale))
            m_problems.error("corner 3 does not close the survey's parallelogram",
                             std::string(c == 0 ? "x " : "y ") + floatText(v[3]) +
                                 " where corners 0, 1 and 2 give " + floatText(closing));
    }
}

void vvFileChecker::checkRecords() {
    const vvInfoHeader& ih = info();
    if (ih.size[0] == 0 || ih.size[1] == 0 || ih.size[2] == 0)
        m_problems.note("empty volume", "a size is 0");

    // Position 0 only means the range was never written.
    m_hasHistogram = header().histogramPosition.value() != 0;
    if (!m_hasHistogram) {
        if (m_writtenByBvx)
            m_problems.error("no histogram record", "its position is 0");
        else
            m_problems.note("no histogram record", "the value range is unknown");
        return;
    }
    const float lo = histogram().minValue;
    const float hi = histogram().maxValue;
    // Finiteness comes first, as NaN would pass the lo > hi test. Equal ends are left alone for
    // float samples, where a volume of one value is legitimate.
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi)
        m_problems.error("bad value range",
                         "minimum " + std::to_string(lo) + ", maximum " + std::to_string(hi));
    else if (lo == hi && ih.sampleFormat != SAMPLE_FLOAT32)
        m_problems.error("empty value range", "integer codes need a minimum below the maximum");
}

void vvFileChecker::checkMaskDirectory() {
    // The store reads a mask directory that does not fit the file as absent; a file says
    // it has one, so that is an error of the file.
    const std::uint64_t masksAt = header().traceMaskDirectoryPosition.value();
    // Entries are 8 bytes each, and the count is widened before the multiplication so that the
    // product is formed in 64 bits.
    const std::uint64_t maskBytes = static_cast<std::uint64_t>(levels().maskCount()) * 8;
    // True only for a directory wholly within the file; maskEntry() relies on it and otherwise
    // answers MISSING without asking the store.
    m_hasMaskDirectory = masksAt != 0 && inside(masksAt, maskBytes, m_fileSize);
    if (masksAt == 0) {
        if (m_writtenByBvx)
            m_problems.error("no trace-mask directory", "its position is 0");
        else
            m_problems.note("no trace-mask directory", "every trace counts as live");
    } else if (!m_hasMaskDirectory) {
        m_problems.error("trace-mask directory past the end of the file", at(masksAt, maskBytes));
    }
}

// The result is either a byte position in the file or one of the markers MISSING and CONSTANT, so
// compare with both before using it as a position. A level without a slot in the directory reads
// as MISSING. The brick indices are passed on without a test here.
std::uint64_t vvFileChecker::brickEntry(int level, int bx, int by, int bz) const {
    const int slot = levels().slotOfLevel(level);
    if (slot < 0)
        return MISSING;
    return m_store->brickEntry(levels().brickIndex(bx, by, bz, slot)).value();
}

std::uint64_t vvFileChecker::maskEntry(int level, int bx, int by) const {
    const int slot = levels().slotOfLevel(level);
    if (slot < 0 || !m_hasMaskDirectory)
        return MISSING;
    return m_store->maskEntry(levels().maskIndex(bx, by, slot)).value();
}

// Counts by the directory entries alone: present means neither marker, even if the position lies
// past the end of the file. For 4 x 3 x 2 bricks there are 12 columns, and missing, constant and
// present grow by 24 together.
vvFileChecker::LevelCounts vvFileChecker::countsOf(int level) const {
    LevelCounts c;
    for (int a = 0; a < 3; ++a)
        c.bricks[a] = levels().levelBricks(level, a);
    for (int bx = 0; bx < c.bricks[0]; ++bx) {
        for (int by = 0; by < c.bricks[1]; ++by) {
            ++c.columns;
            if (maskEntry(level, bx, by) != MISSING)
                ++c.maskTiles;
            for (int bz = 0; bz < c.bricks[2]; ++bz) {
                const std::uint64_t e = brickEntry(level, bx, by, bz);
                if (e == MISSING)
                    ++c.missing;
                else if (e == CONSTANT)
                    ++c.constant;
                else
                    ++c.present;
            }
        }
    }
    return c;
}

void vvFileChecker::levelDims(int level, int dims[3]) const {
    for (int a = 0; a < 3; ++a)
        dims[a] = vvLevelGeometry::levelSamples(info().size[a], level);
}

// Every stored thing as a byte range, named only when a problem needs its name.
struct vvFileChecker::Span {
    enum class Kind { Record, Brick, MaskTile };
    enum Record { FILE_HEADER, INFO_HEADER, HISTOGRAM, BRICK_DIRECTORY, MASK_DIRECTORY };

    // Half open: end is the first byte after the range, so neighbours that touch do not overlap.
    std::uint64_t start;
    std::uint64_t end;
    Kind kind;
    int level; // the Record of a record
    int b[3];

    std::string name() const {
        // Indexed by the Record value kept in level, so the order must follow that enum.
        static const char* const RECORDS[] = {"the file header", "the info header",
                                              "the histogram record", "the brick directory",
                                              "the trace-mask directory"};
        switch (kind) {
        case Kind::Record:
            return RECORDS[level];
        case Kind::Brick:
            return brickName(level, b[0], b[1], b[2]);
        case Kind::MaskTile:
            break;
        }
        return "the mask tile of " + columnName(level, b[0], b[1]);
    }
};

void vvFileChecker::checkPlacement() {
    std::vector<Span> spans;
    auto record = [&](Span::Record which, std::uint64_t start, std::uint64_t length) {
        // Position 0 means that a record is absent, except for the file header, which really lies
        // there.
        if (start != 0 || which == Span::FILE_HEADER)
            spans.push_back(Span{start, start + length, Span::Kind::Record, which, {0, 0, 0}});
    };
    const vvFileHeader& h = header();
    const std::uint64_t bricksBytes = static_cast<std::uint64_t>(levels().brickCount()) * 8;
    const std::uint64_t maskBytes = static_cast<std::uint64_t>(levels().maskCount()) * 8;
    record(Span::FILE_HEADER, 0, vvFileHeader::SIZE);
    record(Span::INFO_HEADER, h.infoHeaderPosition.value(), vvInfoHeader::SIZE);
    if (m_hasHistogram)
        record(Span::HISTOGRAM, h.histogramPosition.value(), vvHistogramRecord::SIZE);
    record(Span::BRICK_DIRECTORY, h.brickDirectoryPosition.value(), bricksBytes);
    if (m_hasMaskDirectory && maskBytes > 0)
        record(Span::MASK_DIRECTORY, h.traceMaskDirectoryPosition.value(), maskBytes);

    for (int level = 0; level < levels().levelCount(); ++level)
        for (int bx = 0; bx < levels().levelBricks(level, 0); ++bx)
            for (int by = 0; by < levels().levelBricks(level, 1); ++by)
                placeColumn(level, bx, by, spans);

    // Sorted by start, a range can be tested against those before it in one pass, which matters
    // with a range for each stored brick.
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    // The index of the range that reaches furthest so far; comparing with the direct predecessor
    // would miss overlaps. Of [0, 100), [10, 20) and [50, 60), the third begins after the second
    // ends but still lies in the first. Two entries that share one position are caught as well.
    std::size_t widest = 0;
    for (std::size_t k = 1; k < spans.size(); ++k) {
        if (spans[k].start < spans[widest].end)
            m_problems.error("overlapping records",
                             spans[k].name() + " at " +
                                 at(spans[k].start, spans[k].end - spans[k].start) + " overlaps " +
                                 spans[widest].name());
        if (spans[k].end > spans[widest].end)
            widest = k;
    }
}

void vvFileChecker::placeColumn(int level, int bx, int by, std::vector<Span>& spans) {
    const std::uint64_t tile = maskEntry(level, bx, by);
    if (tile == MISSING) {
        // With position 0 the file has no directory, which checkMaskDirectory() has already
        // reported once; repeating it for each column would bury the rest.
        if (header().traceMaskDirectoryPosition.value() != 0) {
            if (m_writtenByBvx)
                m_problems.error("missing mask tile", columnName(level, bx, by));
            else
                m_problems.note("missing mask tile", columnName(level, bx, by));
        }
    } else if (!inside(tile, TILE_BYTES, m_fileSize)) {
        m_problems.error("mask tile past the end of the file",
                         columnName(level, bx, by) + " at " + at(tile, TILE_BYTES));
    } else {
        // Added only after the test against the file size, so the end of the range cannot wrap,
        // and a tile outside the file is not reported as an overlap too.
        spans.push_back(Span{tile, tile + TILE_BYTES, Span::Kind::MaskTile, level, {bx, by, 0}});
    }
    const std::uint64_t payload = brickBytes();
    for (int bz = 0; bz < levels().levelBricks(level, 2); ++bz) {
        const std::uint64_t e = brickEntry(level, bx, by, bz);
        // bvx leaves no entry unwritten in a finished file, so a gap is an error there; from other
        // writers it is merely noted.
        if (e == MISSING) {
            if (m_writtenByBvx)
                m_problems.error("missing brick", brickName(level, bx, by, bz));
            else
                m_problems.note("missing brick (reads leave its samples alone)",
                                brickName(level, bx, by, bz));
        } else if (e == CONSTANT) {
            // A constant brick takes no payload bytes in the file, so it has no range to place.
            continue;
        } else if (!inside(e, payload, m_fileSize)) {
            m_problems.error("brick past the end of the file",
                             brickName(level, bx, by, bz) + " at " + at(e, payload));
        } else {
            spans.push_back(Span{e, e + payload, Span::Kind::Brick, level, {bx, by, bz}});
        }
    }
}
