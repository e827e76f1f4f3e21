/*
 * Checks a bricked volume file by reading its samples twice, on top of the checks of its records
 * that vvFileChecker makes. check() opens the file, tests the line numbering and picks the sample
 * type; readEverything then reads the stored bricks column by column and recounts the histogram
 * from the live level-0 samples, and compareLevels rebuilds the coarser bricks from the level
 * below. The passes share one reader and add their findings to records.problems(), which is
 * assigned to the Result just before each return, so a finding must be added before that. The fill
 * and level comparisons apply to files written by bvx only.
 */
#include "commands/FileChecker.h"

#include "OivVolumeNodes/vv/vvFileChecker.h"
#include "OivVolumeNodes/vv/vvSurveyGeometry.h"
#include "OivVolumeNodes/vv/vvWriterSignature.h"
#include "format/DenseVolume.h"
#include "format/HistogramBuilder.h"
#include "format/LevelBuilder.h"
#include "segy/SegyExporter.h"
#include "util/BvxError.h"
#include "util/FileAccess.h"
#include "util/ProgressBar.h"

#include "OivVolumeNodes/vv/vvBrickLayout.h"
#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvByteOrder.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvFillValue.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <type_traits>
#include <vector>

namespace {

// A stored sample from its little-endian bytes.
template <class T> T decodeSample(const std::uint8_t* in) {
    if constexpr (sizeof(T) == 1) {
        return static_cast<T>(in[0]);
    } else if constexpr (sizeof(T) == 2) {
        // The low byte comes first: 0x34, 0x12 gives 0x1234. Going through uint16_t fixes the 16
        // bits before they become a T, so for a signed T the bytes 0xFF, 0xFF would give -1.
        return static_cast<T>(static_cast<std::uint16_t>(in[0] | (in[1] << 8)));
    } else {
        // Every wider type lands here and is read as a 32-bit float, so a 4-byte integer format
        // would need a branch of its own.
        return vvByteOrder::getF32(in);
    }
}

// A box of a level in the file's own sample type.
bool readBox(vvBrickedSeismicReader& reader, int format, int level, const int origin[3],
             const int size[3], void* dest) {
    // The level is state of the reader, and the callers alternate between a level and the one
    // below it, so it is set before each read.
    return reader.setLevel(level) && reader.readSubVolume(format, origin, size, dest);
}

bool readMaskAt(vvBrickedSeismicReader& reader, int level, const int origin[2], const int size[2],
                std::uint8_t* dest) {
    // The buffer is reused from brick to brick. Clearing it first means that a byte the read
    // leaves alone counts as a dead trace and not as the mask of an earlier box.
    std::memset(dest, 0, static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]));
    return reader.setLevel(level) && reader.readTraceMask(origin, size, dest);
}

// Nine significant digits tell any two different finite 32-bit floats apart, so a stored and an
// expected value that differ in the last bit also print differently.
template <class T> std::string show(T v) {
    std::ostringstream out;
    if constexpr (std::is_floating_point_v<T>)
        out.precision(9);
    // The unary plus promotes an 8-bit sample to int; without it the value 65 would print as the
    // letter A.
    out << +v;
    return out.str();
}

// The level-0 samples of the live traces, brick by brick, into a histogram and counts of
// samples a float file should not hold.
template <class T> struct LiveSamples {
    explicit LiveSamples(const vvFileChecker& records);
    // The live traces of the brick in `brick`, by the mask tile in `tile`.
    void add(int bx, int by, int bz);
    void report(vvProblemList& problems) const;

    // The range comes from the file's histogram record. lo and hi must stay declared ahead of
    // histogram, which is built from them: members are initialised in order of declaration,
    // whatever the constructor's list says.
    float lo;
    float hi;
    int dims[3];
    HistogramBuilder histogram;
    // Raw bytes of the brick read last, at whatever level. readColumn fills it before add() or
    // checkFill looks at it.
    std::vector<std::uint8_t> brick;
    // One byte per trace of the current column, in traceIndex order, non-zero for a live trace. It
    // serves all bricks of the column.
    std::vector<std::uint8_t> tile;
    std::vector<T> trace;
    std::uint64_t outOfRange = 0;
    std::uint64_t nonFinite = 0;
};

// bvx writes the fill code wherever a brick holds no sample of the volume: traces outside
// the level's grid, dead traces and the samples past a trace's end. Anything else there was
// not written by bvx.
template <class T>
void checkFill(vvFileChecker& records, int level, int bx, int by, int bz,
               const LiveSamples<T>& live) {
    const int E = vvBrickLayout::BRICK_EDGE;
    // The fill value is derived from the histogram's minimum and maximum, which is why readColumn
    // calls this only for a file that has a histogram.
    const T fill = static_cast<T>(vvFillValue(
        records.info().sampleFormat, records.histogram().minValue, records.histogram().maxValue));
    std::uint8_t fillBytes[sizeof(T)];
    std::memcpy(fillBytes, &fill, sizeof(T));
    int dims[3];
    records.levelDims(level, dims);
    // How many samples of each trace in this brick belong to the level. Were E 4 and the level 10
    // samples deep, brick 2 would hold min(4, 10 - 8) = 2 of them, and the other 2 would be
    // padding.
    const int zCount = std::min(E, dims[2] - bz * E);
    std::uint64_t foreign = 0;
    std::string first;
    for (int u = 0; u < E; ++u) {
        for (int v = 0; v < E; ++v) {
            const int t = vvBrickLayout::traceIndex(u, v);
            const bool inside = bx * E + u < dims[0] && by * E + v < dims[1];
            const bool dead = !live.tile[static_cast<std::size_t>(t)];
            // The first position that has to hold the fill code: 0 for a trace that is dead or
            // outside the grid, zCount for a live one. A live trace that fills the brick to its
            // end leaves nothing to test.
            const int from = inside && !dead ? zCount : 0;
            // A trace's E samples lie together and the traces follow one another, so sample w of
            // trace t starts at byte (t * E + w) * sizeof(T).
            const std::uint8_t* in =
                live.brick.data() + static_cast<std::size_t>(t) * E * sizeof(T);
            for (int w = from; w < E; ++w) {
                // Bit for bit, so that -0.0 is not the fill 0.0.
                if (std::memcmp(in + w * sizeof(T), fillBytes, sizeof(T)) == 0)
                    continue;
                // Only the first foreign sample is described and the rest are counted, so a brick
                // gives at most one error line. A trace outside the grid is named as such even if
                // its mask byte is 0 too.
                if (foreign++ == 0)
                    first = "first at (" + std::to_string(u) + ", " + std::to_string(v) + ", " +
                            std::to_string(w) + ") of a " +
                            (inside ? (dead ? "dead trace" : "trace past its end")
                                    : "trace outside the grid") +
                            ": " + show(decodeSample<T>(in + w * sizeof(T))) + ", fill " +
                            show(fill);
            }
        }
    }
    if (foreign > 0)
        records.problems().error("padding or dead trace without the fill code",
                                 vvFileChecker::brickName(level, bx, by, bz) + ": " +
                                     std::to_string(foreign) + " samples, " + first);
}

template <class T>
void readColumn(vvFileChecker& records, vvBrickStore& store, ProgressBar& progress, int level,
                int bx, int by, LiveSamples<T>& live, FileChecker::Result& result) {
    std::uint8_t* tile = live.tile.data();
    bool haveTile = false;
    // haveTile guards the shared buffer. After a missing or unreadable tile it may still hold the
    // mask of another column, so the histogram and fill checks are left out for this column while
    // its bricks are still read.
    if (records.maskEntry(level, bx, by) != vvFileChecker::MISSING) {
        haveTile = store.readTraceMaskTile(bx, by, level, tile, -1);
        if (haveTile)
            ++result.tilesRead;
        else
            records.problems().error("unreadable mask tile",
                                     vvFileChecker::columnName(level, bx, by));
    }
    // Without a mask directory the library counts every trace as live.
    if (records.header().traceMaskDirectoryPosition.value() == 0) {
        std::fill(live.tile.begin(), live.tile.end(), 1);
        haveTile = true;
    }
    for (int bz = 0; bz < records.levels().levelBricks(level, 2); ++bz) {
        if (records.brickEntry(level, bx, by, bz) == vvFileChecker::MISSING)
            continue;
        // Advanced after missing bricks are skipped, to agree with the total in readEverything,
        // which adds up present and constant bricks only.
        progress.advance();
        if (!store.readBrick(bx, by, bz, level, live.brick.data(), -1)) {
            records.problems().error("unreadable brick",
                                     vvFileChecker::brickName(level, bx, by, bz));
            // The buffer cannot be relied on after a failed read, so this brick reaches neither
            // the count nor the sample checks; the rest of the column goes on.
            continue;
        }
        ++result.bricksRead;
        // Only level 0 is counted. The coarser levels hold the same traces again in reduced form
        // and would inflate the bins.
        if (level == 0 && haveTile && records.hasHistogram())
            live.add(bx, by, bz);
        if (records.writtenByBvx() && haveTile && records.hasHistogram())
            checkFill<T>(records, level, bx, by, bz, live);
    }
}

template <class T>
LiveSamples<T>::LiveSamples(const vvFileChecker& records)
    : lo(records.histogram().minValue), hi(records.histogram().maxValue), histogram(lo, hi),
      brick(static_cast<std::size_t>(records.brickBytes())), tile(vvBrickLayout::MASK_TILE_BYTES),
      trace(vvBrickLayout::BRICK_EDGE) {
    records.levelDims(0, dims);
}

template <class T> void LiveSamples<T>::add(int bx, int by, int bz) {
    const int E = vvBrickLayout::BRICK_EDGE;
    // Samples past the end of the volume are padding and must not reach the bins, just as the
    // loops below stop at the last inline and crossline of the grid.
    const int zCount = std::min(E, dims[2] - bz * E);
    for (int u = 0; u < E && bx * E + u < dims[0]; ++u) {
        for (int v = 0; v < E && by * E + v < dims[1]; ++v) {
            const int t = vvBrickLayout::traceIndex(u, v);
            if (!tile[static_cast<std::size_t>(t)])
                continue;
            const std::uint8_t* in = brick.data() + static_cast<std::size_t>(t) * E * sizeof(T);
            for (int w = 0; w < zCount; ++w)
                trace[static_cast<std::size_t>(w)] = decodeSample<T>(in + w * sizeof(T));
            // Integer formats skip this test, so both counters stay 0 for them and report() adds
            // nothing.
            if constexpr (std::is_floating_point_v<T>) {
                for (int w = 0; w < zCount; ++w) {
                    const T s = trace[static_cast<std::size_t>(w)];
                    // Finiteness is tested first because a NaN compares false with both bounds and
                    // would otherwise pass as in range. Each bad sample thus adds to exactly one
                    // counter.
                    if (!std::isfinite(s))
                        ++nonFinite;
                    else if (s < lo || s > hi)
                        ++outOfRange;
                }
            }
            // The whole trace goes in, including the samples just counted as bad; the test above
            // counts but does not filter.
            histogram.add(trace.data(), zCount);
        }
    }
}

template <class T> void LiveSamples<T>::report(vvProblemList& problems) const {
    if (nonFinite > 0)
        problems.error("non-finite samples",
                       std::to_string(nonFinite) + " live samples of level 0 are NaN or infinite");
    if (outOfRange > 0)
        problems.error("samples outside the value range",
                       std::to_string(outOfRange) + " live samples of level 0 lie outside [" +
                           show(lo) + ", " + show(hi) + "]");
}

void compareHistogram(vvFileChecker& records, const std::array<std::uint32_t, 256>& counted) {
    const std::uint32_t* stored = records.histogram().bins;
    for (int b = 0; b < HistogramBuilder::BIN_COUNT; ++b) {
        if (stored[b] == counted[static_cast<std::size_t>(b)])
            continue;
        const std::string detail = "bin " + std::to_string(b) + " holds " +
                                   std::to_string(stored[b]) + ", the live samples give " +
                                   std::to_string(counted[static_cast<std::size_t>(b)]);
        // For a bvx file each differing bin is an error of its own. Another program may bin by a
        // different rule, so there the first difference becomes a note and ends the loop.
        if (records.writtenByBvx()) {
            records.problems().error("histogram differs from the samples", detail);
        } else {
            records.problems().note("histogram not binned as bvx bins it", detail);
            break;
        }
    }
}

template <class T>
void readEverything(vvFileChecker& records, vvBrickedSeismicReader& reader, ProgressBar& progress,
                    FileChecker::Result& result) {
    std::uint64_t total = 0;
    for (int level = 0; level < records.levels().levelCount(); ++level) {
        const vvFileChecker::LevelCounts counts = records.countsOf(level);
        total += counts.present + counts.constant;
    }
    progress.start("reading bricks", total);
    // One object serves all levels: its buffers are reused, while its dims and counters concern
    // level 0 alone.
    LiveSamples<T> live(records);
    for (int level = 0; level < records.levels().levelCount(); ++level) {
        const int nb[3] = {records.levels().levelBricks(level, 0),
                           records.levels().levelBricks(level, 1),
                           records.levels().levelBricks(level, 2)};
        // Walking by columns lets readColumn load a mask tile once and use it for all bricks along
        // the trace.
        for (int bx = 0; bx < nb[0]; ++bx)
            for (int by = 0; by < nb[1]; ++by)
                readColumn(records, reader.m_store, progress, level, bx, by, live, result);
    }
    progress.finish();
    // Reported after the whole walk, so each kind of bad sample gives one line with its total and
    // not one line per brick.
    live.report(records.problems());
    if (records.hasHistogram()) {
        result.histogramCompared = true;
        // A brick or mask tile that could not be read added nothing to the bins, so one read error
        // may bring differing bins in its wake.
        compareHistogram(records, live.histogram.bins());
    }
}

// A coarser brick's inputs (eight bricks of the level below), the brick recomputed from
// them and the brick stored, with their trace masks.
template <class T> struct LevelBuffers {
    static constexpr std::size_t E = vvBrickLayout::BRICK_EDGE;
    // Room for a full box of 2E samples a side. The vectors are allocated once for the whole pass;
    // a box cut short by the volume's edge is packed by its own size at the front, and what lies
    // behind it is left over from earlier bricks.
    std::vector<T> source = std::vector<T>(8 * E * E * E);
    std::vector<std::uint8_t> sourceMask = std::vector<std::uint8_t>(4 * E * E);
    std::vector<T> expected = std::vector<T>(E * E * E);
    std::vector<std::uint8_t> expectedMask = std::vector<std::uint8_t>(E * E);
    std::vector<T> stored = std::vector<T>(E * E * E);
    std::vector<std::uint8_t> storedMask = std::vector<std::uint8_t>(E * E);
};

// The boxes a coarser brick is made from (in the level below) and covers (in its level).
struct ChildBoxes {
    int srcOrigin[3], srcSize[3], dstOrigin[3], dstSize[3];
    bool empty = false;

    // Each axis is worked out alone. With E = 4, brick 1, 13 samples below and 7 here, the source
    // starts at 8 and takes min(8, 5) = 5 samples, and the target starts at 4 and takes min(4, 3)
    // = 3.
    ChildBoxes(const int below[3], const int here[3], const int b[3]) {
        const int E = vvBrickLayout::BRICK_EDGE;
        for (int a = 0; a < 3; ++a) {
            srcOrigin[a] = 2 * E * b[a];
            srcSize[a] = std::min(2 * E, below[a] - srcOrigin[a]);
            dstOrigin[a] = E * b[a];
            dstSize[a] = std::min(E, here[a] - dstOrigin[a]);
            // One axis without samples is enough to make the box empty. The caller must test this
            // before it reads, since the sizes may then be zero or negative.
            empty = empty || srcSize[a] <= 0 || dstSize[a] <= 0;
        }
    }
};

// Constant bricks all round: the average of fill values is the fill value, so there is
// nothing to read. The first brick of a column is always compared, for it carries the
// comparison of the column's mask.
bool madeOfConstants(const vvFileChecker& records, int level, const int b[3], const int below[3]) {
    const int E = vvBrickLayout::BRICK_EDGE;
    // A brick that is not stored as constant is always compared, even when all its children are
    // constant.
    if (b[2] == 0 || records.brickEntry(level, b[0], b[1], b[2]) != vvFileChecker::CONSTANT)
        return false;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int l = 0; l < 2; ++l) {
                const int sb[3] = {2 * b[0] + i, 2 * b[1] + j, 2 * b[2] + l};
                // Children that start beyond the level below do not exist and are passed over.
                // With E = 4 and 10 samples below, brick 1 has children 2 and 3; child 3 would
                // start at 12 and is not looked up.
                if (sb[0] * E < below[0] && sb[1] * E < below[1] && sb[2] * E < below[2] &&
                    records.brickEntry(level - 1, sb[0], sb[1], sb[2]) != vvFileChecker::CONSTANT)
                    return false;
            }
    return true;
}

template <class T>
bool compareBrick(vvFileChecker& records, vvBrickedSeismicReader& reader, int level, const int b[3],
                  const ChildBoxes& boxes, LevelBuffers<T>& buf) {
    const int format = records.info().sampleFormat;
    const T fill = static_cast<T>(
        vvFillValue(format, records.histogram().minValue, records.histogram().maxValue));
    const int srcArea[2] = {boxes.srcSize[0], boxes.srcSize[1]};
    // The source box, its mask and the stored brick are read in turn, and the first failure stops
    // the rest, so reduce() runs only on a complete set.
    if (!readBox(reader, format, level - 1, boxes.srcOrigin, boxes.srcSize, buf.source.data()) ||
        !readMaskAt(reader, level - 1, boxes.srcOrigin, srcArea, buf.sourceMask.data()) ||
        !readBox(reader, format, level, boxes.dstOrigin, boxes.dstSize, buf.stored.data())) {
        // Absent bricks are reported already; one that read in the first pass may still
        // fail now, and an unread brick is never taken as sound.
        if (reader.readStatus() != vvBrickStore::STATUS_OK) {
            // This failure now has its own line. A status left standing would make the next absent
            // brick look unreadable and would also bring up the general error at the end of
            // check().
            reader.clearReadStatus();
            records.problems().error("unreadable brick or mask tile",
                                     "while comparing " +
                                         vvFileChecker::brickName(level, b[0], b[1], b[2]) +
                                         " with the level below");
        }
        // False means not compared, and keeps the brick out of levelBricksCompared. A brick that
        // was compared and found different still returns true.
        return false;
    }
    // Fills both the expected samples and the expected mask. compareMask further down relies on
    // that mask, so it has to run before the buffers are used for the next brick.
    LevelBuilder::reduce(buf.source.data(), buf.sourceMask.data(), boxes.srcSize, fill,
                         buf.expected.data(), buf.expectedMask.data());

    const int* size = boxes.dstSize;
    std::uint64_t differing = 0;
    std::string first;
    for (int x = 0; x < size[0]; ++x)
        for (int y = 0; y < size[1]; ++y)
            for (int z = 0; z < size[2]; ++z) {
                const std::size_t k = DenseVolume::index(size, x, y, z);
                // Compared as bytes: -0.0 differs from 0.0, and a NaN equals a NaN with the same
                // bits, which == would get wrong both ways for this purpose.
                if (std::memcmp(&buf.stored[k], &buf.expected[k], sizeof(T)) == 0)
                    continue;
                if (differing++ == 0)
                    first = "first at (" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                            std::to_string(z) + "): stored " + show(buf.stored[k]) + ", expected " +
                            show(buf.expected[k]);
            }
    if (differing > 0)
        records.problems().error("coarser level differs from the average of the level below",
                                 vvFileChecker::brickName(level, b[0], b[1], b[2]) + ": " +
                                     std::to_string(differing) + " samples, " + first);
    // A mask belongs to a column, not to a brick, so the first brick speaks for all. compareMask
    // is defined below; the call depends on T, so it is found through the namespace of buf when
    // the template is instantiated.
    if (b[2] == 0)
        compareMask(records, reader, level, b, boxes, buf);
    return true;
}

template <class T>
void compareMask(vvFileChecker& records, vvBrickedSeismicReader& reader, int level, const int b[3],
                 const ChildBoxes& boxes, LevelBuffers<T>& buf) {
    const int* size = boxes.dstSize;
    const int area[2] = {size[0], size[1]};
    // A failure here is reported and cleared, but compareBrick still returns true, for the samples
    // have already been compared by then.
    if (!readMaskAt(reader, level, boxes.dstOrigin, area, buf.storedMask.data())) {
        reader.clearReadStatus();
        records.problems().error("unreadable mask tile",
                                 "while comparing " + vvFileChecker::columnName(level, b[0], b[1]) +
                                     " with the level below");
        return;
    }
    std::uint64_t differs = 0;
    for (int x = 0; x < size[0]; ++x)
        for (int y = 0; y < size[1]; ++y) {
            // Masks are packed by the box's own width, not by E: in a box 3 by 5, trace (2, 1) is
            // at 2 * 5 + 1 = 11.
            const std::size_t k = static_cast<std::size_t>(x) * size[1] + y;
            // Only live against dead matters, so the mask bytes 1 and 255 count as equal.
            if ((buf.storedMask[k] != 0) != (buf.expectedMask[k] != 0))
                ++differs;
        }
    if (differs > 0)
        records.problems().error("coarser trace mask differs from the level below",
                                 vvFileChecker::columnName(level, b[0], b[1]) + ": " +
                                     std::to_string(differs) + " traces");
}

template <class T>
void compareLevels(vvFileChecker& records, vvBrickedSeismicReader& reader, ProgressBar& progress,
                   FileChecker::Result& result) {
    // Other writers may build their levels any way they like; only ours has a known rule.
    if (!records.writtenByBvx())
        return;
    const int levels = records.levels().levelCount();
    std::uint64_t total = 0;
    // Counts every brick place of the coarser levels, empty or not, since the loop advances the
    // bar before it skips any. The cast comes first so that the product is formed in 64 bits.
    for (int level = 1; level < levels; ++level)
        total += static_cast<std::uint64_t>(records.levels().levelBricks(level, 0)) *
                 records.levels().levelBricks(level, 1) * records.levels().levelBricks(level, 2);
    progress.start("comparing levels", total);
    LevelBuffers<T> buffers;
    for (int level = 1; level < levels; ++level) {
        int below[3];
        int here[3];
        records.levelDims(level - 1, below);
        records.levelDims(level, here);
        const int nb[3] = {records.levels().levelBricks(level, 0),
                           records.levels().levelBricks(level, 1),
                           records.levels().levelBricks(level, 2)};
        for (int bx = 0; bx < nb[0]; ++bx)
            for (int by = 0; by < nb[1]; ++by)
                for (int bz = 0; bz < nb[2]; ++bz) {
                    progress.advance();
                    const int b[3] = {bx, by, bz};
                    const ChildBoxes boxes(below, here, b);
                    if (boxes.empty)
                        continue;
                    // A brick made of constants counts as recomputed without being read; the ||
                    // keeps compareBrick from running for it.
                    if (madeOfConstants(records, level, b, below) ||
                        compareBrick(records, reader, level, b, boxes, buffers))
                        ++result.levelBricksCompared;
                }
    }
    progress.finish();
}

// Every brick and tile read, then every coarser level recomputed, in the file's sample type.
template <class T>
void checkSamples(vvFileChecker& records, vvBrickedSeismicReader& reader, ProgressBar& progress,
                  FileChecker::Result& result) {
    // This pass goes first because it names each unreadable brick by itself; the second reads the
    // same data again in boxes that span several bricks.
    readEverything<T>(records, reader, progress, result);
    compareLevels<T>(records, reader, progress, result);
}

// What the other subcommands need of the geometry: line numbers and times that fit
// 32 bits, and a sample step that a slice can walk and a SEG-Y header can hold.
void checkNumbering(vvFileChecker& records, const vvBrickedSeismicInfo& info) {
    const vvSurveyGeometry g = vvSurveyGeometry::fromInfo(info);
    const std::string numbering = g.numberingProblem();
    // An empty string stands for no problem; otherwise the text goes into the error as its detail.
    if (!numbering.empty())
        records.problems().error("line numbering does not fit 32 bits", numbering);
    if (g.sampleInterval <= 0) {
        records.problems().error("sample increment not positive",
                                 std::to_string(g.sampleInterval) + " per sample along the trace");
    } else {
        // Widened to 64 bits before multiplying, so that a large step cannot overflow before it is
        // compared with the limit. A step of 4 at 1000 microseconds per unit gives 4000.
        const std::int64_t us = static_cast<std::int64_t>(g.sampleInterval) *
                                vvWriterSignature::microsecondsPerStep(records.info());
        if (us > SegyExporter::MAX_INTERVAL_US)
            records.problems().error("sample increment too large to export",
                                     std::to_string(us) + " us; SEG-Y holds at most " +
                                         std::to_string(SegyExporter::MAX_INTERVAL_US));
    }
    // Only the two line axes are tested here, the sample step having been dealt with above. A
    // single line may have step 0, since there is no second one to share its number.
    for (int axis = 0; axis < 2; ++axis)
        if (info.m_increment[axis] == 0 && info.m_size[axis] > 1)
            records.problems().error(axis == 0 ? "inline step is 0" : "crossline step is 0",
                                     "every line would carry the same number");
}

} // namespace

FileChecker::FileChecker(ProgressBar& progress) : m_progress(progress) {}

FileChecker::Result FileChecker::check(const std::string& path) {
    Result result;
    vvFileChecker records(path, FileAccess::make());
    // A file that is not there has nothing to check: an error of the run, not a verdict.
    if (!records.opened())
        throw BvxError(BvxError::cannotOpen(path));
    result.writtenByBvx = records.writtenByBvx();
    if (!records.isReadable()) {
        // Records that cannot be read give no basis for finding bricks, so the result goes back
        // with the findings so far and with its read counts untouched.
        result.problems = records.problems();
        return result;
    }
    // The reader works on a file object separate from the one given to records, through a raw
    // pointer. Declared before the reader, it is destroyed after it.
    const std::unique_ptr<vvFile> file = FileAccess::make();
    vvBrickedSeismicReader reader(file.get());
    vvBrickedSeismicInfo info;
    if (!reader.open(path.c_str(), &info, true)) {
        // A failure to open is a finding about the file, not an exception: the store's reason
        // becomes an error in the result.
        records.problems().error(reader.m_store.reasonKind(), reader.m_store.reasonPlace());
        result.problems = records.problems();
        return result;
    }
    checkNumbering(records, info);
    // The records check let only the converted formats through.
    vvWithSampleType(records.info().sampleFormat, [&](auto sample) {
        // Only the type of sample is used, never its value; it selects the instantiation of both
        // passes.
        checkSamples<decltype(sample)>(records, reader, m_progress, result);
        return true;
    });
    if (!records.writtenByBvx())
        records.problems().note("rules of the files bvx writes not applied",
                                "another program wrote the file: complete directories, the "
                                "histogram's bins, the coarser levels, the fill code in padding "
                                "and dead traces, corner 3 and the axis starts");
    // Nothing that failed to read may pass for sound, wherever it was met.
    if (reader.readStatus() != vvBrickStore::STATUS_OK)
        records.problems().error("unreadable brick or mask tile",
                                 "the file could not be read in full");
    reader.close();
    // Taken last, after the closing note and the read-status error have been added.
    result.problems = records.problems();
    return result;
}
