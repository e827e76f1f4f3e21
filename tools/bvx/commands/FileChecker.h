#pragma once

#include "OivVolumeNodes/vv/vvProblemList.h"

#include <cstdint>
#include <string>

class ProgressBar;

// `bvx check`: validates a bricked file in full. Its records (headers, directory entries,
// placement, level tables) are checked first (vvFileChecker); then every brick and mask tile of
// every level is read through the library's brick store, the histogram of the live level-0
// samples is counted again, and for files that bvx wrote every coarser level is computed
// again from the level below it (LevelBuilder) and compared sample for sample, mask for
// mask. The file is sound when no error is found.
class FileChecker {
public:
    struct Result {
        vvProblemList problems;
        bool writtenByBvx = false;
        std::uint64_t bricksRead = 0;
        std::uint64_t tilesRead = 0;
        bool histogramCompared = false;
        std::uint64_t levelBricksCompared = 0;
    };

    explicit FileChecker(ProgressBar& progress);

    Result check(const std::string& path);

private:
    ProgressBar& m_progress;
};
