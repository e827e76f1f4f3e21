#pragma once

#include <Inventor/SbBox3f.h>
#include <Inventor/SbBox3s.h>
#include <Inventor/SbColor.h>
#include <Inventor/SbMatrix.h>
#include <Inventor/SbPlane.h>
#include <Inventor/SbVec3s.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoAction.h>

#include <vector>

class SoROI;
class SoVolumeData;

// The render action. Each slice records a SliceDraw with everything a renderer needs;
// apply starts a new list. With rasterising on, apply then draws the list into an RGB
// framebuffer of the viewport region's window size, with a depth buffer: each slice as
// its polygon through the volume box (and region of interest), its samples fetched tile
// by tile at the level of detail its size on screen needs, mapped through the seismic
// blue-white-red colour map and multiplied by the emissive colour in force.
class INVENTOR_API SoGLRenderAction : public SoAction {
public:
    struct SliceDraw {
        enum Kind { ORTHO = 0, OBLIQUE = 1 };
        // The slice node; not referenced, valid while the scene is.
        const SoNode* node = nullptr;
        Kind kind = ORTHO;
        // Ortho slices: axis 0 X, 1 Y, 2 Z, and the voxel index along it. The slice
        // passes through the centres of that layer of voxels.
        int axis = 2;
        uint32_t sliceNumber = 0;
        // Oblique slices: their plane. Ortho slices: the plane of their voxel layer,
        // when volume data is current. Object coordinates either way.
        SbPlane plane;
        int interpolation = 1; // 0 nearest, 1 linear
        SbColor diffuse;
        SbColor emissive;
        SbMatrix modelMatrix;
        SbViewVolume viewVolume;
        // The current volume data (null if none), with its dimensions and box then.
        SoVolumeData* volumeData = nullptr;
        SbVec3s volumeDimension;
        SbBox3f volumeSize;
        // The current region of interest (null if none) and its box then.
        SoROI* roi = nullptr;
        SbBox3s roiBox;
    };

    // What the last rasterised frame cost.
    struct RenderStats {
        int tilesFetched = 0;   // tiles loaded from the volume's source (reader readTile)
        int tilesFromCache = 0; // tiles the volume's tile cache answered
        // Tiles are loaded on threads of their own while slices are drawn: fetchSeconds is
        // that loading (summed over the loader threads), rasterSeconds the drawing (waits
        // excluded), fetchWaitSeconds what the drawing waited for tiles. The frame takes
        // about rasterSeconds + fetchWaitSeconds.
        double fetchSeconds = 0.0;
        double rasterSeconds = 0.0;
        double fetchWaitSeconds = 0.0;
        int slicesDrawn = 0; // slices covering a pixel, hidden or not
        int pixelsDrawn = 0; // pixels that passed the depth test
        int lastLevel = -1;  // level of detail of the last slice drawn
    };

    static void initClass();
    static SoType getClassTypeId();
    SoType getTypeId() const override;

    explicit SoGLRenderAction(const SbViewportRegion& viewportRegion);
    ~SoGLRenderAction() override;

    void setViewportRegion(const SbViewportRegion& region) { m_viewport = region; }
    const SbViewportRegion& getViewportRegion() const { return m_viewport; }

    void addSliceDraw(const SliceDraw& draw) { m_draws.push_back(draw); }
    const std::vector<SliceDraw>& getSliceDraws() const { return m_draws; }
    void clearSliceDraws() { m_draws.clear(); }

    // Off by default: apply only records the draws.
    void setRasterizing(bool on) { m_rasterizing = on; }
    bool isRasterizing() const { return m_rasterizing; }
    // Threads that share the rows of a slice: 0 (the default) as many as the machine has,
    // up to 8. The picture is the same whatever the count.
    void setRasterThreads(int threads) { m_rasterThreads = threads; }
    int getRasterThreads() const { return m_rasterThreads; }
    // Threads that load tiles while slices are drawn: 0 (the default) one per tile source
    // (a volume's reader and its loader readers, SoVolumeData::setLoaderReaders), up to 8.
    // No reader is ever used by two threads at once; the picture is the same whatever the
    // count.
    void setLoaderThreads(int threads) { m_loaderThreads = threads; }
    int getLoaderThreads() const { return m_loaderThreads; }
    // Black by default.
    void setBackgroundColor(const SbColor& color) { m_background = color; }
    const SbColor& getBackgroundColor() const { return m_background; }
    // Physical values lo and hi map to blue and red; without an override (or with
    // lo >= hi) the range comes from the volume's reader, else from its data type.
    void setColorMapRange(double lo, double hi);
    void clearColorMapRange() { m_hasColorMapRange = false; }
    bool getColorMapRange(double& lo, double& hi) const;

    // The last rasterised frame: RGB, 8 bits per channel, width x height x 3 bytes, row 0 at
    // the top. Empty after an apply with rasterising off.
    const std::vector<unsigned char>& getFramebuffer() const { return m_framebuffer; }
    // Window depth per pixel, 0 near to 1 far (1 where nothing was drawn), rows as above.
    const std::vector<float>& getDepthBuffer() const { return m_depth; }
    const RenderStats& getRenderStats() const { return m_stats; }

protected:
    void beginTraversal(SoNode* node) override;
    void callNodeMethod(SoNode* node) override;

private:
    void rasterize();

    static SoType s_classTypeId;
    SbViewportRegion m_viewport;
    std::vector<SliceDraw> m_draws;
    bool m_rasterizing = false;
    int m_rasterThreads = 0;
    int m_loaderThreads = 0;
    SbColor m_background{0.0f, 0.0f, 0.0f};
    bool m_hasColorMapRange = false;
    double m_colorMapLo = 0.0;
    double m_colorMapHi = 0.0;
    std::vector<unsigned char> m_framebuffer;
    std::vector<float> m_depth;
    RenderStats m_stats;
};
