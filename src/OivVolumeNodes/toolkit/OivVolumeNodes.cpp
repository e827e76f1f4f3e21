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

#if defined(_WIN32)
// The DLL's entry point. The system header comes last so that its macros do not reach the
// toolkit's headers.
#include <windows.h> // lean, without min and max: see the build

// The library needs no per-thread set-up or clean-up, so it asks the loader to spare it
// the thread attach and detach calls.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
#endif
