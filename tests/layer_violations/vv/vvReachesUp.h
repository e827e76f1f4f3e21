#pragma once
// A file-library header that reaches into the toolkit layer: the layer check must refuse it.
#include "OivVolumeNodes/toolkit/OivVVizCacheManager.h"
