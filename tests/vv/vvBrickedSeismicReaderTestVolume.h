#pragma once

// Small bricked files for the reader's tests, written with the store's write side, and a
// vvFile that records what the store asks of it.

#include "TestSupport.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace readertest {

constexpr int BRICK_SAMPLES = 262144;
constexpr int PART_SAMPLES = 4096;

inline int bytesPerSample(int format) {
    switch (format) {
    case SAMPLE_INT16:
    case SAMPLE_UINT16:
        return 2;
    case SAMPLE_FLOAT32:
        return 4;
    default:
        return 1;
    }
}

// Index of sample (u, v, w) within a brick, and of trace (u, v) within a mask tile, as the
// file lays them out: 64 column blocks of 8 x 8 traces of 64 samples.
inline int sampleInBrick(int u, int v, int w) {
    return ((u / 8) * 8 + v / 8) * 4096 + ((u % 8) * 8 + v % 8) * 64 + w;
}
inline int traceInTile(int u, int v) {
    return ((u / 8) * 8 + v / 8) * 64 + (u % 8) * 8 + v % 8;
}

// Stored value of the sample at (x, y, z) of a level's grid: distinct steps along each
// axis, so a sample that lands one place off along any axis shows. Integer formats give
// their code, float a physical value in -1 .. 1.
inline double pattern(int format, int level, int x, int y, int z) {
    const int k8 = (x * 7 + y * 13 + z * 3 + level * 17) % 256;
    switch (format) {
    case SAMPLE_INT8:
        return k8 - 128;
    case SAMPLE_UINT8:
        return k8;
    case SAMPLE_INT16:
        return (x * 97 + y * 31 + z * 3 + level * 1001) % 65536 - 32768;
    case SAMPLE_UINT16:
        return (x * 97 + y * 31 + z * 3 + level * 1001) % 65536;
    default:
        return static_cast<float>(k8 / 127.5 - 1.0);
    }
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

// Writes a bricked file brick by brick. Bricks not written are absent; masks not written
// leave their column without a tile.
class VolumeWriter {
public:
    VolumeWriter(const std::string& name, int format, int size0, int size1, int size2)
        : m_store(nullptr), m_format(format) {
        m_info.m_sampleFormat = format;
        m_info.m_size[0] = size0;
        m_info.m_size[1] = size1;
        m_info.m_size[2] = size2;
        m_info.m_increment[0] = m_info.m_increment[1] = 1;
        m_info.m_increment[2] = 4;
        m_created = m_store.create(name.c_str(), &m_info);
    }
    ~VolumeWriter() { close(); }

    bool created() const { return m_created; }

    // A brick of the level's pattern, or of one value everywhere.
    bool brick(int bx, int by, int bz, int level = 0) {
        return brickOf(bx, by, bz, level,
                       [&](int x, int y, int z) { return pattern(m_format, level, x, y, z); });
    }
    bool brickOf(int bx, int by, int bz, int level,
                 const std::function<double(int, int, int)>& value) {
        const int bps = bytesPerSample(m_format);
        std::vector<unsigned char> data(static_cast<std::size_t>(BRICK_SAMPLES) * bps);
        for (int u = 0; u < 64; ++u)
            for (int v = 0; v < 64; ++v)
                for (int w = 0; w < 64; ++w)
                    putSample(m_format, value(bx * 64 + u, by * 64 + v, bz * 64 + w),
                              &data[static_cast<std::size_t>(sampleInBrick(u, v, w)) * bps]);
        return m_store.writeBrick(bx, by, bz, level, data.data());
    }
    bool constant(int bx, int by, int bz, int level = 0) {
        return m_store.markBrickConstant(bx, by, bz, level);
    }
    // A mask tile whose byte for trace (u, v) of the column is live(u, v).
    bool mask(int bx, int by, int level, const std::function<unsigned char(int, int)>& live) {
        unsigned char tile[4096];
        for (int u = 0; u < 64; ++u)
            for (int v = 0; v < 64; ++v)
                tile[traceInTile(u, v)] = live(u, v);
        return m_store.writeTraceMaskTile(bx, by, level, tile);
    }
    bool liveMask(int bx, int by, int level = 0) {
        return mask(bx, by, level, [](int, int) { return static_cast<unsigned char>(1); });
    }
    bool histogram(float minValue, float maxValue, unsigned int firstBin = 0) {
        unsigned int bins[256];
        for (unsigned int i = 0; i < 256; ++i)
            bins[i] = firstBin + i;
        return m_store.setHistogram(maxValue, minValue, bins);
    }
    void close() { m_store.close(); }

private:
    vvBrickStore m_store;
    vvBrickedSeismicInfo m_info;
    int m_format;
    bool m_created = false;
};

// A whole volume with every brick of level 0 written, every column's mask live and the
// given value range.
inline bool writeFullVolume(const std::string& name, int format, int size0, int size1, int size2,
                            float minValue = -1.0f, float maxValue = 1.0f) {
    VolumeWriter w(name, format, size0, size1, size2);
    bool ok = w.created();
    for (int bx = 0; bx * 64 < size0; ++bx)
        for (int by = 0; by * 64 < size1; ++by) {
            ok = ok && w.liveMask(bx, by);
            for (int bz = 0; bz * 64 < size2; ++bz)
                ok = ok && w.brick(bx, by, bz);
        }
    return ok && w.histogram(minValue, maxValue);
}

// Rewrites the file header's position of the trace-mask directory (offset 16) as 0, the
// mark of a file that has no masks at all.
inline void dropMaskDirectory(const std::string& name) {
    std::vector<std::uint8_t> bytes = testsupport::readAll(name);
    if (bytes.size() >= 24)
        std::memset(bytes.data() + 16, 0, 8);
    testsupport::writeAll(name, bytes);
}

// Forwards to the real file and records the names opened and every positioned read.
class CountingFile : public vvFile {
public:
    struct Read {
        std::uint64_t position;
        std::uint32_t size;
    };

    bool open(const char* name, bool readOnly, bool randomAccess) override {
        openedNames.push_back(name ? name : "");
        return vvFile::open(name, readOnly, randomAccess);
    }
    bool readAt(std::uint64_t position, std::uint32_t size, void* buffer) override {
        reads.push_back({position, size});
        return vvFile::readAt(position, size, buffer);
    }

    // Reads of exactly `size` bytes since the last clear.
    std::vector<Read> readsOfSize(std::uint32_t size) const {
        std::vector<Read> out;
        for (const Read& r : reads)
            if (r.size == size)
                out.push_back(r);
        return out;
    }

    std::vector<std::string> openedNames;
    std::vector<Read> reads;
};

struct Box {
    int origin[3];
    int size[3];
    std::size_t count() const {
        return static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]) *
               static_cast<std::size_t>(size[2]);
    }
};

inline std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "origin (" << b.origin[0] << "," << b.origin[1] << "," << b.origin[2] << ") size ("
              << b.size[0] << "," << b.size[1] << "," << b.size[2] << ")";
}

// Element of box position (X, Y, Z) in the two layouts the reader delivers.
inline std::size_t elementOf(const Box& b, bool traceOrder, int X, int Y, int Z) {
    const std::size_t s0 = b.size[0], s1 = b.size[1], s2 = b.size[2];
    return traceOrder ? Z + s2 * (Y + s1 * static_cast<std::size_t>(X))
                      : X + s0 * (Y + s1 * static_cast<std::size_t>(Z));
}

// Compares every element of a delivered box with expect(x, y, z), the value wanted for the
// sample at grid position (x, y, z).
template <typename T, typename F>
::testing::AssertionResult boxMatches(const std::vector<T>& got, const Box& b, bool traceOrder,
                                      F expect) {
    std::size_t wrong = 0;
    std::ostringstream first;
    for (int X = 0; X < b.size[0]; ++X)
        for (int Y = 0; Y < b.size[1]; ++Y)
            for (int Z = 0; Z < b.size[2]; ++Z) {
                const int x = b.origin[0] + X, y = b.origin[1] + Y, z = b.origin[2] + Z;
                const T want = static_cast<T>(expect(x, y, z));
                const T have = got[elementOf(b, traceOrder, X, Y, Z)];
                if (std::memcmp(&want, &have, sizeof(T)) != 0) {
                    if (wrong == 0)
                        first << "sample (" << x << "," << y << "," << z << ") is " << +have
                              << ", expected " << +want;
                    ++wrong;
                }
            }
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << wrong << " of " << b.count() << " samples wrong in " << b
           << (traceOrder ? " (trace order)" : "") << "; first: " << first.str();
}

// A reader working through a counting file. The file outlives the reader.
struct CountingReader {
    CountingFile file;
    vvBrickedSeismicReader reader{&file};
    vvBrickedSeismicInfo info;

    bool open(const std::string& name, bool traceOrder = false) {
        const bool ok = reader.open(name.c_str(), &info, traceOrder);
        file.reads.clear();
        return ok;
    }
};

} // namespace readertest
