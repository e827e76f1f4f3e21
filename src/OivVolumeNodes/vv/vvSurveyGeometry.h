#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"

#include <cstdint>
#include <string>

// Where a survey lies: grid sizes, line numbering, the sampling along the trace and the
// world coordinates of its corners. Axis 0 runs along the inline numbers, axis 1 along the
// crossline numbers, axis 2 along the trace. Corner 0 is trace (0, 0), corner 1 the far
// end of axis 0 (last inline, first crossline), corner 2 the far end of axis 1 and corner
// 3 the opposite corner; corner 1 - corner 0 and corner 2 - corner 0 span the survey.
struct OIVVN_API vvSurveyGeometry {
    int size[3] = {0, 0, 0};
    int firstInline = 1;
    int inlineStep = 1;
    int firstCrossline = 1;
    int crosslineStep = 1;
    int firstSample = 0;    // position of the first sample along the trace
    int sampleInterval = 4; // step per sample
    double cornerX[4] = {0.0, 0.0, 0.0, 0.0};
    double cornerY[4] = {0.0, 0.0, 0.0, 0.0};
    int coordinateUnit = 0; // 0 unknown, 1 metre, 2 foot

    // Line numbers and times in 64 bits: a 32-bit first number, step and count can reach
    // past the 32-bit range, where the file records and SEG-Y keep them.
    std::int64_t inlineNumber(std::int64_t i) const { return firstInline + i * inlineStep; }
    std::int64_t crosslineNumber(std::int64_t j) const {
        return firstCrossline + j * crosslineStep;
    }
    std::int64_t sampleTime(std::int64_t k) const { return firstSample + k * sampleInterval; }
    std::int64_t lastInline() const { return inlineNumber(size[0] - 1); }
    std::int64_t lastCrossline() const { return crosslineNumber(size[1] - 1); }
    std::int64_t lastSampleTime() const { return sampleTime(size[2] - 1); }
    // Empty when every line number and time of the grid fits 32 bits; else which does not,
    // e.g. "the last inline would be 2147483746".
    std::string numberingProblem() const;
    // Index of a line number on its axis; false when the number is not on the grid.
    bool inlineIndex(int number, int* index) const;
    bool crosslineIndex(int number, int* index) const;

    // World position of trace (i, j), affine in the corners 0, 1 and 2.
    void world(double i, double j, double* x, double* y) const;
    // Sets the four corners from an affine map of trace indices to world coordinates.
    void setAffine(const double x[3], const double y[3]);

    // The description record of a file in this geometry (value range and format included).
    vvBrickedSeismicInfo toInfo(int sampleFormat, float lo, float hi) const;
    static vvSurveyGeometry fromInfo(const vvSeismicInfo& info);
};
