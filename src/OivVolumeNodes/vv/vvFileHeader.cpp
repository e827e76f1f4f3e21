/*
 * Moves the file header between its fields and its packed 40-byte image. encode and decode walk
 * the same offsets, so one undoes the other; both hand the positions on to vvFilePosition and the
 * version to vvByteOrder. decode takes whatever bytes it finds, and hasValidMagic is the separate
 * test of them.
 */
#include "OivVolumeNodes/vv/vvFileHeader.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"

namespace {
const std::uint8_t MAGIC[4] = {'V', 'B', 'S', 0};
// The last field has to end where the record ends: 32 + 8 = 40.
static_assert(vvFileHeader::OFFSET_HISTOGRAM_POSITION + vvFilePosition::SIZE == vvFileHeader::SIZE,
              "file header layout");
} // namespace

vvFileHeader::vvFileHeader() {
    reset();
}

void vvFileHeader::reset() {
    for (int i = 0; i < 4; ++i) {
        magic[i] = MAGIC[i];
    }
    // Not CURRENT_VERSION: encoding a header just reset writes version 0 unless the caller sets
    // the field first.
    version = 0;
    infoHeaderPosition = vvFilePosition();
    traceMaskDirectoryPosition = vvFilePosition();
    brickDirectoryPosition = vvFilePosition();
    histogramPosition = vvFilePosition();
}

bool vvFileHeader::hasValidMagic() const {
    for (int i = 0; i < 4; ++i) {
        if (magic[i] != MAGIC[i]) {
            return false;
        }
    }
    return true;
}

void vvFileHeader::encode(std::uint8_t* out) const {
    for (int i = 0; i < 4; ++i) {
        out[OFFSET_MAGIC + i] = magic[i];
    }
    vvByteOrder::putU32(out + OFFSET_VERSION, version);
    infoHeaderPosition.encode(out + OFFSET_INFO_HEADER_POSITION);
    traceMaskDirectoryPosition.encode(out + OFFSET_TRACE_MASK_DIRECTORY_POSITION);
    brickDirectoryPosition.encode(out + OFFSET_BRICK_DIRECTORY_POSITION);
    histogramPosition.encode(out + OFFSET_HISTOGRAM_POSITION);
}

void vvFileHeader::decode(const std::uint8_t* in) {
    for (int i = 0; i < 4; ++i) {
        magic[i] = in[OFFSET_MAGIC + i];
    }
    version = vvByteOrder::getU32(in + OFFSET_VERSION);
    infoHeaderPosition.decode(in + OFFSET_INFO_HEADER_POSITION);
    traceMaskDirectoryPosition.decode(in + OFFSET_TRACE_MASK_DIRECTORY_POSITION);
    brickDirectoryPosition.decode(in + OFFSET_BRICK_DIRECTORY_POSITION);
    histogramPosition.decode(in + OFFSET_HISTOGRAM_POSITION);
}
