#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/vv/vvFilePosition.h"

#include <cstdint>

// The 40-byte record at offset 0 of a bricked volume file: magic, version and the
// positions of the other records.
struct OIVVN_API vvFileHeader {
    enum : std::uint32_t { SIZE = 40, CURRENT_VERSION = 1 };
    // Byte offsets of the fields in the record.
    enum : std::uint32_t {
        OFFSET_MAGIC = 0,
        OFFSET_VERSION = 4,
        OFFSET_INFO_HEADER_POSITION = 8,
        OFFSET_TRACE_MASK_DIRECTORY_POSITION = 16,
        OFFSET_BRICK_DIRECTORY_POSITION = 24,
        OFFSET_HISTOGRAM_POSITION = 32,
    };

    std::uint8_t magic[4];
    std::uint32_t version;
    vvFilePosition infoHeaderPosition;
    vvFilePosition traceMaskDirectoryPosition;
    vvFilePosition brickDirectoryPosition;
    vvFilePosition histogramPosition;

    // A new header: magic "VBS\0", every other byte 0 (version included).
    vvFileHeader();

    // Puts the magic back and zeroes everything else.
    void reset();
    bool hasValidMagic() const;

    void encode(std::uint8_t* out) const;
    void decode(const std::uint8_t* in);
};
