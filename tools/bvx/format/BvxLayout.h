#pragma once

#include "format/ProblemList.h"

#include "OivVolumeNodes/vv/vvFileHeader.h"
#include "OivVolumeNodes/vv/vvHistogramRecord.h"
#include "OivVolumeNodes/vv/vvInfoHeader.h"
#include "OivVolumeNodes/vv/vvLevelGeometry.h"

#include <cstdint>
#include <string>
#include <vector>

// The records and directories of a bricked file, read straight from its bytes and checked
// against the file before anything is trusted: every position and length is compared with
// the file's size before it is read or used to size an allocation, and every record,
// payload and tile must lie inside the file without overlapping another. What is wrong goes
// into a ProblemList; a damaged file is never a crash.
//
// Files that bvx wrote (see BvxSignature) are held to its own rules as well: complete
// directories, a histogram and a mask tile for every column of every level.
class BvxLayout {
public:
    // Directory entry values with a meaning of their own.
    static constexpr std::uint64_t MISSING = 0;
    static constexpr std::uint64_t CONSTANT = 1;

    struct LevelCounts {
        int bricks[3] = {0, 0, 0};
        std::uint64_t present = 0;
        std::uint64_t constant = 0;
        std::uint64_t missing = 0;
        std::uint64_t maskTiles = 0;
        std::uint64_t columns = 0;
    };

    explicit BvxLayout(const std::string& path);

    const std::string& path() const { return m_path; }
    // False when the file could not be opened at all.
    bool opened() const { return m_opened; }
    // True when the records and directories could be read and may be used: the library can
    // open the file and every entry lies inside it. Errors of contents may still exist.
    bool isReadable() const { return m_readable; }
    const ProblemList& problems() const { return m_problems; }
    ProblemList& problems() { return m_problems; }

    std::uint64_t fileSize() const { return m_fileSize; }
    const vvFileHeader& header() const { return m_header; }
    const vvInfoHeader& info() const { return m_info; }
    bool hasHistogram() const { return m_hasHistogram; }
    const vvHistogramRecord& histogram() const { return m_histogram; }
    const vvLevelGeometry& levels() const { return m_levels; }
    bool writtenByBvx() const { return m_writtenByBvx; }
    int bytesPerSample() const { return m_bytesPerSample; }
    std::uint64_t brickBytes() const { return static_cast<std::uint64_t>(m_bytesPerSample) << 18; }

    std::uint64_t brickEntry(int level, int bx, int by, int bz) const;
    std::uint64_t maskEntry(int level, int bx, int by) const;
    LevelCounts countsOf(int level) const;

    // Samples of a level along each axis: ceil(size / 2^level).
    void levelDims(int level, int dims[3]) const;

    static std::string brickName(int level, int bx, int by, int bz);
    static std::string columnName(int level, int bx, int by);

private:
    void load();
    void checkPlacement();

    std::string m_path;
    bool m_opened = false;
    bool m_readable = false;
    ProblemList m_problems;
    std::uint64_t m_fileSize = 0;
    vvFileHeader m_header;
    vvInfoHeader m_info;
    bool m_hasHistogram = false;
    vvHistogramRecord m_histogram;
    vvLevelGeometry m_levels;
    bool m_writtenByBvx = false;
    int m_bytesPerSample = 1;
    std::vector<std::uint64_t> m_bricks;
    std::vector<std::uint64_t> m_masks;
};
