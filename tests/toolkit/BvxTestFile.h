#pragma once

// Writes small bricked files for the adaptor's tests through the store's write side.

#include "../vv/vvBrickedSeismicReaderTestVolume.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <functional>
#include <string>
#include <vector>

namespace bvxtest {

// Stored value of a sample, given its level and its place (axes 0, 1, 2) in that level's
// grid; integer formats take it as their code.
using SampleFn = std::function<double(int level, int a0, int a1, int a2)>;

// The file's sample and trace layout and the host-order sample store are the reader
// tests' own.
using readertest::putSample;
using readertest::sampleInBrick;
using readertest::traceInTile;

inline vvBrickedSeismicInfo makeInfo(int size0, int size1, int size2, int format) {
    vvBrickedSeismicInfo info;
    info.m_size[0] = size0;
    info.m_size[1] = size1;
    info.m_size[2] = size2;
    info.m_increment[0] = info.m_increment[1] = 1;
    info.m_increment[2] = 4;
    info.m_sampleFormat = format;
    return info;
}

class Writer {
public:
    Writer(const std::string& name, const vvBrickedSeismicInfo& info)
        : m_format(info.m_sampleFormat), m_ok(m_store.create(name.c_str(), &info)) {}

    bool ok() const { return m_ok; }
    int levelCount() const { return m_store.m_levelCount; }
    int bricks(int level, int axis) const { return m_store.levelBricks(level, axis); }

    bool brick(int level, int bx, int by, int bz, const SampleFn& value) {
        const int bytes = vvBrickStore::sampleFormatSize(m_format);
        std::vector<unsigned char> data(static_cast<std::size_t>(vvBrickStore::BRICK_SAMPLES) *
                                        bytes);
        for (int u = 0; u < 64; ++u) {
            for (int v = 0; v < 64; ++v) {
                for (int w = 0; w < 64; ++w) {
                    putSample(m_format, value(level, 64 * bx + u, 64 * by + v, 64 * bz + w),
                              &data[static_cast<std::size_t>(sampleInBrick(u, v, w)) * bytes]);
                }
            }
        }
        m_ok = m_store.writeBrick(bx, by, bz, level, data.data()) && m_ok;
        return m_ok;
    }

    // Every brick of the level.
    bool level(int level, const SampleFn& value) {
        for (int bz = 0; bz < bricks(level, 2); ++bz) {
            for (int by = 0; by < bricks(level, 1); ++by) {
                for (int bx = 0; bx < bricks(level, 0); ++bx) {
                    brick(level, bx, by, bz, value);
                }
            }
        }
        return m_ok;
    }

    // A mask tile for every column of every level: all traces live except those that
    // dead(level, a0, a1) names.
    bool masks(const std::function<bool(int level, int a0, int a1)>& dead = {}) {
        for (int level = 0; level < levelCount(); ++level) {
            for (int by = 0; by < bricks(level, 1); ++by) {
                for (int bx = 0; bx < bricks(level, 0); ++bx) {
                    std::vector<unsigned char> tile(vvBrickStore::MASK_TILE_BYTES, 1);
                    for (int u = 0; u < 64 && dead; ++u) {
                        for (int v = 0; v < 64; ++v) {
                            if (dead(level, 64 * bx + u, 64 * by + v)) {
                                tile[static_cast<std::size_t>(traceInTile(u, v))] = 0;
                            }
                        }
                    }
                    m_ok = m_store.writeTraceMaskTile(bx, by, level, tile.data()) && m_ok;
                }
            }
        }
        return m_ok;
    }

    bool range(float minValue, float maxValue) {
        const unsigned int bins[256] = {};
        m_ok = m_store.setHistogram(maxValue, minValue, bins) && m_ok;
        return m_ok;
    }

    // Stores the directories and the header.
    bool close() {
        m_store.close();
        return m_ok && m_store.status() == vvBrickStore::STATUS_OK;
    }

private:
    vvBrickStore m_store;
    int m_format;
    bool m_ok;
};

} // namespace bvxtest
