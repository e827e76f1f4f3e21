#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvProblemList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The records and directories of a bricked file as the library's brick store reads them:
// a file the store refuses (records past the end, sizes the file cannot back, ...) is
// refused here with the reason, before anything is sized by its contents. A file the store
// opens is checked further: every payload and tile must lie inside the file without
// overlapping another, and the value range and sample format must make sense. What is
// wrong goes into a vvProblemList; a damaged file is never a crash.
//
// Files that bvx wrote (see vvWriterSignature) are held to its own rules as well: complete
// directories, a histogram and a mask tile for every column of every level.
//
// The problems are the library's answer to "is this file sound?": bvx check formats them (and
// adds what only its own rules can tell), the Python module hands them out as bvx.check.
class OIVVN_API vvFileChecker {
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

    // Checks the file at once. Reads go through `file` when one is given (a caller's file
    // object), else through a vvFile of the store's own.
    explicit vvFileChecker(const std::string& path, std::unique_ptr<vvFile> file = nullptr);
    // The records of the file that `open` (a store open for reading) has open, checked
    // without opening the path again; `path` names it in the problems.
    vvFileChecker(const std::string& path, const vvBrickStore& open);
    ~vvFileChecker();
    vvFileChecker(const vvFileChecker&) = delete;
    vvFileChecker& operator=(const vvFileChecker&) = delete;

    const std::string& path() const { return m_path; }
    // False when the file could not be opened at all.
    bool opened() const { return m_opened; }
    // True when the records and directories could be read and may be used: the library can
    // open the file and every entry lies inside it. Errors of contents may still exist.
    bool isReadable() const { return m_readable; }
    const vvProblemList& problems() const { return m_problems; }
    vvProblemList& problems() { return m_problems; }

    std::uint64_t fileSize() const { return m_fileSize; }
    const vvFileHeader& header() const { return m_store->header(); }
    const vvInfoHeader& info() const { return m_store->infoHeader(); }
    bool hasHistogram() const { return m_hasHistogram; }
    const vvHistogramRecord& histogram() const { return m_store->histogramRecord(); }
    const vvLevelGeometry& levels() const { return m_store->levelGeometry(); }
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
    void load(const vvBrickStore* open);
    // The writers' mark: one that is ours but damaged is an error.
    void checkSignature();
    // The survey description: a known unit, finite corners, corner annotations that fit the
    // axes' first lines, steps and counts (for bvx's files also corner 3, the starts and the
    // parallelogram of the corners).
    void checkSurvey();
    void checkRecords();
    void checkMaskDirectory();
    // Every payload and tile inside the file, and no two stored things overlapping.
    struct Span;
    void checkPlacement();
    void placeColumn(int level, int bx, int by, std::vector<Span>& spans);

    std::string m_path;
    bool m_opened = false;
    bool m_readable = false;
    vvProblemList m_problems;
    std::uint64_t m_fileSize = 0;
    // The store keeps the directories; the file stays open while it does (records only).
    std::unique_ptr<vvFile> m_file;
    std::unique_ptr<vvBrickStore> m_store;
    bool m_hasHistogram = false;
    bool m_hasMaskDirectory = false;
    bool m_writtenByBvx = false;
    int m_bytesPerSample = 1;
};
