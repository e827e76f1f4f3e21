#include "OivVolumeNodes/vv/vvInfoHeader.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"

namespace {
// Byte offsets of the fields.
constexpr int OFF_SIZE = 0;
constexpr int OFF_START = 12;
constexpr int OFF_INCREMENT = 24;
constexpr int OFF_RESERVED = 36;
constexpr int OFF_ANNOTATION0 = 48;
constexpr int OFF_ANNOTATION1 = 64;
constexpr int OFF_CORNER_X = 80;
constexpr int OFF_CORNER_Y = 112;
constexpr int OFF_SAMPLE_FORMAT = 144;
constexpr int OFF_COORDINATE_UNIT = 145;
static_assert(static_cast<std::uint32_t>(OFF_COORDINATE_UNIT + 1) == vvInfoHeader::SIZE,
              "info header layout");
} // namespace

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
    sampleFormat = 7;
    coordinateUnit = 0;
}

void vvInfoHeader::encode(std::uint8_t* out) const {
    for (int a = 0; a < 3; ++a) {
        vvByteOrder::putI32(out + OFF_SIZE + 4 * a, size[a]);
        vvByteOrder::putI32(out + OFF_START + 4 * a, start[a]);
        vvByteOrder::putI32(out + OFF_INCREMENT + 4 * a, increment[a]);
        vvByteOrder::putF32(out + OFF_RESERVED + 4 * a, reserved[a]);
    }
    for (int k = 0; k < 4; ++k) {
        vvByteOrder::putI32(out + OFF_ANNOTATION0 + 4 * k, cornerAnnotation0[k]);
        vvByteOrder::putI32(out + OFF_ANNOTATION1 + 4 * k, cornerAnnotation1[k]);
        vvByteOrder::putF64(out + OFF_CORNER_X + 8 * k, cornerX[k]);
        vvByteOrder::putF64(out + OFF_CORNER_Y + 8 * k, cornerY[k]);
    }
    out[OFF_SAMPLE_FORMAT] = sampleFormat;
    out[OFF_COORDINATE_UNIT] = coordinateUnit;
}

void vvInfoHeader::decode(const std::uint8_t* in) {
    for (int a = 0; a < 3; ++a) {
        size[a] = vvByteOrder::getI32(in + OFF_SIZE + 4 * a);
        start[a] = vvByteOrder::getI32(in + OFF_START + 4 * a);
        increment[a] = vvByteOrder::getI32(in + OFF_INCREMENT + 4 * a);
        reserved[a] = vvByteOrder::getF32(in + OFF_RESERVED + 4 * a);
    }
    for (int k = 0; k < 4; ++k) {
        cornerAnnotation0[k] = vvByteOrder::getI32(in + OFF_ANNOTATION0 + 4 * k);
        cornerAnnotation1[k] = vvByteOrder::getI32(in + OFF_ANNOTATION1 + 4 * k);
        cornerX[k] = vvByteOrder::getF64(in + OFF_CORNER_X + 8 * k);
        cornerY[k] = vvByteOrder::getF64(in + OFF_CORNER_Y + 8 * k);
    }
    sampleFormat = in[OFF_SAMPLE_FORMAT];
    coordinateUnit = in[OFF_COORDINATE_UNIT];
}
