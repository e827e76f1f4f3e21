/*
 * Converts a survey between line numbers, grid indices and world coordinates, and carries it to
 * and from the info record. Corners 0, 1 and 2 define the affine map that world() evaluates;
 * setAffine() derives all four corners from the grid sizes, so the sizes must be set first.
 * toInfo() narrows the last line numbers to 32 bits and relies on numberingProblem() having
 * returned an empty string.
 */
#include "OivVolumeNodes/vv/vvSurveyGeometry.h"

#include <limits>

namespace {

// A number is on the axis only if it lies a whole count of steps from the first. Descending lines
// work too: with first 100, step -2 and count 5, number 96 gives -4 / -2 = 2, while 97 leaves a
// remainder. On false, *index is left untouched.
bool lineIndex(int number, int first, int step, int count, int* index) {
    if (step == 0)
        return false;
    // Widened before subtracting, since two 32-bit numbers can differ by more than an int holds.
    const long long offset = static_cast<long long>(number) - first;
    if (offset % step != 0)
        return false;
    const long long i = offset / step;
    if (i < 0 || i >= count)
        return false;
    *index = static_cast<int>(i);
    return true;
}

} // namespace

std::string vvSurveyGeometry::numberingProblem() const {
    const std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    const std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    const struct {
        const char* what;
        std::int64_t value;
    } lasts[] = {{"inline", lastInline()},
                 {"crossline", lastCrossline()},
                 {"sample time", lastSampleTime()}};
    // Testing the last numbers is enough: the first ones are ints already, and the rest lie
    // between the two.
    for (const auto& l : lasts)
        if (l.value < lo || l.value > hi)
            return std::string("the last ") + l.what + " would be " + std::to_string(l.value) +
                   ", past the 32-bit range";
    return std::string();
}

bool vvSurveyGeometry::inlineIndex(int number, int* index) const {
    return lineIndex(number, firstInline, inlineStep, size[0], index);
}

bool vvSurveyGeometry::crosslineIndex(int number, int* index) const {
    return lineIndex(number, firstCrossline, crosslineStep, size[1], index);
}

void vvSurveyGeometry::world(double i, double j, double* x, double* y) const {
    // An axis with a single line has no extent, so the fraction stays 0 instead of dividing by
    // zero. Indices are not clamped: outside the grid the map extrapolates.
    const double u = size[0] > 1 ? i / (size[0] - 1) : 0.0;
    const double v = size[1] > 1 ? j / (size[1] - 1) : 0.0;
    *x = cornerX[0] + u * (cornerX[1] - cornerX[0]) + v * (cornerX[2] - cornerX[0]);
    *y = cornerY[0] + u * (cornerY[1] - cornerY[0]) + v * (cornerY[2] - cornerY[0]);
}

// Element 0 is the position of trace (0, 0), elements 1 and 2 the change per index along axes 0
// and 1. With 101 inlines, x = {1000, 25, 0} puts corner 1 at 1000 + 25 * 100 = 3500.
void vvSurveyGeometry::setAffine(const double x[3], const double y[3]) {
    const double ni = size[0] > 1 ? size[0] - 1 : 0;
    const double nj = size[1] > 1 ? size[1] - 1 : 0;
    const double is[4] = {0.0, ni, 0.0, ni};
    const double js[4] = {0.0, 0.0, nj, nj};
    for (int k = 0; k < 4; ++k) {
        cornerX[k] = x[0] + x[1] * is[k] + x[2] * js[k];
        cornerY[k] = y[0] + y[1] * is[k] + y[2] * js[k];
    }
}

vvBrickedSeismicInfo vvSurveyGeometry::toInfo(int sampleFormat, float lo, float hi) const {
    vvBrickedSeismicInfo info;
    for (int a = 0; a < 3; ++a)
        info.m_size[a] = size[a];
    info.m_start[0] = firstInline;
    info.m_start[1] = firstCrossline;
    info.m_start[2] = firstSample;
    info.m_increment[0] = inlineStep;
    info.m_increment[1] = crosslineStep;
    info.m_increment[2] = sampleInterval;
    // Callers write only geometries whose numbering fits (numberingProblem()).
    const int lastIl = static_cast<int>(lastInline());
    const int lastXl = static_cast<int>(lastCrossline());
    // Same corner order as setAffine(): axis 0 changes first, then axis 1.
    const int il[4] = {firstInline, lastIl, firstInline, lastIl};
    const int xl[4] = {firstCrossline, firstCrossline, lastXl, lastXl};
    for (int k = 0; k < 4; ++k) {
        info.m_cornerAnnotation0[k] = il[k];
        info.m_cornerAnnotation1[k] = xl[k];
        info.m_cornerX[k] = cornerX[k];
        info.m_cornerY[k] = cornerY[k];
    }
    info.m_coordinateUnit = coordinateUnit;
    info.m_minValue = lo;
    info.m_maxValue = hi;
    info.m_sampleFormat = sampleFormat;
    return info;
}

// The value range and sample format have no place in a geometry and are dropped.
vvSurveyGeometry vvSurveyGeometry::fromInfo(const vvSeismicInfo& info) {
    vvSurveyGeometry g;
    for (int a = 0; a < 3; ++a)
        g.size[a] = info.m_size[a];
    // The annotation of corner 0 numbers the lines; the starts are carried for the trace.
    g.firstInline = info.m_cornerAnnotation0[0];
    g.firstCrossline = info.m_cornerAnnotation1[0];
    g.inlineStep = info.m_increment[0];
    g.crosslineStep = info.m_increment[1];
    g.firstSample = info.m_start[2];
    g.sampleInterval = info.m_increment[2];
    for (int k = 0; k < 4; ++k) {
        g.cornerX[k] = info.m_cornerX[k];
        g.cornerY[k] = info.m_cornerY[k];
    }
    g.coordinateUnit = info.m_coordinateUnit;
    return g;
}
