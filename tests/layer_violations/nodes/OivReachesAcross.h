#pragma once
// A node header that includes the toolkit layer and a system header: both are refused.
#include "OivVolumeNodes/toolkit/OivVRBvxFileReader.h"
#include <unistd.h>
