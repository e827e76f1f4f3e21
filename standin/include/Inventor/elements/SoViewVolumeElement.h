#pragma once

#include <Inventor/SbViewVolume.h>

class SoNode;
class SoState;

// The current view volume, set by cameras.
class INVENTOR_API SoViewVolumeElement {
public:
    static const SbViewVolume& get(SoState* state);
    static void set(SoState* state, SoNode* node, const SbViewVolume& viewVolume);
};
