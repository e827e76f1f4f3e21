#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"

#include <Inventor/SbLinear.h>
#include <VolumeViz/nodes/SoVolumeData.h>
#include <VolumeViz/readers/SoVolumeReader.h>

#include <cstdint>
#include <vector>

// The volume reader through which VolumeViz pulls a bricked volume file, tile by tile and
// level by level. Reader axes 0, 1, 2 are the toolkit's Z, Y, X; the reader is opened with
// trace order on, so every buffer it fills runs along toolkit X fastest. Samples are handed
// over in the file's own type (no conversion): formats 0, 2 and 6 become the toolkit's
// signed 8-bit, signed 16-bit and float; other formats deliver nothing.
//
// Only the overridden slots of SoVolumeReader's table are declared here; their order is
// the base's. Calls on one adaptor must not overlap.
class OIVVN_API OivVRBvxFileReader : public SoVolumeReader {
public:
    OivVRBvxFileReader();
    // The reader's brick store works through `file`, which stays the caller's and must
    // outlive the adaptor: for hosts (and tests) that route file access themselves.
    explicit OivVRBvxFileReader(vvFile* file);
    // The copy shares the borrowed file name and copies the description, but gets a closed
    // reader of its own: the next getDataChar opens the file for it.
    OivVRBvxFileReader(const OivVRBvxFileReader& other);
    OivVRBvxFileReader& operator=(const OivVRBvxFileReader& other);
    ~OivVRBvxFileReader() override;

    // Borrows the text: the caller keeps it alive while the adaptor may open the file.
    void setBVXFileName(const char* name);
    // Later opens (getDataChar) read the file that `source` has open instead of opening the
    // name again, so that the further loader readers of a volume share its one open file;
    // while `source` has none open, the name is opened. Null: the name, always. The source
    // must outlive those opens.
    void setFileSource(const OivVRBvxFileReader* source);
    void setBorderFlag(int flag);
    int getBorderFlag() override;

    // Opens the file anew and reports (-1..1 box, sample type, X/Y/Z dimensions). With no
    // name set nothing happens; a failed open leaves the outputs as they were and the
    // description all zero, and prints the library's reason in one line on standard error.
    void getDataChar(SbBox3f& size, SoVolumeData::DataType& type, SbVec3s& dim) override;
    // Always 64 per axis, the file's brick edge.
    int getTileSize(SbVec3s& size) override;
    // tilePosition is inclusive, in full-resolution samples; its extent per axis gives the
    // level (64 * 2^L samples at level L). Returns 1 even when nothing was read.
    int readTile(int index, unsigned char*& buffer, SbBox3s tilePosition) override;
    // Not supported: prints one line on standard output.
    void getSubSlice(SbBox2s& subSlice, int sliceNumber, void* data) override;
    int getMinMax(double& min, double& max) override;
    // Truncated toward zero.
    int getMinMax(int64_t& min, int64_t& max) override;

    void getFileMinMax(double& min, double& max);
    // Survey origin (corner 0 and trace start) and its edge vectors along reader axes 0
    // and 1 and along the trace.
    void getSpan(SbVec3d& origin, SbVec3d& first, SbVec3d& second, SbVec3d& vertical);
    // Appends the line annotations along reader axes 0 and 1; does not clear the vectors.
    void getAnnotation(std::vector<int>& first, std::vector<int>& second);
    // Reads box (inclusive, in the samples of that level) into data, X fastest.
    int getData(int level, SbBox3s box, void*& data);
    // readTile and getData answer 1 whatever the read did; a host that must not show a
    // failed read as data asks here afterwards: the reader's readStatus(), STATUS_OK or
    // vvBrickStore::STATUS_READ_FAILED, kept until clearReadStatus().
    int readStatus() const;
    void clearReadStatus();

protected:
    // Fills buffer from reader-order origin and size, in the file's own sample type.
    void readBox(const int origin[3], const int size[3], void* buffer);

    SbBox3f volume_box_;
    SoVolumeData::DataType data_type_;
    const char* file_name_;
    const OivVRBvxFileReader* file_source_;
    int border_flag_;
    vvBrickedSeismicInfo info_;
    vvBrickedSeismicReader reader_;
};
