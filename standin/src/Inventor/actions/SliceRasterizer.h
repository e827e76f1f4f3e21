#pragma once

// The software renderer behind SoGLRenderAction; internal to the stand-in.

#include <Inventor/actions/SoGLRenderAction.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace standin {

// Draws slice draws into one frame. A rasteriser lives for one frame: the tiles it has
// asked a volume for stay with it until it goes, so no tile is fetched twice in a frame
// even when the volume's cache is smaller than what the frame shows.
class SliceRasterizer {
public:
    struct Target {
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

    SliceRasterizer(const Target& target, SoGLRenderAction::RenderStats& stats,
                    bool hasColorMapRange, double colorMapLo, double colorMapHi);

    void draw(const SoGLRenderAction::SliceDraw& draw);

    // The level of detail for a voxel that spans pixelsPerVoxel pixels at level 0: the
    // coarsest level at which it spans at most one pixel, capped at maxLevel.
    static int chooseLevel(double pixelsPerVoxel, int maxLevel);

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
    };
    const VolumeValues& valuesOf(SoVolumeData* volume, SoVolumeData::DataType type);

    friend class TileSampler;
    const unsigned char* tileData(SoVolumeData* volume, int level, const SbVec3s& tileIndex);

    Target m_target;
    SoGLRenderAction::RenderStats& m_stats;
    bool m_hasColorMapRange;
    double m_colorMapLo;
    double m_colorMapHi;
    std::map<const SoVolumeData*, VolumeValues> m_values;
    std::map<const SoVolumeData*, std::unordered_map<std::uint64_t, SoVolumeData::Tile>> m_tiles;
};

} // namespace standin
