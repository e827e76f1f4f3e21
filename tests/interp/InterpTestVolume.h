#pragma once

// A small survey whose samples are a linear function of the inline index, the crossline
// index and the sample index, exact in float, written through the library's writer; and a
// reader on it, either on the store's own file (its view) or through a counting file (every
// transfer a positioned read).

#include "TestFiles.h"
#include "TestSupport.h"

#include "OivVolumeNodes/vv/vvBrickedFileWriter.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <memory>
#include <string>
#include <vector>

namespace interptest {

// 150 x 130 x 100: 3 x 3 x 2 bricks, partial at every far edge.
constexpr int N0 = 150, N1 = 130, N2 = 100;
constexpr int FIRST_INLINE = 1000, INLINE_STEP = 2, FIRST_CROSSLINE = 20, CROSSLINE_STEP = 1;
constexpr int FIRST_SAMPLE = 100, SAMPLE_INTERVAL = 4;

inline double linear(double i, double j, double k) {
    return 3.0 * i - 2.0 * j + 0.5 * k + 7.0;
}
// The largest magnitude of the cube: the scale of the tolerances.
inline double largest() {
    return 3.0 * (N0 - 1) + 0.5 * (N2 - 1) + 7.0;
}

// Corners of a grid turned by a quarter-ish angle: 12.5 m per inline index, 25 m per
// crossline index.
inline vvBrickedSeismicInfo surveyInfo(int format) {
    vvBrickedSeismicInfo info;
    info.m_size[0] = N0;
    info.m_size[1] = N1;
    info.m_size[2] = N2;
    info.m_start[0] = FIRST_INLINE;
    info.m_start[1] = FIRST_CROSSLINE;
    info.m_start[2] = FIRST_SAMPLE;
    info.m_increment[0] = INLINE_STEP;
    info.m_increment[1] = CROSSLINE_STEP;
    info.m_increment[2] = SAMPLE_INTERVAL;
    const double ci[2] = {0.6 * 12.5, 0.8 * 12.5}, cj[2] = {-0.8 * 25.0, 0.6 * 25.0};
    const double is[4] = {0, N0 - 1, 0, N0 - 1}, js[4] = {0, 0, N1 - 1, N1 - 1};
    for (int k = 0; k < 4; ++k) {
        info.m_cornerAnnotation0[k] = FIRST_INLINE + INLINE_STEP * int(is[k]);
        info.m_cornerAnnotation1[k] = FIRST_CROSSLINE + CROSSLINE_STEP * int(js[k]);
        info.m_cornerX[k] = 500000.0 + is[k] * ci[0] + js[k] * cj[0];
        info.m_cornerY[k] = 6700000.0 + is[k] * ci[1] + js[k] * cj[1];
    }
    info.m_coordinateUnit = vvSeismicInfo::UNIT_METRE;
    info.m_sampleFormat = format;
    info.m_minValue = -300.0;
    info.m_maxValue = 500.0;
    return info;
}

// Dead traces: a 5 x 5 patch around trace (70, 40), and trace (3, 100).
inline bool isDead(int i, int j) {
    return (i >= 68 && i <= 72 && j >= 38 && j <= 42) || (i == 3 && j == 100);
}

inline bool writeSurvey(const std::string& name, int format, bool withDead) {
    vvBrickedFileWriter w;
    if (!w.create(name.c_str(), surveyInfo(format), vvBrickedFileWriter::Options()))
        return false;
    for (int slab = 0; slab < w.slabCount(); ++slab) {
        const int lines = w.slabLines(slab);
        std::vector<float> values(std::size_t(lines) * N1 * N2);
        std::vector<unsigned char> live(std::size_t(lines) * N1, 1);
        for (int l = 0; l < lines; ++l) {
            const int i = slab * vvBrickedFileWriter::SLAB_LINES + l;
            for (int j = 0; j < N1; ++j) {
                live[std::size_t(l) * N1 + j] = withDead && isDead(i, j) ? 0 : 1;
                for (int k = 0; k < N2; ++k)
                    values[(std::size_t(l) * N1 + j) * N2 + k] = float(linear(i, j, k));
            }
        }
        if (!w.writeSlabValues(values.data(), live.data()))
            return false;
    }
    return w.finish();
}

// A reader on a survey file: on its own file (which may serve bricks from its view), or
// through a counting file whose every transfer is a positioned read.
struct OpenSurvey {
    explicit OpenSurvey(bool counted)
        : counting(counted ? new testsupport::CountingFile() : nullptr), reader(counting.get()) {}
    bool open(const std::string& name) { return reader.open(name.c_str(), &info, true); }
    // The level's whole grid read as floats through the reader's box read, trace order.
    std::vector<float> cube(int level, int dims[3]) {
        const int origin[3] = {0, 0, 0};
        for (int a = 0; a < 3; ++a)
            dims[a] = (info.m_size[a] + (1 << level) - 1) >> level;
        std::vector<float> all(static_cast<std::size_t>(dims[0]) * dims[1] * dims[2]);
        reader.setLevel(level);
        if (!reader.readSubVolumeFloat(origin, dims, all.data()))
            all.clear();
        reader.setLevel(0);
        return all;
    }
    std::unique_ptr<testsupport::CountingFile> counting;
    vvBrickedSeismicReader reader;
    vvBrickedSeismicInfo info;
};

} // namespace interptest
