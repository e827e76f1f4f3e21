/*
 * Gives access to the diffuse and emissive colours in the traversal state, with default values for
 * reads that have no state.
 */
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/misc/SoState.h>

namespace {
const SoState::Values& defaults() {
    // Built on first use and never deleted, so references to it stay valid even during program
    // exit.
    static const SoState::Values* values = new SoState::Values();
    return *values;
}
} // namespace

const SbColor& SoLazyElement::getDiffuse(SoState* state, int) {
    return state != nullptr ? state->getValues().diffuse : defaults().diffuse;
}

const SbColor& SoLazyElement::getEmissive(SoState* state) {
    return state != nullptr ? state->getValues().emissive : defaults().emissive;
}

void SoLazyElement::setDiffuse(SoState* state, SoNode*, int32_t numColors, const SbColor* colors) {
    if (state == nullptr || numColors < 1 || colors == nullptr)
        return;
    // The state holds one diffuse colour, so any further entries in the array are ignored.
    state->getValues().diffuse = colors[0];
}

void SoLazyElement::setEmissive(SoState* state, const SbColor* color) {
    if (state == nullptr || color == nullptr)
        return;
    state->getValues().emissive = *color;
}
