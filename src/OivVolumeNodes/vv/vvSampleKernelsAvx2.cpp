// The conversion loops built for AVX2 with FMA (this file alone gets those flags); they run
// only where the processor and the system support both.
#include "OivVolumeNodes/vv/vvSampleKernelLoops.h"

#if defined(OIVVN_HAVE_AVX2_LOOPS)
const vvConvertLoops vvConvertLoopsAvx2 = LOOPS;
#endif
