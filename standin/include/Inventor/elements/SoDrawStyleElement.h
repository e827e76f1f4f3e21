/*
 * Keeps the current draw style in the top level of SoState, so a pop undoes a set.
 */
#pragma once

#include <Inventor/SbBasic.h>

class SoNode;
class SoState;

class INVENTOR_API SoDrawStyleElement {
public:
    enum Style { FILLED = 0, LINES = 1, POINTS = 2, INVISIBLE = 3 };

    static Style get(SoState* state);
    static void set(SoState* state, SoNode* node, Style style);
    static void set(SoState* state, Style style) { set(state, nullptr, style); }
};
