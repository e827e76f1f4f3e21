#pragma once

#include <Inventor/SbBox2s.h>
#include <Inventor/SbBox3f.h>
#include <Inventor/SbBox3s.h>
#include <Inventor/SbVec3s.h>
#include <VolumeViz/nodes/SoVolumeData.h>

// The base of volume readers. The virtual operations keep the toolkit's table order; those
// the stand-in never calls answer 0 here.
class INVENTOR_API SoVolumeReader {
public:
    SoVolumeReader();
    virtual ~SoVolumeReader();

    virtual void setUserData(void* data);
    // The volume's box, sample type and dimensions. Called before anything else.
    virtual void getDataChar(SbBox3f& size, SoVolumeData::DataType& type, SbVec3s& dim) = 0;
    virtual void setOutputDataType(bool doChange, SoVolumeData::DataType type);
    // Bits that carry information per sample; 0: all of the type's bits.
    virtual int getNumSignificantBits();
    // One Z slice of samples inside subSlice (X fastest) into data.
    virtual void getSubSlice(SbBox2s& subSlice, int sliceNumber, void* data) = 0;
    virtual int getNumTimeSteps();
    virtual int getCurrentTimeStep();
    virtual int getNumChannels();
    virtual int getNextSlice(int sliceIndex, void* data);
    virtual int skipSlice(int numSlices);
    virtual int end();
    // The tile edge per axis; 0 (the default) for a reader that has no tiles.
    virtual int getTileSize(SbVec3s& size);
    // Fills buffer (tile size samples of the reported type, X fastest) with the tile
    // whose box tilePosition is given in full-resolution samples, both ends inclusive.
    virtual int readTile(int index, unsigned char*& buffer, SbBox3s tilePosition);
    virtual int isThreadSafe();
    virtual int getBorderFlag();
    virtual int getMinMax(double& min, double& max);
    virtual int getMinMax(int64_t& min, int64_t& max);
    virtual int getHistogram();
    virtual int getNumLevels();
    virtual int getFileStamp();

    void* getUserData() const { return m_userData; }
    bool getOutputDataTypeChange(SoVolumeData::DataType& type) const;

protected:
    // True for a reader that delivers its data as tiles (getTileSize and readTile).
    bool m_dataConverted;

private:
    friend class SoVolumeData;
    void* m_userData = nullptr;
    bool m_changeOutputType = false;
    SoVolumeData::DataType m_outputType = SoVolumeData::UNSIGNED_BYTE;
};
