#pragma once

#include "format/DenseVolume.h"
#include "format/SurveyGeometry.h"

#include <segyio/segy.h>

#include <cstdint>
#include <string>

class ProgressBar;

// Reads a post-stack 3D SEG-Y file (through segyio) into a survey in memory: the inline and
// crossline numbers of the trace headers lay out the grid, the CDP coordinates (with their
// scalar applied) give the corners by a least-squares fit, the binary header gives the
// sampling and the unit. A grid position that no trace fills, a trace that is all zero and
// a trace flagged dead (trace identification code 2) are dead traces.
//
// Along the trace the survey counts in milliseconds by default (sample interval and delay
// time); with microsecondsPerStep = 1 it counts in microseconds instead, for intervals that
// are not whole milliseconds.
class SegyImporter {
public:
    struct Options {
        // Trace header byte positions, 1-based, as segyio names its fields.
        int inlineByte = SEGY_TR_INLINE;
        int crosslineByte = SEGY_TR_CROSSLINE;
        int xByte = SEGY_TR_CDP_X;
        int yByte = SEGY_TR_CDP_Y;
        int scalarByte = SEGY_TR_SOURCE_GROUP_SCALAR;
        bool convertFeet = false; // feet become metres instead of being kept with their unit
        int microsecondsPerStep = 1000;
    };

    struct Result {
        SurveyGeometry geometry;
        DenseVolume volume;
        // What a file that bvx exported says about the samples it came from.
        bool hasRecordedRange = false;
        float recordedLo = 0.0f;
        float recordedHi = 0.0f;
        int recordedFormat = -1;
        std::uint64_t traces = 0;
        std::uint64_t deadTraces = 0; // all zero or flagged dead
        std::uint64_t missingTraces = 0;
        std::uint64_t nonFiniteSamples = 0; // NaN or infinite samples, read as 0
        // Range of the live samples (lo > hi when no trace is live).
        float dataLo = 0.0f;
        float dataHi = 0.0f;
    };

    SegyImporter(const Options& options, ProgressBar& progress);

    // Throws BvxError with a one-line reason for anything it cannot read.
    Result read(const std::string& path);

private:
    Options m_options;
    ProgressBar& m_progress;
};
