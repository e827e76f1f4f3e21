/*
 * Reads and writes the view volume in the traversal state; without a state, reads return a shared
 * default volume that is never deleted, and writes do nothing.
 */
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/misc/SoState.h>

namespace {
const SbViewVolume& defaultVolume() {
    static const SbViewVolume* v = new SbViewVolume();
    return *v;
}
} // namespace

const SbViewVolume& SoViewVolumeElement::get(SoState* state) {
    return state != nullptr ? state->getValues().viewVolume : defaultVolume();
}

void SoViewVolumeElement::set(SoState* state, SoNode*, const SbViewVolume& viewVolume) {
    if (state != nullptr)
        state->getValues().viewVolume = viewVolume;
}
