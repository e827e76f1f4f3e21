#pragma once

// The software renderer behind SoGLRenderAction; internal to the stand-in.

#include <Inventor/actions/SoGLRenderAction.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include "../../Inventor/actions/SliceRenderHook.h"
#include "SliceGeometry.h"
#include "TileLoader.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace standin {

class TileSampler;

// Draws a frame's slice draws; what the volume extension registers with the render action.
void renderSlices(const std::vector<SoGLRenderAction::SliceDraw>& draws, const FrameTarget& target,
                  const FrameOptions& options, SoGLRenderAction::RenderStats& stats);

// Draws slice draws into one frame. A rasteriser lives for one frame: the tiles it has
// asked a volume for stay with it until it goes, so no tile is fetched twice in a frame
// even when the volume's cache is smaller than what the frame shows.
class SliceRasterizer {
public:
    enum : int { MAX_THREADS = 8, MIN_ROWS_PER_THREAD = 32, MIN_SAMPLES_PER_THREAD = 16384 };

    SliceRasterizer(const FrameTarget& target, const FrameOptions& options,
                    SoGLRenderAction::RenderStats& stats);
    ~SliceRasterizer();

    // Plans the tiles the ortho slices among the draws will need and starts loading them,
    // so that drawing overlaps loading. Planning asks each volume and reader everything but
    // tiles now, while no loader runs.
    void prefetch(const std::vector<SoGLRenderAction::SliceDraw>& draws);
    void draw(const SoGLRenderAction::SliceDraw& draw);
    // Waits for the loaders and adds their figures to the stats.
    void finish();

    SliceRasterizer(const SliceRasterizer&) = delete;
    SliceRasterizer& operator=(const SliceRasterizer&) = delete;

private:
    // How a volume's codes become physical values, and the colour map's default range.
    struct VolumeValues {
        double codeOffset = 0.0; // physical = (code - codeOffset) * scale + base
        double scale = 1.0;
        double base = 0.0;
        double lo = 0.0;
        double hi = 1.0;
        double physical(double code) const { return (code - codeOffset) * scale + base; }
    };
    // A cut-out tile and its samples in the two layers (the same tile for one layer).
    struct CutOutTile {
        int ti, tj;
        const unsigned char* layer0;
        const unsigned char* layer1;
    };
    struct CutOutImage;
    class PixelColour;

    const VolumeValues& valuesOf(SoVolumeData* volume, SoVolumeData::DataType type);
    void plan(const SoGLRenderAction::SliceDraw& draw);
    void fillCutOut(const SliceGeometry& g, const VolumeValues& values, CutOutImage& image);
    // Rows [first, last): pixels drawn, and whether any pixel centre was covered. Oblique
    // slices sample through the sampler.
    void scanRows(const SliceGeometry& g, const CutOutImage& image, const PixelColour& colour,
                  const VolumeValues& values, TileSampler* sampler, int first, int last,
                  int& pixels, bool& covered);
    static double cutOutValue(const SliceGeometry& g, const CutOutImage& image, const double uw[3],
                              double w);
    // Rows shared among the threads where an ortho slice has enough of them.
    void scan(const SliceGeometry& g, const CutOutImage& image, const PixelColour& colour,
              const VolumeValues& values, int& pixels, bool& covered);
    int threadsFor(int jobs, int jobsPerThread) const;

    friend class TileSampler;
    const unsigned char* tileData(SoVolumeData* volume, int level, const SbVec3s& tileIndex);
    static std::uint64_t tileKey(int level, const SbVec3s& tileIndex);

    FrameTarget m_target;
    FrameOptions m_options;
    SoGLRenderAction::RenderStats& m_stats;
    int m_threads;
    std::map<const SoVolumeData*, VolumeValues> m_values;
    std::map<const SoVolumeData*, std::unordered_map<std::uint64_t, SoVolumeData::Tile>> m_tiles;
    TileLoader m_loader;
    double m_waitSeconds = 0.0;
};

} // namespace standin
