/*
 * Reads and replaces the region of interest in the current state; a null state is tolerated.
 */
#include <Inventor/misc/SoState.h>
#include <VolumeViz/elements/SoROIElement.h>

SoROI* SoROIElement::get(SoState* state) {
    return state != nullptr ? state->getValues().roi : nullptr;
}

void SoROIElement::set(SoState* state, SoROI* roi) {
    if (state != nullptr)
        state->getValues().roi = roi;
}
