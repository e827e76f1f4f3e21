#pragma once

#include <Inventor/SbColor.h>

class SoNode;
class SoState;

// The current material colours. The stand-in keeps one diffuse colour: every index reads
// it. A null state reads the defaults, diffuse (0.8, 0.8, 0.8) and emissive black.
class INVENTOR_API SoLazyElement {
public:
    static const SbColor& getDiffuse(SoState* state, int index);
    static const SbColor& getEmissive(SoState* state);
    // Takes colors[0]; nothing happens without a colour.
    static void setDiffuse(SoState* state, SoNode* node, int32_t numColors, const SbColor* colors);
    static void setEmissive(SoState* state, const SbColor* color);
};
