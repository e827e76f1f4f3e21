/*
 * Reads and replaces the volume data in the current state; a null state reads as null and ignores
 * writes.
 */
#include <Inventor/misc/SoState.h>
#include <VolumeViz/elements/SoVolumeDataElement.h>

SoVolumeData* SoVolumeDataElement::get(SoState* state) {
    return state != nullptr ? state->getValues().volumeData : nullptr;
}

void SoVolumeDataElement::set(SoState* state, SoVolumeData* volumeData) {
    if (state != nullptr)
        state->getValues().volumeData = volumeData;
}
