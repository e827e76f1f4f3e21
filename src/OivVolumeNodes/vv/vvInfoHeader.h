#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstdint>

// The 146-byte survey description record of a bricked volume file (no padding).
struct OIVVN_API vvInfoHeader {
    enum : std::uint32_t { SIZE = 146 };
    // The sample-format code of a new header: four-byte samples that nothing converts.
    enum : std::uint8_t { NEW_HEADER_SAMPLE_FORMAT = 7 };
    // Byte offsets of the fields in the record; arrays are packed from their offset.
    enum : std::uint32_t {
        OFFSET_SIZE = 0,
        OFFSET_START = 12,
        OFFSET_INCREMENT = 24,
        OFFSET_RESERVED = 36,
        OFFSET_CORNER_ANNOTATION0 = 48,
        OFFSET_CORNER_ANNOTATION1 = 64,
        OFFSET_CORNER_X = 80,
        OFFSET_CORNER_Y = 112,
        OFFSET_SAMPLE_FORMAT = 144,
        OFFSET_COORDINATE_UNIT = 145,
    };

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
