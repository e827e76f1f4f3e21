#pragma once

// How the render action hands its slice draws to a renderer without depending on it: the
// volume extension registers its renderer when it is initialised. Internal to the stand-in.

#include <Inventor/actions/SoGLRenderAction.h>

#include <vector>

namespace standin {

// The frame a renderer draws into.
struct FrameTarget {
    int width = 0; // the window, in pixels
    int height = 0;
    // The viewport inside the window, origin at the bottom left as the toolkit counts.
    int viewportX = 0;
    int viewportY = 0;
    int viewportWidth = 0;
    int viewportHeight = 0;
    unsigned char* rgb = nullptr; // width x height x 3, row 0 at the top
    float* depth = nullptr;       // width x height
};

// The action's settings for one frame.
struct FrameOptions {
    bool hasColorMapRange = false;
    double colorMapLo = 0.0;
    double colorMapHi = 0.0;
    int rasterThreads = 0; // 0: the machine's count
    int loaderThreads = 0; // 0: one per tile source
};

typedef void (*SliceRenderer)(const std::vector<SoGLRenderAction::SliceDraw>& draws,
                              const FrameTarget& target, const FrameOptions& options,
                              SoGLRenderAction::RenderStats& stats);

// Without a renderer, a rasterised frame shows only its background.
void setSliceRenderer(SliceRenderer renderer);

} // namespace standin
