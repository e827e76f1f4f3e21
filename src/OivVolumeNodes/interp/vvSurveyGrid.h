#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/vv/vvSeismicInfo.h"
#include "OivVolumeNodes/vv/vvSurveyGeometry.h"

#include <cstdint>

// Where the traces and samples of a survey lie, from its description record: fractional grid
// indices against line numbers, world coordinates and sample times. Indices are those of
// level 0; level k holds every 2^k-th of them (index / 2^k in its own grid).
//
// Line numbers: the number of index i along axis 0 is cornerAnnotation0[0] + i * increment[0]
// (axis 1 likewise). World: corner 0 is trace (0, 0), corner 1 the far end of axis 0 (index
// size[0] - 1) and corner 2 the far end of axis 1, so that a trace lies at
//   corner0 + i / (size[0] - 1) * (corner1 - corner0) + j / (size[1] - 1) * (corner2 - corner0).
class OIVVN_API vvSurveyGrid {
public:
    explicit vvSurveyGrid(const vvSeismicInfo& info);

    int size(int axis) const { return m_size[axis]; }
    // Samples of a level along an axis: ceil(size / 2^level); 0 for a level out of range.
    int levelSize(int axis, int level) const;

    double inlineNumber(double i) const { return m_first[0] + i * m_step[0]; }
    double crosslineNumber(double j) const { return m_first[1] + j * m_step[1]; }
    // Fractional index of a line number; false when the axis has a zero step.
    bool inlineIndex(double number, double* i) const;
    bool crosslineIndex(double number, double* j) const;

    // The survey geometry's corner rule, so that every front end places a trace alike.
    void world(double i, double j, double* x, double* y) const;
    // The grid position of a world point; false when the corners do not span an area (a
    // survey one line wide, or corners left at zero).
    bool gridOfWorld(double x, double y, double* i, double* j) const;

    // Fractional sample index (level 0) of a time on the trace axis; false for a zero interval.
    bool sampleIndex(double time, double* k) const {
        if (m_interval == 0)
            return false;
        *k = (time - m_firstSample) / m_interval;
        return true;
    }
    double sampleTime(double k) const { return m_firstSample + k * m_interval; }
    double sampleInterval() const { return m_interval; }

private:
    int m_size[3];
    double m_first[2];
    double m_step[2];
    double m_firstSample;
    double m_interval;
    vvSurveyGeometry m_geometry;
    double m_origin[2]; // world position of corner 0
    double m_alongI[2]; // world step per index along axis 0
    double m_alongJ[2]; // world step per index along axis 1
};
