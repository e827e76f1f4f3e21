/*
 * Serialises the survey record and fills in the values a new one starts with. encode and decode go
 * through the same offsets and must be changed together, or files written by one would be misread
 * by the other. Neither checks a field, so a negative size or an unknown sample format passes
 * straight through.
 */
#include "OivVolumeNodes/vv/vvInfoHeader.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"

// The one-byte unit is the last field: 145 + 1 = 146. Copying the struct whole would not do, as
// the compiler may pad it.
static_assert(vvInfoHeader::OFFSET_COORDINATE_UNIT + 1 == vvInfoHeader::SIZE, "info header layout");

vvInfoHeader::vvInfoHeader() {
    reset();
}

void vvInfoHeader::reset() {
    for (int a = 0; a < 3; ++a) {
        size[a] = 0;
        start[a] = 0;
        reserved[a] = 1.0f;
    }
    increment[0] = 1;
    increment[1] = 1;
    increment[2] = 4;
    for (int k = 0; k < 4; ++k) {
        cornerAnnotation0[k] = 0;
        cornerAnnotation1[k] = 0;
        cornerX[k] = 0.0;
        cornerY[k] = 0.0;
    }
    sampleFormat = NEW_HEADER_SAMPLE_FORMAT;
    coordinateUnit = 0;
}

void vvInfoHeader::encode(std::uint8_t* out) const {
    // Each array is contiguous in the record although the loop interleaves them: size[1] goes to
    // byte 4, start[1] to byte 16.
    for (int a = 0; a < 3; ++a) {
        vvByteOrder::putI32(out + OFFSET_SIZE + 4 * a, size[a]);
        vvByteOrder::putI32(out + OFFSET_START + 4 * a, start[a]);
        vvByteOrder::putI32(out + OFFSET_INCREMENT + 4 * a, increment[a]);
        vvByteOrder::putF32(out + OFFSET_RESERVED + 4 * a, reserved[a]);
    }
    for (int k = 0; k < 4; ++k) {
        vvByteOrder::putI32(out + OFFSET_CORNER_ANNOTATION0 + 4 * k, cornerAnnotation0[k]);
        vvByteOrder::putI32(out + OFFSET_CORNER_ANNOTATION1 + 4 * k, cornerAnnotation1[k]);
        vvByteOrder::putF64(out + OFFSET_CORNER_X + 8 * k, cornerX[k]);
        vvByteOrder::putF64(out + OFFSET_CORNER_Y + 8 * k, cornerY[k]);
    }
    // Single bytes have no byte order, so they are stored directly.
    out[OFFSET_SAMPLE_FORMAT] = sampleFormat;
    out[OFFSET_COORDINATE_UNIT] = coordinateUnit;
}

void vvInfoHeader::decode(const std::uint8_t* in) {
    for (int a = 0; a < 3; ++a) {
        size[a] = vvByteOrder::getI32(in + OFFSET_SIZE + 4 * a);
        start[a] = vvByteOrder::getI32(in + OFFSET_START + 4 * a);
        increment[a] = vvByteOrder::getI32(in + OFFSET_INCREMENT + 4 * a);
        reserved[a] = vvByteOrder::getF32(in + OFFSET_RESERVED + 4 * a);
    }
    for (int k = 0; k < 4; ++k) {
        cornerAnnotation0[k] = vvByteOrder::getI32(in + OFFSET_CORNER_ANNOTATION0 + 4 * k);
        cornerAnnotation1[k] = vvByteOrder::getI32(in + OFFSET_CORNER_ANNOTATION1 + 4 * k);
        cornerX[k] = vvByteOrder::getF64(in + OFFSET_CORNER_X + 8 * k);
        cornerY[k] = vvByteOrder::getF64(in + OFFSET_CORNER_Y + 8 * k);
    }
    sampleFormat = in[OFFSET_SAMPLE_FORMAT];
    coordinateUnit = in[OFFSET_COORDINATE_UNIT];
}
