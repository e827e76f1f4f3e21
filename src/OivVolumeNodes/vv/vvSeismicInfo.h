#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstdint>

// What a caller learns about a seismic volume: grid, axes, corners, unit, value range and
// sample format. A plain value: it owns nothing and copies freely.
class OIVVN_API vvSeismicInfo {
public:
    // Units of the corner coordinates (m_coordinateUnit).
    enum CoordinateUnit : std::int32_t { UNIT_UNKNOWN = 0, UNIT_METRE = 1, UNIT_FOOT = 2 };

    vvSeismicInfo();
    vvSeismicInfo(const vvSeismicInfo& other);
    vvSeismicInfo& operator=(const vvSeismicInfo& other);

    virtual ~vvSeismicInfo();
    // Every field to zero.
    virtual void clear();
    // Feet become metres (corner coordinates only); any other unit is left alone.
    virtual void convertToMetres();

    std::int32_t m_start[3];
    std::int32_t m_size[3];
    std::int32_t m_increment[3];
    std::int32_t m_cornerAnnotation0[4];
    std::int32_t m_cornerAnnotation1[4];
    double m_cornerX[4];
    double m_cornerY[4];
    std::int32_t m_coordinateUnit;
    double m_maxValue;
    double m_minValue;
    std::int32_t m_sampleFormat;
};
