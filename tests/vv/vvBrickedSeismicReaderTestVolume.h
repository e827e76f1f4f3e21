#pragma once

// The sample pattern of the reader's tests, whole volumes of it, and the boxes the tests
// read.

#include "BrickFileWriter.h"
#include "TestFiles.h"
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

using testsupport::BrickFileWriter;
using testsupport::CountingFile;
using testsupport::putSample;
using testsupport::sampleInBrick;
using testsupport::traceInTile;

constexpr int BRICK_SAMPLES = 262144;
constexpr int PART_SAMPLES = 4096;

inline int bytesPerSample(int format) {
    return vvBrickStore::sampleFormatSize(format);
}

// Stored value of the sample at (x, y, z) of a level's grid: distinct steps along each
// axis, so a sample that lands one place off along any axis shows. Integer formats give
// their code, float a physical value in -1 .. 1.
inline double patternSample(int format, int level, int x, int y, int z) {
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

// A brick of the level's pattern.
inline bool patternBrick(BrickFileWriter& w, int bx, int by, int bz, int level = 0) {
    return w.brick(bx, by, bz, level,
                   [&](int x, int y, int z) { return patternSample(w.format(), level, x, y, z); });
}

// A whole volume with every brick of level 0 written, every column's mask live and the
// given value range.
inline bool writeFullVolume(const std::string& name, int format, int size0, int size1, int size2,
                            float minValue = -1.0f, float maxValue = 1.0f) {
    BrickFileWriter w(name, format, size0, size1, size2);
    bool ok = w.created();
    for (int bx = 0; bx * 64 < size0; ++bx)
        for (int by = 0; by * 64 < size1; ++by) {
            ok = ok && w.liveMask(bx, by);
            for (int bz = 0; bz * 64 < size2; ++bz)
                ok = ok && patternBrick(w, bx, by, bz);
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
