#include "OivVolumeNodes/vv/vvHistogramRecord.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"

vvHistogramRecord::vvHistogramRecord() {
    reset();
}

void vvHistogramRecord::reset() {
    maxValue = 0.0f;
    minValue = 0.0f;
    for (int i = 0; i < BIN_COUNT; ++i) {
        bins[i] = 0;
    }
}

void vvHistogramRecord::encode(std::uint8_t* out) const {
    vvByteOrder::putF32(out, maxValue);
    vvByteOrder::putF32(out + 4, minValue);
    for (int i = 0; i < BIN_COUNT; ++i) {
        vvByteOrder::putU32(out + 8 + 4 * i, bins[i]);
    }
}

void vvHistogramRecord::decode(const std::uint8_t* in) {
    maxValue = vvByteOrder::getF32(in);
    minValue = vvByteOrder::getF32(in + 4);
    for (int i = 0; i < BIN_COUNT; ++i) {
        bins[i] = vvByteOrder::getU32(in + 8 + 4 * i);
    }
}
