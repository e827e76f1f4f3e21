/*
 * Translates between the five converted sample-format codes and their text names. The lookup by
 * name goes through the code-to-name switch, so that switch is the one place where a spelling is
 * kept and both directions agree.
 */
#include "OivVolumeNodes/vv/vvSampleFormats.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <initializer_list>

bool vvSampleFormats::isWritable(int sampleFormat) {
    return sampleFormat == SAMPLE_INT8 || sampleFormat == SAMPLE_INT16 ||
           sampleFormat == SAMPLE_FLOAT32;
}

int vvSampleFormats::parse(const std::string& name) {
    for (int code : {SAMPLE_INT8, SAMPLE_UINT8, SAMPLE_INT16, SAMPLE_UINT16, SAMPLE_FLOAT32})
        if (name == vvSampleFormats::name(code))
            return code;
    // The match is exact and case-sensitive, so "Float", an empty name and even "unknown" end
    // here.
    return -1;
}

const char* vvSampleFormats::name(int sampleFormat) {
    switch (sampleFormat) {
    case SAMPLE_INT8:
        return "int8";
    case SAMPLE_UINT8:
        return "uint8";
    case SAMPLE_INT16:
        return "int16";
    case SAMPLE_UINT16:
        return "uint16";
    case SAMPLE_FLOAT32:
        return "float";
    default:
        return "unknown";
    }
}
