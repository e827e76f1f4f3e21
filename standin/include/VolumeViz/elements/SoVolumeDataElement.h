#pragma once

#include <Inventor/SbBasic.h>

class SoState;
class SoVolumeData;

// The current volume data node, or null.
class INVENTOR_API SoVolumeDataElement {
public:
    static SoVolumeData* get(SoState* state);
    static void set(SoState* state, SoVolumeData* volumeData);
};
