#pragma once

#include <Inventor/SbBasic.h>

class SoROI;
class SoState;

// The current region of interest node, or null.
class INVENTOR_API SoROIElement {
public:
    static SoROI* get(SoState* state);
    static void set(SoState* state, SoROI* roi);
};
