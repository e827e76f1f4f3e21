/*
 * Turns a survey's description record into per-index steps once, at construction, and answers
 * position questions by linear arithmetic on them. Going from grid to world is left to the shared
 * survey geometry, while the way back inverts the two step vectors kept here. Conversions that
 * would divide by zero return false and leave their outputs unwritten.
 */
#include "OivVolumeNodes/interp/vvSurveyGrid.h"

#include "OivVolumeNodes/vv/vvLevelGeometry.h"

#include <algorithm>
#include <cmath>

vvSurveyGrid::vvSurveyGrid(const vvSeismicInfo& info)
    : m_geometry(vvSurveyGeometry::fromInfo(info)) {
    // A negative size is kept as 0, so later code can treat the sizes as counts.
    for (int a = 0; a < 3; ++a)
        m_size[a] = std::max(0, info.m_size[a]);
    m_first[0] = info.m_cornerAnnotation0[0];
    m_first[1] = info.m_cornerAnnotation1[0];
    m_step[0] = info.m_increment[0];
    m_step[1] = info.m_increment[1];
    m_firstSample = info.m_start[2];
    m_interval = info.m_increment[2];
    // An axis of one trace or none has no far end to measure to, so its step vector stays zero and
    // gridOfWorld refuses it. With 101 traces and corner x running from 1000 to 3500, the step is
    // 2500 / 100 = 25.
    const double ni = m_size[0] > 1 ? m_size[0] - 1 : 0.0;
    const double nj = m_size[1] > 1 ? m_size[1] - 1 : 0.0;
    m_origin[0] = info.m_cornerX[0];
    m_origin[1] = info.m_cornerY[0];
    m_alongI[0] = ni > 0 ? (info.m_cornerX[1] - info.m_cornerX[0]) / ni : 0.0;
    m_alongI[1] = ni > 0 ? (info.m_cornerY[1] - info.m_cornerY[0]) / ni : 0.0;
    m_alongJ[0] = nj > 0 ? (info.m_cornerX[2] - info.m_cornerX[0]) / nj : 0.0;
    m_alongJ[1] = nj > 0 ? (info.m_cornerY[2] - info.m_cornerY[0]) / nj : 0.0;
}

int vvSurveyGrid::levelSize(int axis, int level) const {
    if (axis < 0 || axis > 2 || level < 0 || level > 30)
        return 0;
    return vvLevelGeometry::levelSamples(m_size[axis], level);
}

bool vvSurveyGrid::inlineIndex(double number, double* i) const {
    if (m_step[0] == 0)
        return false;
    *i = (number - m_first[0]) / m_step[0];
    return true;
}

bool vvSurveyGrid::crosslineIndex(double number, double* j) const {
    if (m_step[1] == 0)
        return false;
    *j = (number - m_first[1]) / m_step[1];
    return true;
}

void vvSurveyGrid::world(double i, double j, double* x, double* y) const {
    m_geometry.world(i, j, x, y);
}

bool vvSurveyGrid::gridOfWorld(double x, double y, double* i, double* j) const {
    // Solves the 2x2 system d = i * alongI + j * alongJ by Cramer's rule; det is zero when the two
    // axes are parallel.
    const double det = m_alongI[0] * m_alongJ[1] - m_alongJ[0] * m_alongI[1];
    // Relative to the spanning vectors' own size, so that any coordinate unit works.
    const double scale =
        std::hypot(m_alongI[0], m_alongI[1]) * std::hypot(m_alongJ[0], m_alongJ[1]);
    // Written as negated comparisons so that NaN corners are refused too.
    if (!(scale > 0) || !(std::fabs(det) > 1e-12 * scale))
        return false;
    const double dx = x - m_origin[0], dy = y - m_origin[1];
    *i = (dx * m_alongJ[1] - dy * m_alongJ[0]) / det;
    *j = (dy * m_alongI[0] - dx * m_alongI[1]) / det;
    return true;
}
