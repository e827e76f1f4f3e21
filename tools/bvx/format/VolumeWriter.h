#pragma once

#include "OivVolumeNodes/vv/vvSurveyGeometry.h"

#include <cstdint>
#include <string>

class DenseVolume;
class ProgressBar;

// Turns a survey held in memory into a complete bricked file through the library's
// streaming writer (vvBrickedFileWriter: level 0 in the chosen format, coarser levels,
// trace masks, constant bricks, histogram), fed inline slab by inline slab, into a
// temporary file that replaces the target only when complete.
class VolumeWriter {
public:
    struct Options {
        int sampleFormat = 2; // SAMPLE_INT16
        // Without a given range the range is that of the live samples. Samples outside a
        // given range are clipped to it.
        bool hasRange = false;
        float lo = 0.0f;
        float hi = 0.0f;
        int microsecondsPerStep = 1000; // recorded with the file's signature
        // The range of the live samples, when the producer has measured it already.
        bool hasDataRange = false;
        float dataLo = 0.0f;
        float dataHi = 0.0f;
    };

    struct Summary {
        float lo = 0.0f;
        float hi = 0.0f;
        int levels = 0;
        std::uint64_t bricks = 0;
        std::uint64_t constantBricks = 0;
        std::uint64_t liveTraces = 0;
    };

    explicit VolumeWriter(ProgressBar& progress);

    // Writes `volume` (whose samples are released once encoded) as `path`.
    Summary write(const std::string& path, const vvSurveyGeometry& geometry, DenseVolume& volume,
                  const Options& options);

    // The range the writer would record for these samples: the given one, or that of the
    // live samples widened to a non-empty interval for integer formats.
    static void chooseRange(const DenseVolume& volume, const Options& options, float* lo,
                            float* hi);

private:
    Summary writeLevels(const std::string& path, const vvSurveyGeometry& geometry,
                        DenseVolume& volume, const Options& options, float lo, float hi);

    ProgressBar& m_progress;
};
