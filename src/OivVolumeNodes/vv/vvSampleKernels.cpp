// The conversion loops for the baseline instruction set of the build.
#include "OivVolumeNodes/vv/vvSampleKernelLoops.h"

const vvConvertLoops vvConvertLoopsBaseline = LOOPS;
