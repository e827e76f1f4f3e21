#include "OivVolumeNodes/vv/vvSeismicInfo.h"

namespace {
constexpr double METRES_PER_FOOT = 0.3048;
} // namespace

// clear() is called non-virtually on purpose: during construction only this class's
// version can run, and it is the one that sets every field.
vvSeismicInfo::vvSeismicInfo() {
    vvSeismicInfo::clear();
}

vvSeismicInfo::vvSeismicInfo(const vvSeismicInfo& other) = default;
vvSeismicInfo& vvSeismicInfo::operator=(const vvSeismicInfo& other) = default;

vvSeismicInfo::~vvSeismicInfo() = default;

void vvSeismicInfo::clear() {
    for (int a = 0; a < 3; ++a) {
        m_start[a] = 0;
        m_size[a] = 0;
        m_increment[a] = 0;
    }
    for (int k = 0; k < 4; ++k) {
        m_cornerAnnotation0[k] = 0;
        m_cornerAnnotation1[k] = 0;
        m_cornerX[k] = 0.0;
        m_cornerY[k] = 0.0;
    }
    m_coordinateUnit = 0;
    m_maxValue = 0.0;
    m_minValue = 0.0;
    m_sampleFormat = 0;
}

void vvSeismicInfo::convertToMetres() {
    if (m_coordinateUnit != UNIT_FOOT) {
        return;
    }
    for (int k = 0; k < 4; ++k) {
        m_cornerX[k] *= METRES_PER_FOOT;
        m_cornerY[k] *= METRES_PER_FOOT;
    }
    m_coordinateUnit = UNIT_METRE;
}
