#include "OivVolumeNodes/vv/vvFileHeader.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"

namespace {
const std::uint8_t MAGIC[4] = {'V', 'B', 'S', 0};
}

vvFileHeader::vvFileHeader() {
    reset();
}

void vvFileHeader::reset() {
    for (int i = 0; i < 4; ++i) {
        magic[i] = MAGIC[i];
    }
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
        out[i] = magic[i];
    }
    vvByteOrder::putU32(out + 4, version);
    infoHeaderPosition.encode(out + 8);
    traceMaskDirectoryPosition.encode(out + 16);
    brickDirectoryPosition.encode(out + 24);
    histogramPosition.encode(out + 32);
}

void vvFileHeader::decode(const std::uint8_t* in) {
    for (int i = 0; i < 4; ++i) {
        magic[i] = in[i];
    }
    version = vvByteOrder::getU32(in + 4);
    infoHeaderPosition.decode(in + 8);
    traceMaskDirectoryPosition.decode(in + 16);
    brickDirectoryPosition.decode(in + 24);
    histogramPosition.decode(in + 32);
}
