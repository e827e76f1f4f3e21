#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <string>

// The sample formats by the names the command line and the SEG-Y card use: int8, uint8,
// int16, uint16 and float (vvSampleFormat codes). Their arithmetic (sizes, encoding,
// decoding, the fill value) is the library's.
class OIVVN_API vvSampleFormats {
public:
    // The formats bvx writes: int8, int16 and float.
    static bool isWritable(int sampleFormat);
    static int parse(const std::string& name); // -1 for an unknown name
    static const char* name(int sampleFormat); // "unknown" for any other code
};
