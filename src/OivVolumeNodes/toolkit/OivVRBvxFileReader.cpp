#include "OivVolumeNodes/toolkit/OivVRBvxFileReader.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr int TILE_EDGE = 64;
// 63, not 64: extents from 63 * 2^L to 126 * 2^L - 1 give level L, so a whole tile box
// (64 * 2^L) is safely inside its level's band.
constexpr int LEVEL_DIVISOR = 63;

// Level of detail from the inclusive extent of a tile box along one axis. A box narrower
// than the divisor, or one whose maximum lies below its minimum, is read at full
// resolution: the derivation would give a negative level (or, for a negative ratio, never
// end).
int levelOfExtent(short minimum, short maximum) {
    const int extent = static_cast<int>(maximum) - static_cast<int>(minimum) + 1;
    int ratio = extent / LEVEL_DIVISOR;
    if (ratio <= 0) {
        return 0;
    }
    int level = -1;
    while (ratio != 0) {
        ratio >>= 1;
        ++level;
    }
    return level;
}

// Truncation toward zero. The range comes from the file, so a value outside the 64-bit
// range saturates and NaN gives 0 rather than an undefined conversion.
int64_t truncateToInt64(double value) {
    constexpr double LIMIT = 9223372036854775808.0; // 2^63
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= LIMIT) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -LIMIT) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

} // namespace

OivVRBvxFileReader::OivVRBvxFileReader()
    : SoVolumeReader(), volume_box_(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f),
      data_type_(SoVolumeData::SIGNED_BYTE), file_name_(nullptr), file_source_(nullptr),
      border_flag_(0), info_(), reader_(nullptr) {
    m_dataConverted = true;
}

OivVRBvxFileReader::OivVRBvxFileReader(vvFile* file)
    : SoVolumeReader(), volume_box_(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f),
      data_type_(SoVolumeData::SIGNED_BYTE), file_name_(nullptr), file_source_(nullptr),
      border_flag_(0), info_(), reader_(file) {
    m_dataConverted = true;
}

// The reader is never shared: two adaptors closing one brick store, or freeing one
// description record, would each free what the other still uses.
OivVRBvxFileReader::OivVRBvxFileReader(const OivVRBvxFileReader& other)
    : SoVolumeReader(other), volume_box_(other.volume_box_), data_type_(other.data_type_),
      file_name_(other.file_name_), file_source_(other.file_source_),
      border_flag_(other.border_flag_), info_(other.info_), reader_(nullptr) {}

OivVRBvxFileReader& OivVRBvxFileReader::operator=(const OivVRBvxFileReader& other) {
    if (this == &other) {
        return *this;
    }
    SoVolumeReader::operator=(other);
    volume_box_ = other.volume_box_;
    data_type_ = other.data_type_;
    file_name_ = other.file_name_;
    file_source_ = other.file_source_;
    border_flag_ = other.border_flag_;
    info_ = other.info_;
    // The open file, if any, no longer matches the copied description.
    reader_.close();
    return *this;
}

OivVRBvxFileReader::~OivVRBvxFileReader() = default;

void OivVRBvxFileReader::setBVXFileName(const char* name) {
    file_name_ = name;
}

void OivVRBvxFileReader::setFileSource(const OivVRBvxFileReader* source) {
    file_source_ = source == this ? nullptr : source;
}

void OivVRBvxFileReader::setBorderFlag(int flag) {
    border_flag_ = flag;
}

int OivVRBvxFileReader::getBorderFlag() {
    return border_flag_;
}

void OivVRBvxFileReader::getDataChar(SbBox3f& size, SoVolumeData::DataType& type, SbVec3s& dim) {
    const bool shared = file_source_ && file_source_->reader_.m_isOpen;
    if (!file_name_ && !shared) {
        return;
    }
    const bool opened = shared ? reader_.openSharing(file_source_->reader_, &info_, true)
                               : reader_.open(file_name_, &info_, true);
    if (!opened) {
        // What a failed open leaves in the record comes from a file that was refused; its
        // sizes must not drive getAnnotation's allocations, nor its range getMinMax.
        info_.clear();
        // The toolkit hears only of the empty volume; the host's user learns why.
        std::fprintf(stderr, "OivVRBvxFileReader: %s: %s\n", file_name_, reader_.reason().c_str());
        return;
    }
    switch (info_.m_sampleFormat) {
    case SAMPLE_INT8:
        data_type_ = SoVolumeData::SIGNED_BYTE;
        break;
    case SAMPLE_INT16:
        data_type_ = SoVolumeData::SIGNED_SHORT;
        break;
    case SAMPLE_FLOAT32:
        data_type_ = SoVolumeData::FLOAT;
        break;
    default:
        break;
    }
    type = data_type_;
    dim.setValue(static_cast<short>(info_.m_size[2]), static_cast<short>(info_.m_size[1]),
                 static_cast<short>(info_.m_size[0]));
    size = volume_box_;
}

int OivVRBvxFileReader::getTileSize(SbVec3s& size) {
    size.setValue(TILE_EDGE, TILE_EDGE, TILE_EDGE);
    return 1;
}

int OivVRBvxFileReader::readTile(int /*index*/, unsigned char*& buffer, SbBox3s tilePosition) {
    short xmin = 0, ymin = 0, zmin = 0, xmax = 0, ymax = 0, zmax = 0;
    tilePosition.getBounds(xmin, ymin, zmin, xmax, ymax, zmax);
    const int levelX = levelOfExtent(xmin, xmax);
    const int levelY = levelOfExtent(ymin, ymax);
    const int levelZ = levelOfExtent(zmin, zmax);

    // Only X's level reaches the reader; a refused level keeps the one selected before.
    reader_.setLevel(levelX);
    const int origin[3] = {zmin >> levelZ, ymin >> levelY, xmin >> levelX};
    const int size[3] = {TILE_EDGE, TILE_EDGE, TILE_EDGE};
    readBox(origin, size, buffer);
    return 1;
}

void OivVRBvxFileReader::getSubSlice(SbBox2s& /*subSlice*/, int /*sliceNumber*/, void* /*data*/) {
    std::fputs("OivVRBvxFileReader::getSubSlice not implemented\n", stdout);
}

int OivVRBvxFileReader::getMinMax(double& min, double& max) {
    min = info_.m_minValue;
    max = info_.m_maxValue;
    return 1;
}

int OivVRBvxFileReader::getMinMax(int64_t& min, int64_t& max) {
    min = truncateToInt64(info_.m_minValue);
    max = truncateToInt64(info_.m_maxValue);
    return 1;
}

void OivVRBvxFileReader::getFileMinMax(double& min, double& max) {
    min = info_.m_minValue;
    max = info_.m_maxValue;
}

void OivVRBvxFileReader::getSpan(SbVec3d& origin, SbVec3d& first, SbVec3d& second,
                                 SbVec3d& vertical) {
    origin.setValue(info_.m_cornerX[0], info_.m_cornerY[0], static_cast<double>(info_.m_start[2]));
    first.setValue(info_.m_cornerX[1] - info_.m_cornerX[0], info_.m_cornerY[1] - info_.m_cornerY[0],
                   0.0);
    second.setValue(info_.m_cornerX[2] - info_.m_cornerX[0],
                    info_.m_cornerY[2] - info_.m_cornerY[0], 0.0);
    // 32-bit product, as the file's integer steps are meant; unsigned arithmetic keeps a
    // hostile size from overflowing into undefined behaviour (it wraps instead).
    const std::uint32_t extent = (static_cast<std::uint32_t>(info_.m_size[2]) - 1u) *
                                 static_cast<std::uint32_t>(info_.m_increment[2]);
    vertical.setValue(0.0, 0.0, static_cast<double>(static_cast<std::int32_t>(extent)));
}

void OivVRBvxFileReader::getAnnotation(std::vector<int>& first, std::vector<int>& second) {
    // Wrapping 32-bit arithmetic (see getSpan).
    const auto annotate = [](std::vector<int>& out, std::int32_t count, std::int32_t start,
                             std::int32_t step) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint32_t value =
                static_cast<std::uint32_t>(start) +
                static_cast<std::uint32_t>(i) * static_cast<std::uint32_t>(step);
            out.push_back(static_cast<int>(static_cast<std::int32_t>(value)));
        }
    };
    annotate(first, info_.m_size[0], info_.m_cornerAnnotation0[0], info_.m_increment[0]);
    annotate(second, info_.m_size[1], info_.m_cornerAnnotation1[0], info_.m_increment[1]);
}

int OivVRBvxFileReader::getData(int level, SbBox3s box, void*& data) {
    short xmin = 0, ymin = 0, zmin = 0, xmax = 0, ymax = 0, zmax = 0;
    box.getBounds(xmin, ymin, zmin, xmax, ymax, zmax);
    reader_.setLevel(level);
    const int origin[3] = {zmin, ymin, xmin};
    const int size[3] = {zmax - zmin + 1, ymax - ymin + 1, xmax - xmin + 1};
    readBox(origin, size, data);
    return 1;
}

void OivVRBvxFileReader::readBox(const int origin[3], const int size[3], void* buffer) {
    switch (info_.m_sampleFormat) {
    case SAMPLE_INT8:
        reader_.readSubVolumeInt8(origin, size, buffer);
        break;
    case SAMPLE_INT16:
        reader_.readSubVolumeInt16(origin, size, buffer);
        break;
    case SAMPLE_FLOAT32:
        reader_.readSubVolumeFloat(origin, size, buffer);
        break;
    default:
        break;
    }
}

int OivVRBvxFileReader::readStatus() const {
    return reader_.readStatus();
}

void OivVRBvxFileReader::clearReadStatus() {
    reader_.clearReadStatus();
}
