/*
 * Serialises the value range and its bins field by field at fixed offsets, so the image does not
 * depend on the host's struct layout.
 */
#include "OivVolumeNodes/vv/vvHistogramRecord.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"

// Two 4-byte floats and 256 4-byte bins: 8 + 4 * 256 = 1032.
static_assert(vvHistogramRecord::OFFSET_BINS + 4 * vvHistogramRecord::BIN_COUNT ==
                  vvHistogramRecord::SIZE,
              "histogram record layout");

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
    vvByteOrder::putF32(out + OFFSET_MAX_VALUE, maxValue);
    vvByteOrder::putF32(out + OFFSET_MIN_VALUE, minValue);
    for (int i = 0; i < BIN_COUNT; ++i) {
        vvByteOrder::putU32(out + OFFSET_BINS + 4 * i, bins[i]);
    }
}

// Reads SIZE bytes from in and takes them unchecked; maxValue may come out below minValue.
void vvHistogramRecord::decode(const std::uint8_t* in) {
    maxValue = vvByteOrder::getF32(in + OFFSET_MAX_VALUE);
    minValue = vvByteOrder::getF32(in + OFFSET_MIN_VALUE);
    for (int i = 0; i < BIN_COUNT; ++i) {
        bins[i] = vvByteOrder::getU32(in + OFFSET_BINS + 4 * i);
    }
}
