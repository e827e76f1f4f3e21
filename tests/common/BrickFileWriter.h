#pragma once

// Small bricked files for the tests, written brick by brick through the brick store's
// write side.

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The description of a volume of the given sizes and sample format, with the steps of a
// new info header (1, 1, 4) and everything else zero.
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

// Index of sample (u, v, w) within a brick, and of trace (u, v) within a mask tile, as the
// file lays them out: 64 column blocks of 8 x 8 traces of 64 samples. Worked out here from
// the format rather than taken from the library, so that the reader's tests check its own
// layout arithmetic.
inline int sampleInBrick(int u, int v, int w) {
    return ((u / 8) * 8 + v / 8) * 4096 + ((u % 8) * 8 + v % 8) * 64 + w;
}
inline int traceInTile(int u, int v) {
    return ((u / 8) * 8 + v / 8) * 64 + (u % 8) * 8 + v % 8;
}

// Stores a value as one sample of the format, in the host's byte order (samples travel
// from file to caller as they are).
inline void putSample(int format, double value, unsigned char* out) {
    switch (format) {
    case SAMPLE_INT16:
    case SAMPLE_UINT16: {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int32_t>(value));
        std::memcpy(out, &v, 2);
        break;
    }
    case SAMPLE_FLOAT32: {
        const auto v = static_cast<float>(value);
        std::memcpy(out, &v, 4);
        break;
    }
    default:
        *out = static_cast<unsigned char>(static_cast<std::int32_t>(value));
        break;
    }
}

// Writes a bricked file through the store. Bricks not written are absent; columns whose
// mask is not written have no tile. Destruction stores the directories and the header.
class BrickFileWriter {
public:
    BrickFileWriter(const std::string& name, const vvBrickedSeismicInfo& info)
        : m_store(nullptr), m_format(info.m_sampleFormat),
          m_created(m_store.create(name.c_str(), &info)), m_ok(m_created) {}
    BrickFileWriter(const std::string& name, int format, int size0, int size1, int size2)
        : BrickFileWriter(name, makeInfo(size0, size1, size2, format)) {}
    ~BrickFileWriter() { close(); }

    BrickFileWriter(const BrickFileWriter&) = delete;
    BrickFileWriter& operator=(const BrickFileWriter&) = delete;

    bool created() const { return m_created; }
    // Every write so far succeeded.
    bool ok() const { return m_ok; }
    int format() const { return m_format; }
    int levelCount() const { return m_store.m_levelCount; }
    int bricks(int level, int axis) const { return m_store.levelBricks(level, axis); }

    // Brick (bx, by, bz) of the level whose sample at (x, y, z) of the level's grid is
    // value(x, y, z); integer formats take the value as their code.
    bool brick(int bx, int by, int bz, int level,
               const std::function<double(int x, int y, int z)>& value) {
        const int bps = vvBrickStore::sampleFormatSize(m_format);
        std::vector<unsigned char> data(static_cast<std::size_t>(vvBrickStore::BRICK_SAMPLES) *
                                        static_cast<std::size_t>(bps));
        for (int u = 0; u < 64; ++u)
            for (int v = 0; v < 64; ++v)
                for (int w = 0; w < 64; ++w)
                    putSample(m_format, value(bx * 64 + u, by * 64 + v, bz * 64 + w),
                              &data[static_cast<std::size_t>(sampleInBrick(u, v, w)) *
                                    static_cast<std::size_t>(bps)]);
        return track(m_store.writeBrick(bx, by, bz, level, data.data()));
    }
    bool constant(int bx, int by, int bz, int level = 0) {
        return track(m_store.markBrickConstant(bx, by, bz, level));
    }
    // The mask tile of column (bx, by) whose byte for trace (u, v) of the column is live(u, v).
    bool mask(int bx, int by, int level, const std::function<unsigned char(int u, int v)>& live) {
        unsigned char tile[4096];
        for (int u = 0; u < 64; ++u)
            for (int v = 0; v < 64; ++v)
                tile[traceInTile(u, v)] = live(u, v);
        return track(m_store.writeTraceMaskTile(bx, by, level, tile));
    }
    bool liveMask(int bx, int by, int level = 0) {
        return mask(bx, by, level, [](int, int) { return static_cast<unsigned char>(1); });
    }
    // The value range, with bins firstBin, firstBin + 1, ...
    bool histogram(float minValue, float maxValue, unsigned int firstBin = 0) {
        unsigned int bins[256];
        for (unsigned int i = 0; i < 256; ++i)
            bins[i] = firstBin + i;
        return track(m_store.setHistogram(maxValue, minValue, bins));
    }
    // Stores the directories and the header: true when every write succeeded.
    bool close() {
        m_store.close();
        return m_ok && m_store.status() == vvBrickStore::STATUS_OK;
    }

private:
    bool track(bool written) {
        m_ok = m_ok && written;
        return written;
    }

    vvBrickStore m_store;
    int m_format;
    bool m_created;
    bool m_ok;
};

} // namespace testsupport
