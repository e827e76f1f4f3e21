/*
 * Reads the structure of a bricked volume file, without its samples, and records what is wrong
 * with it. load() follows the positions from the file header to the info header, histogram and
 * directories, and checks each range against the file size before reading it. Once the directories
 * are in memory, checkPlacement() verifies that bricks and mask tiles lie inside the file and that
 * no two stored ranges overlap. Findings go to a shared problem list as errors or notes; some gaps
 * are errors in files stamped by this tool and notes in others. The lookups by level and brick
 * work on the loaded directories.
 */
#include "format/BvxLayout.h"

#include "format/BvxSignature.h"
#include "format/SampleCodec.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvFilePosition.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t TILE_BYTES = vvBrickStore::MASK_TILE_BYTES;
// Upper bound of one directory read: 1 MiB, or 131072 entries of 8 bytes.
constexpr std::uint32_t CHUNK = 1u << 20;

// Compares by subtraction because position + length could wrap around 64 bits for a corrupt
// position. The first test keeps the subtraction from going below zero.
bool inside(std::uint64_t position, std::uint64_t length, std::uint64_t fileSize) {
    return position <= fileSize && length <= fileSize - position;
}

// The second number is exclusive, one past the last byte.
std::string at(std::uint64_t position, std::uint64_t length) {
    return "bytes " + std::to_string(position) + " to " + std::to_string(position + length);
}

// Reads a directory of `count` entries in bounded pieces (its size has been checked
// against the file's).
bool readDirectory(vvFile& file, std::uint64_t position, std::uint64_t count,
                   std::vector<std::uint64_t>& out) {
    out.assign(static_cast<std::size_t>(count), 0);
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t done = 0; done < count;) {
        // A directory of 300000 entries takes three reads, of 131072, 131072 and 37856 entries.
        const std::uint64_t n = std::min<std::uint64_t>(count - done, CHUNK / 8);
        bytes.resize(static_cast<std::size_t>(n * 8));
        // On failure `out` keeps the entries of the earlier pieces, so a caller that carries on
        // has to reset it.
        if (!file.readAt(position + done * 8, static_cast<std::uint32_t>(n * 8), bytes.data()))
            return false;
        for (std::uint64_t k = 0; k < n; ++k) {
            vvFilePosition entry;
            entry.decode(bytes.data() + k * 8);
            out[static_cast<std::size_t>(done + k)] = entry.value();
        }
        done += n;
    }
    return true;
}

bool readableFormat(int format) {
    return format == SAMPLE_INT8 || format == SAMPLE_UINT8 || format == SAMPLE_INT16 ||
           format == SAMPLE_UINT16 || format == SAMPLE_FLOAT32;
}

} // namespace

// Problems with the file's content are recorded in m_problems, and load() simply returns early
// when it cannot go on.
BvxLayout::BvxLayout(const std::string& path) : m_path(path) {
    load();
}

std::string BvxLayout::brickName(int level, int bx, int by, int bz) {
    return "level " + std::to_string(level) + " brick (" + std::to_string(bx) + ", " +
           std::to_string(by) + ", " + std::to_string(bz) + ")";
}

std::string BvxLayout::columnName(int level, int bx, int by) {
    return "level " + std::to_string(level) + " column (" + std::to_string(bx) + ", " +
           std::to_string(by) + ")";
}

// The order matters: each step needs what the previous one decoded. A problem that makes later
// steps meaningless returns and leaves m_readable unset; others are recorded and the checks
// continue, so one run can report several.
void BvxLayout::load() {
    vvFile file;
    if (!file.open(m_path.c_str(), true, true)) {
        m_problems.error("cannot open the file", m_path);
        return;
    }
    m_opened = true;
    m_fileSize = file.size();
    std::uint8_t head[vvFileHeader::SIZE];
    // The size is tested first, so a short file is reported without attempting the read.
    if (m_fileSize < vvFileHeader::SIZE || !file.readAt(0, vvFileHeader::SIZE, head)) {
        m_problems.error("not a bricked volume file", "shorter than the 40-byte file header (" +
                                                          std::to_string(m_fileSize) + " bytes)");
        return;
    }
    m_header.decode(head);
    if (!m_header.hasValidMagic()) {
        m_problems.error("not a bricked volume file", "no \"VBS\" magic at its start");
        return;
    }
    if (m_header.version != vvFileHeader::CURRENT_VERSION) {
        m_problems.error("unsupported version", "version " + std::to_string(m_header.version) +
                                                    " (only version 1 exists)");
        return;
    }

    const std::uint64_t infoAt = m_header.infoHeaderPosition.value();
    std::uint8_t infoBytes[vvInfoHeader::SIZE];
    // Offset 0 belongs to the file header, so a position of 0 can stand for a record that was not
    // written. The histogram and the directories follow the same rule.
    if (infoAt == 0) {
        m_problems.error("no info header", "its position is 0");
        return;
    }
    if (!inside(infoAt, vvInfoHeader::SIZE, m_fileSize) ||
        !file.readAt(infoAt, vvInfoHeader::SIZE, infoBytes)) {
        m_problems.error("info header past the end of the file", at(infoAt, vvInfoHeader::SIZE));
        return;
    }
    m_info.decode(infoBytes);
    // Decided before the optional parts are examined, because it selects between error and note
    // for them.
    m_writtenByBvx = BvxSignature::isStamped(m_info);
    // Has to come before the level table is built from these sizes.
    for (int a = 0; a < 3; ++a) {
        if (m_info.size[a] < 0) {
            m_problems.error("negative volume size",
                             "axis " + std::to_string(a) + ": " + std::to_string(m_info.size[a]));
            return;
        }
    }
    // The brick and mask counts used below come from this table, so a failed build ends the load.
    if (!m_levels.build(m_info.size)) {
        m_problems.error("volume too large", "its directories would not fit the format");
        return;
    }
    // The sample format fixes the size of a brick's payload, and without it no brick range could
    // be checked.
    if (!readableFormat(m_info.sampleFormat)) {
        m_problems.error("unsupported sample format",
                         "code " + std::to_string(m_info.sampleFormat));
        return;
    }
    m_bytesPerSample = SampleCodec::bytesPerSampleOf(m_info.sampleFormat);
    if (m_info.coordinateUnit > 2)
        m_problems.note("unknown coordinate unit", "code " + std::to_string(m_info.coordinateUnit));
    if (m_info.size[0] == 0 || m_info.size[1] == 0 || m_info.size[2] == 0)
        m_problems.note("empty volume", "a size is 0");

    // The library reads the histogram record whatever its position, so one past the end
    // makes the file unreadable; position 0 only means the range was never written.
    const std::uint64_t histogramAt = m_header.histogramPosition.value();
    if (histogramAt == 0) {
        if (m_writtenByBvx)
            m_problems.error("no histogram record", "its position is 0");
        else
            m_problems.note("no histogram record", "the value range is unknown");
    } else {
        std::uint8_t record[vvHistogramRecord::SIZE];
        if (!inside(histogramAt, vvHistogramRecord::SIZE, m_fileSize) ||
            !file.readAt(histogramAt, vvHistogramRecord::SIZE, record)) {
            m_problems.error("histogram record past the end of the file",
                             at(histogramAt, vvHistogramRecord::SIZE));
            return;
        }
        // The record counts as present from here on, even with a bad range, so checkPlacement()
        // still includes its bytes in the overlap test.
        m_histogram.decode(record);
        m_hasHistogram = true;
        const float lo = m_histogram.minValue;
        const float hi = m_histogram.maxValue;
        // Non-finite ends are tested first, since comparisons with NaN would come out false. Equal
        // ends are accepted for float samples, as in a volume with one constant value. None of
        // these errors stops the load.
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi)
            m_problems.error("bad value range",
                             "minimum " + std::to_string(lo) + ", maximum " + std::to_string(hi));
        else if (lo == hi && m_info.sampleFormat != SAMPLE_FLOAT32)
            m_problems.error("empty value range", "integer codes need a minimum below the maximum");
    }

    const std::uint64_t bricksAt = m_header.brickDirectoryPosition.value();
    const std::uint64_t brickCount = static_cast<std::uint64_t>(m_levels.brickCount());
    if (bricksAt == 0) {
        m_problems.error("no brick directory", "its position is 0");
        return;
    }
    // The range test runs before readDirectory() allocates, so memory for the directory is bounded
    // by the file's real size, whatever the header claims.
    if (!inside(bricksAt, brickCount * 8, m_fileSize) ||
        !readDirectory(file, bricksAt, brickCount, m_bricks)) {
        m_problems.error("brick directory past the end of the file", at(bricksAt, brickCount * 8));
        return;
    }
    const std::uint64_t masksAt = m_header.traceMaskDirectoryPosition.value();
    const std::uint64_t maskCount = static_cast<std::uint64_t>(m_levels.maskCount());
    // Sized even when there is no directory, so lookups for valid columns find an entry.
    m_masks.assign(static_cast<std::size_t>(maskCount), 0);
    if (masksAt == 0) {
        if (m_writtenByBvx)
            m_problems.error("no trace-mask directory", "its position is 0");
        else
            m_problems.note("no trace-mask directory", "every trace counts as live");
    } else if (!inside(masksAt, maskCount * 8, m_fileSize) ||
               !readDirectory(file, masksAt, maskCount, m_masks)) {
        m_problems.error("trace-mask directory past the end of the file",
                         at(masksAt, maskCount * 8));
        // Drops entries from a read that failed halfway. The load goes on, since bricks can be
        // examined without masks.
        m_masks.assign(static_cast<std::size_t>(maskCount), 0);
    }
    // Set before the placement check: headers and brick directory are usable now, and a misplaced
    // brick is a recorded problem that does not take this back.
    m_readable = true;
    checkPlacement();
}

// The directory is arranged by slot, which need not equal the level number. Unknown levels and
// coordinates outside the level return MISSING, as does everything when the load stopped before
// the directory was read.
std::uint64_t BvxLayout::brickEntry(int level, int bx, int by, int bz) const {
    const int slot = m_levels.slotOfLevel(level);
    const std::int64_t index = m_levels.brickIndex(bx, by, bz, slot);
    if (slot < 0 || index < 0 || index >= static_cast<std::int64_t>(m_bricks.size()))
        return MISSING;
    return m_bricks[static_cast<std::size_t>(index)];
}

// Takes no bz because one mask tile serves the whole column of bricks.
std::uint64_t BvxLayout::maskEntry(int level, int bx, int by) const {
    const int slot = m_levels.slotOfLevel(level);
    const std::int64_t index = m_levels.maskIndex(bx, by, slot);
    if (slot < 0 || index < 0 || index >= static_cast<std::int64_t>(m_masks.size()))
        return MISSING;
    return m_masks[static_cast<std::size_t>(index)];
}

// Each brick falls into exactly one of missing, constant and present, so the three add up to the
// level's brick total.
BvxLayout::LevelCounts BvxLayout::countsOf(int level) const {
    LevelCounts c;
    for (int a = 0; a < 3; ++a)
        c.bricks[a] = m_levels.levelBricks(level, a);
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

// Halves with rounding up, so a partial voxel at the edge survives: 300 becomes 150, 75, then 38.
// The wider type keeps d + 1 from overflowing at the largest int, and negative sizes count as 0.
void BvxLayout::levelDims(int level, int dims[3]) const {
    for (int a = 0; a < 3; ++a) {
        long long d = std::max(0, m_info.size[a]);
        for (int k = 0; k < level; ++k)
            d = (d + 1) / 2;
        dims[a] = static_cast<int>(d);
    }
}

// Works in two passes: first every range that lies in the file is collected and the others are
// reported, then the collected ranges are sorted and swept for overlaps.
void BvxLayout::checkPlacement() {
    // Every stored thing as a byte range, named only when a problem needs its name.
    enum class SpanKind { Record, Brick, MaskTile };
    // Indexes RECORDS below, so both lists must keep the same order. The value is stored in a
    // span's `level`.
    enum Record { FILE_HEADER, INFO_HEADER, HISTOGRAM, BRICK_DIRECTORY, MASK_DIRECTORY };
    struct Span {
        std::uint64_t start;
        // Exclusive, so ranges that merely touch do not overlap.
        std::uint64_t end;
        SpanKind kind;
        int level; // the Record of a record
        int b[3];
    };
    static const char* const RECORDS[] = {"the file header", "the info header",
                                          "the histogram record", "the brick directory",
                                          "the trace-mask directory"};
    auto nameOf = [](const Span& s) {
        switch (s.kind) {
        case SpanKind::Record:
            return std::string(RECORDS[s.level]);
        case SpanKind::Brick:
            return brickName(s.level, s.b[0], s.b[1], s.b[2]);
        // Leaves the switch for the return below it, which gives every path a result.
        case SpanKind::MaskTile:
            break;
        }
        return "the mask tile of " + columnName(s.level, s.b[0], s.b[1]);
    };
    std::vector<Span> spans;
    // Skips records whose position is 0, since they were not written; the file header is the one
    // that really starts there.
    auto record = [&](Record which, std::uint64_t start, std::uint64_t length) {
        if (start != 0 || which == FILE_HEADER)
            spans.push_back(Span{start, start + length, SpanKind::Record, which, {0, 0, 0}});
    };
    record(FILE_HEADER, 0, vvFileHeader::SIZE);
    record(INFO_HEADER, m_header.infoHeaderPosition.value(), vvInfoHeader::SIZE);
    if (m_hasHistogram)
        record(HISTOGRAM, m_header.histogramPosition.value(), vvHistogramRecord::SIZE);
    record(BRICK_DIRECTORY, m_header.brickDirectoryPosition.value(), m_bricks.size() * 8);
    if (m_header.traceMaskDirectoryPosition.value() != 0 && m_masks.size() > 0)
        record(MASK_DIRECTORY, m_header.traceMaskDirectoryPosition.value(), m_masks.size() * 8);

    // Stored bricks all have this size, edge bricks included, so a start position is enough to
    // know the range.
    const std::uint64_t payload = brickBytes();
    for (int level = 0; level < m_levels.levelCount(); ++level) {
        const int nb[3] = {m_levels.levelBricks(level, 0), m_levels.levelBricks(level, 1),
                           m_levels.levelBricks(level, 2)};
        for (int bx = 0; bx < nb[0]; ++bx) {
            for (int by = 0; by < nb[1]; ++by) {
                const std::uint64_t tile = maskEntry(level, bx, by);
                if (tile == MISSING) {
                    // With no directory at all, load() has already reported that once, and
                    // repeating it for each column would bury other findings.
                    if (m_header.traceMaskDirectoryPosition.value() != 0) {
                        if (m_writtenByBvx)
                            m_problems.error("missing mask tile", columnName(level, bx, by));
                        else
                            m_problems.note("missing mask tile", columnName(level, bx, by));
                    }
                } else if (!inside(tile, TILE_BYTES, m_fileSize)) {
                    // Ranges outside the file are reported but not collected, so the sweep below
                    // works on ends that cannot have wrapped.
                    m_problems.error("mask tile past the end of the file",
                                     columnName(level, bx, by) + " at " + at(tile, TILE_BYTES));
                } else {
                    spans.push_back(
                        Span{tile, tile + TILE_BYTES, SpanKind::MaskTile, level, {bx, by, 0}});
                }
                for (int bz = 0; bz < nb[2]; ++bz) {
                    const std::uint64_t e = brickEntry(level, bx, by, bz);
                    // Both special entries are tested before the range check because they are
                    // markers and not positions. A constant brick has no payload in the file and
                    // so contributes no span.
                    if (e == MISSING) {
                        if (m_writtenByBvx)
                            m_problems.error("missing brick", brickName(level, bx, by, bz));
                        else
                            m_problems.note("missing brick (reads leave its samples alone)",
                                            brickName(level, bx, by, bz));
                    } else if (e == CONSTANT) {
                        continue;
                    } else if (!inside(e, payload, m_fileSize)) {
                        m_problems.error("brick past the end of the file",
                                         brickName(level, bx, by, bz) + " at " + at(e, payload));
                    } else {
                        spans.push_back(Span{e, e + payload, SpanKind::Brick, level, {bx, by, bz}});
                    }
                }
            }
        }
    }

    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    // Index of the span that reaches furthest so far. Comparing direct neighbours would miss
    // cases: with 0 to 100, 10 to 20 and 50 to 60, the third overlaps the first but not the
    // second.
    std::size_t widest = 0;
    for (std::size_t k = 1; k < spans.size(); ++k) {
        // Two directory entries with the same position also end up here. A span is reported at
        // most once, against the furthest-reaching one before it.
        if (spans[k].start < spans[widest].end)
            m_problems.error("overlapping records",
                             nameOf(spans[k]) + " at " +
                                 at(spans[k].start, spans[k].end - spans[k].start) + " overlaps " +
                                 nameOf(spans[widest]));
        // Updated after the test, so a span is not compared with itself.
        if (spans[k].end > spans[widest].end)
            widest = k;
    }
}
