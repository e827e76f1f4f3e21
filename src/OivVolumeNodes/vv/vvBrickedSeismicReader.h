#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"
#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvPrefetchGate.h"
#include "OivVolumeNodes/vv/vvReadPlan.h"
#include "OivVolumeNodes/vv/vvReadReport.h"
#include "OivVolumeNodes/vv/vvSampleConvert.h"
#include "OivVolumeNodes/vv/vvSeismicReaderInterface.h"

class vvBrickedSeismicInfo;
class vvFile;
class vvSeismicInfo;

// Seismic reader over a bricked volume file. A read takes a box in the grid of the selected
// level, fetches the bricks it touches (or only the column blocks a one-sample-thick box
// needs), converts them to the output type and scatters them into the caller's buffer:
//   m_traceOrder false: element X + size0 * (Y + size1 * Z)
//   m_traceOrder true:  element Z + size2 * (Y + size1 * X)
// Dead traces come out as zeros, constant bricks as the fill value, and absent bricks leave
// the destination as it was. A read answers true when at least one per cent (truncated) of
// the bricks the box touches were delivered, and none failed: a brick or mask tile that the
// directories hold but the file cannot deliver (I/O error, short read) makes the read answer
// false at once and is recorded in readStatus().
//
// The virtual table order is part of the contract: the inherited slots, then
// readSubVolumeUInt16 and readSubVolumeUInt8.
class OIVVN_API vvBrickedSeismicReader : public vvSeismicReaderInterface {
public:
    // With a file object the store works through it and leaves it to its owner; with null
    // the store creates and owns one.
    explicit vvBrickedSeismicReader(vvFile* file = nullptr);
    ~vvBrickedSeismicReader() override;

    // Opens the file through the store and copies the description into *info, whether or
    // not the open succeeded; derives the value range and the fill value of constant bricks.
    bool open(const char* fileName, vvSeismicInfo* info, bool traceOrder) override;
    // Opens the file that `other` has open, as open does, but without opening its name again
    // (vvBrickStore::openSharing): the readers of one volume read one file, even after
    // another file was renamed over its name. The description is other's; other may be
    // reading meanwhile, and each reader serves one thread.
    bool openSharing(const vvBrickedSeismicReader& other, vvSeismicInfo* info, bool traceOrder);
    void close() override;
    bool readSubVolumeInt8(const int origin[3], const int size[3], void* dest) override;
    bool readSubVolumeInt16(const int origin[3], const int size[3], void* dest) override;
    bool readSubVolumeFloat(const int origin[3], const int size[3], void* dest) override;
    // Copies the stored mask bytes of the area's traces (X + size0 * Y, or Y + size1 * X in
    // trace order). Columns without a tile keep the destination; a file that has no mask
    // directory at all reports its traces live. False when a tile the file holds could not
    // be read.
    bool readTraceMask(const int origin[2], const int size[2], unsigned char* dest) override;
    bool setLevel(int level) override;
    int getLevelCount() override;
    bool getHistogram(float* minValue, float* maxValue, unsigned int bins[256]) override;
    virtual bool readSubVolumeUInt16(const int origin[3], const int size[3], void* dest);
    virtual bool readSubVolumeUInt8(const int origin[3], const int size[3], void* dest);

    // The read of the output type named by a vvSampleFormat code (SAMPLE_INT8, SAMPLE_UINT8,
    // SAMPLE_INT16, SAMPLE_UINT16 or SAMPLE_FLOAT32): what the typed read of that type does.
    // False, changing nothing, for any other code. Not virtual: the typed reads call it.
    bool readSubVolume(int format, const int origin[3], const int size[3], void* dest);

    // vvBrickStore::STATUS_READ_FAILED once a read (of samples or of the trace mask) met a
    // brick or mask tile that the directories hold but the file could not deliver, else
    // STATUS_OK. It stays until clearReadStatus(), across open and close, so that a caller
    // whose reads go through another layer (the toolkit adaptor answers 1 whatever happened)
    // can still learn of a failure afterwards.
    int readStatus() const { return m_readStatus; }
    // Why the last open refused the file (the store's one-line reason); empty after a
    // successful open.
    const std::string& reason() const { return m_store.reason(); }
    void clearReadStatus() { m_readStatus = vvBrickStore::STATUS_OK; }
    // What the last read (of samples or of the trace mask) delivered, was absent or failed;
    // its deliveredEnough() is the sample reads' answer.
    const vvReadReport& report() const { return m_report; }
    // Absent bricks inside the level's grid (never written, or in a column without a mask
    // tile) read as zero instead of leaving the destination alone. Off by default.
    void setAbsentReadsAsZero(bool zero) { m_absentAsZero = zero; }
    bool absentReadsAsZero() const { return m_absentAsZero; }

    vvBrickStore m_store;
    vvBrickedSeismicInfo* m_info; // owned; null while none is held
    SampleConvertFn m_convert;    // chosen by the most recent read; null = stored bytes as-is
    bool m_isOpen;

private:
    vvSampleConversion m_conversion; // m_convert's pair, prepared for the value range
    int m_readStatus;
    vvReadReport m_report;
    bool m_absentAsZero = false;
    vvReadPlan m_plan;     // the reads' planned ranges, its storage kept from read to read
    vvPrefetchGate m_gate; // whether a read plans at all
};
