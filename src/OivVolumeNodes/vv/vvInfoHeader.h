#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstdint>

// The 146-byte survey description record of a bricked volume file (no padding).
struct OIVVN_API vvInfoHeader {
    enum : std::uint32_t { SIZE = 146 };

    std::int32_t size[3];
    std::int32_t start[3];
    std::int32_t increment[3];
    float reserved[3]; // carried, never interpreted
    std::int32_t cornerAnnotation0[4];
    std::int32_t cornerAnnotation1[4];
    double cornerX[4];
    double cornerY[4];
    std::uint8_t sampleFormat;
    std::uint8_t coordinateUnit;

    // A new header: sizes and starts 0, steps 1, 1, 4, reserved 1.0, corners 0,
    // sample format 7, unit 0.
    vvInfoHeader();

    void reset();
    void encode(std::uint8_t* out) const;
    void decode(const std::uint8_t* in);
};
