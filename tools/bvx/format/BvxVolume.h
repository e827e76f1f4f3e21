#pragma once

#include "OivVolumeNodes/vv/vvFileChecker.h"
#include "OivVolumeNodes/vv/vvSurveyGeometry.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"

#include <cstdint>
#include <memory>
#include <string>

class vvFile;

// A bricked file opened for reading through the library's reader, its records checked
// (vvFileChecker) on the file the reader has open: a file with errors in its records or
// directories is refused with a one-line reason instead of being read. The path is opened
// once: what is renamed over it or deleted later changes nothing read here. Boxes come in
// trace order (see DenseVolume).
class BvxVolume {
public:
    explicit BvxVolume(const std::string& path);
    ~BvxVolume();
    BvxVolume(const BvxVolume&) = delete;
    BvxVolume& operator=(const BvxVolume&) = delete;

    const vvFileChecker& records() const { return *m_records; }
    const vvBrickedSeismicInfo& info() const { return m_info; }
    vvSurveyGeometry geometry() const { return vvSurveyGeometry::fromInfo(m_info); }
    // The geometry for a command that works with line numbers or times: throws BvxError
    // naming the file when they do not all fit 32 bits.
    vvSurveyGeometry numberedGeometry() const;
    int sampleFormat() const { return m_info.m_sampleFormat; }
    int levelCount() { return m_reader.getLevelCount(); }
    void levelDims(int level, int dims[3]) const { m_records->levelDims(level, dims); }
    vvBrickedSeismicReader& reader() { return m_reader; }

    // The reads throw BvxError naming the file when a brick or mask tile that the file holds
    // cannot be read. False: under one per cent of the box's bricks are in the file (a
    // sparse file); those it lacks leave dest as it was.
    //
    // A box of a level in the file's own sample type.
    bool readNative(int level, const int origin[3], const int size[3], void* dest);
    // A box of a level as physical values; dead traces of level 0 read as 0.
    bool readFloat(int level, const int origin[3], const int size[3], float* dest);
    // The stored mask bytes of an area of a level (element x * size1 + y); traces of
    // columns without a tile are dead (0).
    bool readMask(int level, const int origin[2], const int size[2], std::uint8_t* dest);
    // The larger magnitude of the stored histogram's (100 - percent) and percent points;
    // 0 when the file has no histogram; throws when it has one that cannot be read.
    double histogramClip(double percent);

private:
    // Throws when the read just made met a brick or tile it could not read.
    bool checked(bool delivered);

    std::unique_ptr<vvFile> m_file; // before the reader, which works through it
    vvBrickedSeismicReader m_reader;
    std::unique_ptr<vvFileChecker> m_records; // of the reader's open file
    vvBrickedSeismicInfo m_info;
};
