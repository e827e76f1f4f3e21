#pragma once

#include <Inventor/SbBasic.h>

// The volume extension's entry: registers its node types.
class INVENTOR_API SoVolumeRendering {
public:
    // Initialises the core toolkit first if needed, then registers "VolumeData",
    // "OrthoSlice", "ObliqueSlice" and "ROI"; later calls do nothing.
    static void init();
    static bool isInitialized();
};
