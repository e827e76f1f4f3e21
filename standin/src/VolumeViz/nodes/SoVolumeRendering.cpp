/*
 * Starts the library: init registers the node classes and installs the slice renderer, and
 * isInitialized tells whether that is done.
 */
#include <Inventor/SoDB.h>
#include <VolumeViz/nodes/SoObliqueSlice.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>
#include <VolumeViz/nodes/SoROI.h>
#include <VolumeViz/nodes/SoVolumeData.h>
#include <VolumeViz/nodes/SoVolumeRendering.h>

#include "../render/SliceRasterizer.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<bool> g_initialized{false};
}

void SoVolumeRendering::init() {
    // Comes first, because the classes below need their parent types.
    SoDB::init();
    static std::once_flag once;
    std::call_once(once, [] {
        SoVolumeData::initClass();
        SoOrthoSlice::initClass();
        SoObliqueSlice::initClass();
        SoROI::initClass();
        standin::setSliceRenderer(&standin::renderSlices);
        // Set last, so that true means the steps above are complete.
        g_initialized.store(true);
    });
}

bool SoVolumeRendering::isInitialized() {
    return g_initialized.load();
}
