#include "OivVolumeNodes/toolkit/OivVolumeNodes.h"

#include "OivVolumeNodes/nodes/OivObliqueSlice.h"
#include "OivVolumeNodes/nodes/OivOrthoSlice.h"
#include "OivVolumeNodes/nodes/OivVolumeProbe.h"

bool OivVolumeNodes::initialized_ = false;

void OivVolumeNodes::init() {
    if (initialized_)
        return;
    // The probe builds ortho slices, so their class goes first.
    OivOrthoSlice::initClass();
    OivObliqueSlice::initClass();
    OivVolumeProbe::initClass();
    initialized_ = true;
}
