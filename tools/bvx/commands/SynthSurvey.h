#pragma once

#include "OivVolumeNodes/vv/vvSurveyGeometry.h"
#include "format/DenseVolume.h"

#include <cstdint>
#include <functional>

// The built-in default survey: a seismic-looking volume made from a layered earth model.
// A water column (exact zeros, so whole bricks of it become constant bricks) lies over a
// sea floor; below it reflectors dip, diverge with depth and fold over an anticline, two
// faults offset them, a Ricker wavelet turns the reflection series into traces, and noise
// is added below the sea floor. The far corner of the survey and an obstruction in it carry
// no data (dead traces). The geometry is that of a real marine survey: inlines from 1200,
// crosslines from 3400 in steps of 2, 25 m by 12.5 m bins rotated 28 degrees from north,
// corner coordinates in metres, 4 ms sampling. The same seed gives the same survey.
class SynthSurvey {
public:
    struct Options {
        int size[3] = {300, 250, 400}; // partial edge bricks on every axis
        std::uint64_t seed = 1;
    };

    explicit SynthSurvey(const Options& options);

    const vvSurveyGeometry& geometry() const { return m_geometry; }
    // Fills the volume; `progress`, if set, is called once per finished inline.
    DenseVolume generate(const std::function<void()>& progress = {}) const;

    // Whether trace (i, j) carries data, and where the sea floor lies (in samples).
    bool isLiveTrace(int i, int j) const;
    double seaFloor(int i, int j) const;

private:
    Options m_options;
    vvSurveyGeometry m_geometry;
};
