#pragma once

// Sample-format codes of the bricked volume file. Integer codes stand for physical values
// linearly between the file's minimum and maximum; 4, 5 and 7 are four-byte codes that
// nothing converts (7 is the code of a new info header).
enum vvSampleFormat {
    SAMPLE_INT8 = 0,
    SAMPLE_UINT8 = 1,
    SAMPLE_INT16 = 2,
    SAMPLE_UINT16 = 3,
    SAMPLE_FLOAT32 = 6,
};
