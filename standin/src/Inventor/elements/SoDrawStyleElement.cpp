/*
 * Reads and writes the draw style in the traversal state; without a state, reads give FILLED and
 * writes do nothing.
 */
#include <Inventor/elements/SoDrawStyleElement.h>
#include <Inventor/misc/SoState.h>

SoDrawStyleElement::Style SoDrawStyleElement::get(SoState* state) {
    return state != nullptr ? static_cast<Style>(state->getValues().drawStyle) : FILLED;
}

void SoDrawStyleElement::set(SoState* state, SoNode*, Style style) {
    if (state != nullptr)
        state->getValues().drawStyle = style;
}
