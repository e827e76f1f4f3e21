#pragma once
// A section header that reaches into the nodes layer: the layer check must refuse it.
#include "OivVolumeNodes/nodes/OivOrthoSlice.h"
