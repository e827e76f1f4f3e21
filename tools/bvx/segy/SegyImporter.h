#pragma once

#include "OivVolumeNodes/vv/vvSurveyGeometry.h"

#include <segyio/segy.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ProgressBar;

// `bvx import`: a post-stack 3D SEG-Y file (either byte order, through segyio) into a
// bricked file, streamed so that memory holds a few slabs of 64 lines, never the survey:
//
// 1. One pass over the trace headers lays out the grid (the inline and crossline numbers),
//    fits the corners to the CDP coordinates (scalar applied) by least squares and, when
//    the value range must come from the data, finds the range of the live samples.
// 2. The traces are then read slab by slab through the library's streaming writer: in
//    file order for inline- or crossline-sorted files (slabs of 64 inlines or crosslines),
//    by position for any other order (a trace index of a few bytes per trace).
//
// A grid position that no trace fills, a trace that is all zero and a trace flagged dead
// (trace identification code 2) are dead traces. By default nothing is lost: 1- and 2-byte
// integer samples keep their width with a value range in which every code decodes to the
// source integer, floats (IEEE, IBM) and 4-byte integers become floats; a file that bvx
// exported gets back the format and range its textual header records, when its samples are
// still those the record describes (else they are imported as any other file's, and the
// result says so). A sample format or range asked for narrows instead (samples outside a
// given range are clipped and counted). IBM floats beyond float's range saturate, counted.
//
// Along the trace the survey counts in milliseconds by default (sample interval, and the
// first trace's delay time with its time scalar); with microsecondsPerStep = 1 it counts in
// microseconds instead.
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
        int sampleFormat = -1; // vvSampleFormat code; -1 keeps the samples as they are
        bool hasRange = false;
        float lo = 0.0f;
        float hi = 0.0f;
        // Refuse to start when the import would hold more than this; 0: no limit.
        std::uint64_t memoryLimit = 0;
        int threads = 0; // decoding and writing threads; 0: every core
    };

    struct Result {
        vvSurveyGeometry geometry;
        int sampleFormat = 0;
        float lo = 0.0f;
        float hi = 0.0f;
        int levels = 0;
        std::uint64_t bricks = 0;
        std::uint64_t constantBricks = 0;
        std::uint64_t traces = 0;
        std::uint64_t deadTraces = 0; // all zero or flagged dead
        std::uint64_t missingTraces = 0;
        std::uint64_t nonFiniteSamples = 0;    // NaN or infinite samples, read as 0
        std::uint64_t saturatedSamples = 0;    // IBM floats beyond float's range, saturated
        std::uint64_t samplesOutsideRange = 0; // live samples clipped to a given --range
        // Live samples that a textual header's range card did not hold (the card was then
        // ignored); 0 when the card was used or there was none.
        std::uint64_t staleCardSamples = 0;
        // One line for each of the above that happened, for the import's summary.
        std::vector<std::string> notes;
        bool littleEndian = false;
        int slabAxis = 0;          // 0: slabs of inlines, 1: of crosslines
        bool fileOrder = true;     // each slab's traces lay together in the file
        std::size_t heldBytes = 0; // what the import holds besides the program itself
    };

    SegyImporter(const Options& options, ProgressBar& progress);

    // Writes `bvxPath` (only once complete; nothing under that name on failure). Throws
    // BvxError with a one-line reason for anything it cannot read or write.
    Result import(const std::string& segyPath, const std::string& bvxPath);

private:
    Options m_options;
    ProgressBar& m_progress;
};
