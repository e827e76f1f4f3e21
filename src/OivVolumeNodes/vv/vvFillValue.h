#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

// The value every sample of a constant brick reads as: for the signed integer formats the
// storage code whose physical value is zero, 0 for every other format. lo is the file's
// minimum already narrowed to float, hi its maximum as stored in the record:
//   t = (float)(codes / (hi - lo) * -lo - half), evaluated in double precision,
// with codes, half = 255, 128 (SAMPLE_INT8) or 65535, 32768 (SAMPLE_INT16); t is rounded
// and saturated as vvRoundToCode does. An empty range (hi == lo), or any other non-finite
// quotient or t of NaN, gives the lowest code: every sample is then the minimum.
OIVVN_API float vvFillValue(int sampleFormat, float lo, double hi);
