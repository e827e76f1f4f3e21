#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

// The library's entry: registers its scene-node classes with the toolkit's type system.
// Call init once, from one thread, after the toolkit and its volume extension are
// initialised and before any of the library's nodes is made or a scene naming them is read.
class OIVVN_API OivVolumeNodes {
public:
    // Registers OivOrthoSlice, OivObliqueSlice and OivVolumeProbe; later calls do nothing.
    static void init();

    // True once init has run; never cleared.
    static bool initialized_;

    OivVolumeNodes& operator=(const OivVolumeNodes&) { return *this; }
};
