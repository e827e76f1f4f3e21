#include "commands/FileChecker.h"

#include "format/BrickLayout.h"
#include "format/BvxLayout.h"
#include "format/HistogramBuilder.h"
#include "format/LevelBuilder.h"
#include "format/SampleCodec.h"
#include "util/ProgressBar.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvByteOrder.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <type_traits>
#include <vector>

namespace {

// A stored sample from its little-endian bytes.
template <class T> T decodeSample(const std::uint8_t* in) {
    if constexpr (sizeof(T) == 1) {
        return static_cast<T>(in[0]);
    } else if constexpr (sizeof(T) == 2) {
        return static_cast<T>(static_cast<std::uint16_t>(in[0] | (in[1] << 8)));
    } else {
        return vvByteOrder::getF32(in);
    }
}

template <class T>
bool readBoxAs(vvBrickedSeismicReader& reader, int level, const int origin[3], const int size[3],
               T* dest) {
    if (!reader.setLevel(level))
        return false;
    if constexpr (std::is_same_v<T, std::int8_t>)
        return reader.readSubVolumeInt8(origin, size, dest);
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return reader.readSubVolumeUInt8(origin, size, dest);
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return reader.readSubVolumeInt16(origin, size, dest);
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return reader.readSubVolumeUInt16(origin, size, dest);
    else
        return reader.readSubVolumeFloat(origin, size, dest);
}

bool readMaskAt(vvBrickedSeismicReader& reader, int level, const int origin[2], const int size[2],
                std::uint8_t* dest) {
    std::memset(dest, 0, static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]));
    return reader.setLevel(level) && reader.readTraceMask(origin, size, dest);
}

template <class T> std::string show(T v) {
    std::ostringstream out;
    if constexpr (std::is_floating_point_v<T>)
        out.precision(9);
    out << +v;
    return out.str();
}

} // namespace

FileChecker::FileChecker(ProgressBar& progress) : m_progress(progress) {}

FileChecker::Result FileChecker::check(const std::string& path) {
    Result result;
    BvxLayout layout(path);
    result.writtenByBvx = layout.writtenByBvx();
    if (!layout.isReadable()) {
        result.problems = layout.problems();
        return result;
    }
    vvBrickedSeismicReader reader;
    vvBrickedSeismicInfo info;
    if (!reader.open(path.c_str(), &info, true)) {
        layout.problems().error("the library cannot open the file",
                                "status " + std::to_string(reader.m_store.status()));
        result.problems = layout.problems();
        return result;
    }
    switch (layout.info().sampleFormat) {
    case SAMPLE_INT8:
        readEverything<std::int8_t>(layout, reader, result);
        compareLevels<std::int8_t>(layout, reader, result);
        break;
    case SAMPLE_UINT8:
        readEverything<std::uint8_t>(layout, reader, result);
        compareLevels<std::uint8_t>(layout, reader, result);
        break;
    case SAMPLE_INT16:
        readEverything<std::int16_t>(layout, reader, result);
        compareLevels<std::int16_t>(layout, reader, result);
        break;
    case SAMPLE_UINT16:
        readEverything<std::uint16_t>(layout, reader, result);
        compareLevels<std::uint16_t>(layout, reader, result);
        break;
    default:
        readEverything<float>(layout, reader, result);
        compareLevels<float>(layout, reader, result);
        break;
    }
    reader.close();
    result.problems = layout.problems();
    return result;
}

template <class T>
void FileChecker::readEverything(BvxLayout& layout, vvBrickedSeismicReader& reader,
                                 Result& result) {
    vvBrickStore& store = reader.m_store;
    const int levels = layout.levels().levelCount();
    const float lo = layout.histogram().minValue;
    const float hi = layout.histogram().maxValue;
    const int size2 = layout.info().size[2];
    HistogramBuilder histogram(lo, hi);
    std::uint64_t outOfRange = 0;
    std::uint64_t nonFinite = 0;

    std::uint64_t total = 0;
    for (int level = 0; level < levels; ++level) {
        const BvxLayout::LevelCounts counts = layout.countsOf(level);
        total += counts.present + counts.constant;
    }
    m_progress.start("reading bricks", total);

    std::vector<std::uint8_t> brick(static_cast<std::size_t>(layout.brickBytes()));
    std::vector<std::uint8_t> tile(BrickLayout::TILE_BYTES);
    std::vector<T> trace(BrickLayout::EDGE);
    for (int level = 0; level < levels; ++level) {
        int dims[3];
        layout.levelDims(level, dims);
        const int nb[3] = {layout.levels().levelBricks(level, 0),
                           layout.levels().levelBricks(level, 1),
                           layout.levels().levelBricks(level, 2)};
        for (int bx = 0; bx < nb[0]; ++bx) {
            for (int by = 0; by < nb[1]; ++by) {
                bool haveTile = false;
                if (layout.maskEntry(level, bx, by) != BvxLayout::MISSING) {
                    haveTile = store.readTraceMaskTile(bx, by, level, tile.data(), -1);
                    if (haveTile)
                        ++result.tilesRead;
                    else
                        layout.problems().error("unreadable mask tile",
                                                BvxLayout::columnName(level, bx, by));
                }
                // Without a mask directory the library counts every trace as live.
                if (layout.header().traceMaskDirectoryPosition.value() == 0) {
                    std::fill(tile.begin(), tile.end(), 1);
                    haveTile = true;
                }
                for (int bz = 0; bz < nb[2]; ++bz) {
                    if (layout.brickEntry(level, bx, by, bz) == BvxLayout::MISSING)
                        continue;
                    m_progress.advance();
                    if (!store.readBrick(bx, by, bz, level, brick.data(), -1)) {
                        layout.problems().error("unreadable brick",
                                                BvxLayout::brickName(level, bx, by, bz));
                        continue;
                    }
                    ++result.bricksRead;
                    if (level != 0 || !haveTile || !layout.hasHistogram())
                        continue;
                    // The live samples of level 0 inside the volume feed the histogram.
                    const int zCount = std::min(BrickLayout::EDGE, size2 - bz * BrickLayout::EDGE);
                    for (int u = 0; u < BrickLayout::EDGE && bx * 64 + u < dims[0]; ++u) {
                        for (int v = 0; v < BrickLayout::EDGE && by * 64 + v < dims[1]; ++v) {
                            const int t = BrickLayout::traceIndex(u, v);
                            if (!tile[static_cast<std::size_t>(t)])
                                continue;
                            const std::uint8_t* in =
                                brick.data() + static_cast<std::size_t>(t) * 64 * sizeof(T);
                            for (int w = 0; w < zCount; ++w)
                                trace[static_cast<std::size_t>(w)] =
                                    decodeSample<T>(in + w * sizeof(T));
                            if constexpr (std::is_floating_point_v<T>) {
                                for (int w = 0; w < zCount; ++w) {
                                    const T s = trace[static_cast<std::size_t>(w)];
                                    if (!std::isfinite(s))
                                        ++nonFinite;
                                    else if (s < lo || s > hi)
                                        ++outOfRange;
                                }
                            }
                            histogram.add(trace.data(), zCount);
                        }
                    }
                }
            }
        }
    }
    m_progress.finish();

    if (nonFinite > 0)
        layout.problems().error("non-finite samples",
                                std::to_string(nonFinite) +
                                    " live samples of level 0 are NaN or infinite");
    if (outOfRange > 0)
        layout.problems().error("samples outside the value range",
                                std::to_string(outOfRange) +
                                    " live samples of level 0 lie outside [" + show(lo) + ", " +
                                    show(hi) + "]");
    if (!layout.hasHistogram())
        return;
    result.histogramCompared = true;
    const auto& counted = histogram.bins();
    const std::uint32_t* stored = layout.histogram().bins;
    for (int b = 0; b < HistogramBuilder::BIN_COUNT; ++b) {
        if (stored[b] == counted[static_cast<std::size_t>(b)])
            continue;
        const std::string detail = "bin " + std::to_string(b) + " holds " +
                                   std::to_string(stored[b]) + ", the live samples give " +
                                   std::to_string(counted[static_cast<std::size_t>(b)]);
        if (layout.writtenByBvx()) {
            layout.problems().error("histogram differs from the samples", detail);
        } else {
            layout.problems().note("histogram not binned as bvx bins it", detail);
            break;
        }
    }
}

template <class T>
void FileChecker::compareLevels(BvxLayout& layout, vvBrickedSeismicReader& reader, Result& result) {
    // Other writers may build their levels any way they like; only ours has a known rule.
    if (!layout.writtenByBvx())
        return;
    const int levels = layout.levels().levelCount();
    const SampleCodec codec(layout.info().sampleFormat, layout.histogram().minValue,
                            layout.histogram().maxValue);
    const T fill = static_cast<T>(codec.fillCode());
    std::uint64_t total = 0;
    for (int level = 1; level < levels; ++level)
        total += static_cast<std::uint64_t>(layout.levels().levelBricks(level, 0)) *
                 layout.levels().levelBricks(level, 1) * layout.levels().levelBricks(level, 2);
    m_progress.start("comparing levels", total);

    const int E = BrickLayout::EDGE;
    std::vector<T> source(static_cast<std::size_t>(8) * E * E * E);
    std::vector<std::uint8_t> sourceMask(static_cast<std::size_t>(4) * E * E);
    std::vector<T> expected(static_cast<std::size_t>(E) * E * E);
    std::vector<std::uint8_t> expectedMask(static_cast<std::size_t>(E) * E);
    std::vector<T> stored(expected.size());
    std::vector<std::uint8_t> storedMask(expectedMask.size());

    for (int level = 1; level < levels; ++level) {
        int below[3];
        int here[3];
        layout.levelDims(level - 1, below);
        layout.levelDims(level, here);
        const int nb[3] = {layout.levels().levelBricks(level, 0),
                           layout.levels().levelBricks(level, 1),
                           layout.levels().levelBricks(level, 2)};
        for (int bx = 0; bx < nb[0]; ++bx) {
            for (int by = 0; by < nb[1]; ++by) {
                for (int bz = 0; bz < nb[2]; ++bz) {
                    m_progress.advance();
                    const int b[3] = {bx, by, bz};
                    int srcOrigin[3], srcSize[3], dstOrigin[3], dstSize[3];
                    bool empty = false;
                    for (int a = 0; a < 3; ++a) {
                        srcOrigin[a] = 2 * E * b[a];
                        srcSize[a] = std::min(2 * E, below[a] - srcOrigin[a]);
                        dstOrigin[a] = E * b[a];
                        dstSize[a] = std::min(E, here[a] - dstOrigin[a]);
                        empty = empty || srcSize[a] <= 0 || dstSize[a] <= 0;
                    }
                    if (empty)
                        continue;
                    // Constant bricks all round: the average of fill values is the fill
                    // value, so there is nothing to read. The first brick of a column is
                    // always compared, for it carries the comparison of the column's mask.
                    bool allConstant =
                        layout.brickEntry(level, bx, by, bz) == BvxLayout::CONSTANT && bz != 0;
                    for (int i = 0; i < 2 && allConstant; ++i)
                        for (int j = 0; j < 2 && allConstant; ++j)
                            for (int l = 0; l < 2 && allConstant; ++l) {
                                const int sb[3] = {2 * bx + i, 2 * by + j, 2 * bz + l};
                                if (sb[0] * E < below[0] && sb[1] * E < below[1] &&
                                    sb[2] * E < below[2])
                                    allConstant = layout.brickEntry(level - 1, sb[0], sb[1],
                                                                    sb[2]) == BvxLayout::CONSTANT;
                            }
                    if (allConstant) {
                        ++result.levelBricksCompared;
                        continue;
                    }
                    const int srcArea[2] = {srcSize[0], srcSize[1]};
                    if (!readBoxAs(reader, level - 1, srcOrigin, srcSize, source.data()) ||
                        !readMaskAt(reader, level - 1, srcOrigin, srcArea, sourceMask.data()) ||
                        !readBoxAs(reader, level, dstOrigin, dstSize, stored.data()))
                        continue; // unreadable bricks are reported already
                    LevelBuilder::reduce(source.data(), sourceMask.data(), srcSize, fill,
                                         expected.data(), expectedMask.data());
                    ++result.levelBricksCompared;

                    std::uint64_t differing = 0;
                    std::string first;
                    for (int x = 0; x < dstSize[0]; ++x)
                        for (int y = 0; y < dstSize[1]; ++y)
                            for (int z = 0; z < dstSize[2]; ++z) {
                                const std::size_t k = BrickLayout::denseIndex(dstSize, x, y, z);
                                if (std::memcmp(&stored[k], &expected[k], sizeof(T)) == 0)
                                    continue;
                                if (differing++ == 0)
                                    first = "first at (" + std::to_string(x) + ", " +
                                            std::to_string(y) + ", " + std::to_string(z) +
                                            "): stored " + show(stored[k]) + ", expected " +
                                            show(expected[k]);
                            }
                    if (differing > 0)
                        layout.problems().error(
                            "coarser level differs from the average of the level below",
                            BvxLayout::brickName(level, bx, by, bz) + ": " +
                                std::to_string(differing) + " samples, " + first);

                    if (bz != 0)
                        continue;
                    const int dstArea[2] = {dstSize[0], dstSize[1]};
                    readMaskAt(reader, level, dstOrigin, dstArea, storedMask.data());
                    std::uint64_t maskDiffers = 0;
                    for (int x = 0; x < dstSize[0]; ++x)
                        for (int y = 0; y < dstSize[1]; ++y) {
                            const std::size_t k = static_cast<std::size_t>(x) * dstSize[1] + y;
                            if ((storedMask[k] != 0) != (expectedMask[k] != 0))
                                ++maskDiffers;
                        }
                    if (maskDiffers > 0)
                        layout.problems().error("coarser trace mask differs from the level below",
                                                BvxLayout::columnName(level, bx, by) + ": " +
                                                    std::to_string(maskDiffers) + " traces");
                }
            }
        }
    }
    m_progress.finish();
}
