#pragma once
// A file-library header that reaches into the toolkit layer: the layer check must refuse it.
#include "OivVolumeNodes/toolkit/OivVVizCacheManager.h"
// ...and asks which system it is built for, which only the OS layer may.
#if defined(_WIN32)
#endif
