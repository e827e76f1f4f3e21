#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

class vvSeismicInfo;

// Abstract reader of seismic volumes: opens one file at a time, hands out its description,
// selects a level of detail and delivers axis-aligned boxes of samples. Origins and sizes
// are arrays in axis order (0, 1, 2); axes 0 and 1 locate a trace, axis 2 runs along it.
//
// The virtual table order is part of the contract.
class OIVVN_API vvSeismicReaderInterface {
public:
    static constexpr int FILE_NAME_LENGTH = 260;

    vvSeismicReaderInterface();
    virtual ~vvSeismicReaderInterface();

    // Keeps the name (its first 259 characters) and the layout flag; always succeeds here.
    virtual bool open(const char* fileName, vvSeismicInfo* info, bool traceOrder);
    virtual void close() = 0;
    virtual bool readSubVolumeInt8(const int origin[3], const int size[3], void* dest) = 0;
    virtual bool readSubVolumeInt16(const int origin[3], const int size[3], void* dest) = 0;
    virtual bool readSubVolumeFloat(const int origin[3], const int size[3], void* dest) = 0;
    // A reader without masks reports every trace of the area as live (byte 1).
    virtual bool readTraceMask(const int origin[2], const int size[2], unsigned char* dest);
    virtual void setValueRange(float minValue, float maxValue);
    virtual bool setLevel(int level);
    virtual int getLevelCount() = 0;
    // Minimum first, maximum second. A reader without a histogram has none to give.
    virtual bool getHistogram(float* minValue, float* maxValue, unsigned int bins[256]);

    vvSeismicReaderInterface(const vvSeismicReaderInterface&) = delete;
    vvSeismicReaderInterface& operator=(const vvSeismicReaderInterface&) = delete;

    float m_valueMin;  // physical value of the lowest storage code
    float m_valueMax;  // physical value of the highest storage code
    bool m_traceOrder; // false: axis 0 fastest; true: each trace's samples contiguous
    char m_fileName[FILE_NAME_LENGTH];
    int m_level;
};
