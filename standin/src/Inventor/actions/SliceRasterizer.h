#pragma once

// The software renderer behind SoGLRenderAction; internal to the stand-in.

#include <Inventor/actions/SoGLRenderAction.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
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

    // threads 0: as many as the machine has, at most MAX_THREADS.
    SliceRasterizer(const Target& target, SoGLRenderAction::RenderStats& stats,
                    bool hasColorMapRange, double colorMapLo, double colorMapHi, int threads);

    enum : int { MAX_THREADS = 8, MIN_ROWS_PER_THREAD = 32 };

    ~SliceRasterizer();

    // Works out which tiles the ortho slices among the draws will need and starts loading
    // them on a thread of its own, so that drawing overlaps loading. Each volume and each
    // reader is still asked by one thread at a time: the loader alone while it runs.
    void prefetch(const std::vector<SoGLRenderAction::SliceDraw>& draws);
    void draw(const SoGLRenderAction::SliceDraw& draw);
    // Waits for the loader and adds its figures to the stats.
    void finish();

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
    static std::uint64_t tileKey(int level, const SbVec3s& tileIndex);
    void loadPlanned();

    // A tile the loader fetches.
    struct Planned {
        SoVolumeData* volume;
        int level;
        SbVec3s index;
        SoVolumeData::Tile tile;
    };

    Target m_target;
    SoGLRenderAction::RenderStats& m_stats;
    bool m_hasColorMapRange;
    double m_colorMapLo;
    double m_colorMapHi;
    int m_threads;
    std::map<const SoVolumeData*, VolumeValues> m_values;
    std::map<const SoVolumeData*, std::unordered_map<std::uint64_t, SoVolumeData::Tile>> m_tiles;

    // While planning, draw stops before drawing and tileData records what it is asked for.
    bool m_planning = false;
    std::vector<Planned> m_plan;
    std::map<const SoVolumeData*, std::unordered_map<std::uint64_t, std::size_t>> m_planIndex;
    std::thread m_loader;
    std::mutex m_mutex;
    std::condition_variable m_loaded;
    std::size_t m_loadedCount = 0; // guarded by m_mutex
    // The loader's own figures, merged by finish.
    int m_loaderFetched = 0;
    int m_loaderFromCache = 0;
    double m_loaderSeconds = 0.0;
    double m_waitSeconds = 0.0;
};

} // namespace standin
