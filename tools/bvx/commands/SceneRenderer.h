#pragma once

#include "format/BvxVolume.h"

#include <cstdint>
#include <string>
#include <vector>

// `bvx render`: a picture of a bricked file's volume as a host would show it. The scene is
// built from the library's own classes (the file's reader adaptor under a volume data node
// that the memory-budget manager knows, an optional region of interest, and a volume probe
// or a single slice) and drawn by the toolkit's render action with rasterising on.
//
// The scene is laid out the way a geologist looks at a cube: time runs downwards (the
// toolkit's X, which is the trace axis, points down the screen at elevation 0), crosslines
// (Y) and inlines (Z) span the horizontal plane. The box keeps the proportions of the
// sample counts; its longest side is 2 units.
class SceneRenderer {
public:
    enum class SliceKind { None, Inline, Crossline, Time, Oblique };

    struct Slice {
        SliceKind kind = SliceKind::None;
        int value = 0; // inline or crossline number, or a time on the trace's scale
        // Oblique: the plane's normal in scene axes (X time, Y crossline, Z inline); the
        // plane passes through the centre of the region of interest.
        float normal[3] = {0.0f, 0.0f, 1.0f};
    };

    struct Request {
        int width = 1024;
        int height = 768;
        // Camera around the centre of the region: azimuth in degrees in the horizontal
        // plane, 0 before the first inline looking along the inlines, 90 before the first
        // crossline; elevation in degrees above that plane; distance in region diagonals.
        // The default looks at the survey's first corner from above, showing three faces.
        double azimuth = 35.0;
        double elevation = 25.0;
        double distance = 1.5;
        bool shading = true;
        bool inside = false;
        // First and last inline, first and last crossline, first and last time.
        bool hasRoi = false;
        int roi[6] = {0, 0, 0, 0, 0, 0};
        Slice slice;
        double clipPercent = 99.0;
    };

    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgb; // rows top to bottom
        std::string description;       // "probe of inlines 1200 to 1499, ..."
        double clip = 0.0;             // amplitude at which the colours saturate
        int slicesDrawn = 0;
        int tilesFetched = 0;
    };

    // Background of every picture, in 8-bit RGB.
    static const std::uint8_t BACKGROUND[3];

    // Checks the file's layout and opens it; throws BvxError with the reason.
    explicit SceneRenderer(const std::string& path);
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Throws BvxError for a request that does not fit the volume.
    Picture render(const Request& request);
    static void writePng(const Picture& picture, const std::string& path);

    // "inline:N", "crossline:N", "time:T" or "oblique:NX,NY,NZ"; throws BvxError.
    static Slice parseSlice(const std::string& text);
    // "WxH"; throws BvxError.
    static void parseSize(const std::string& text, int* width, int* height);

private:
    // Inclusive voxel box in reader order (axis 0 inlines, 1 crosslines, 2 samples).
    struct VoxelBox {
        int lo[3];
        int hi[3];
    };
    VoxelBox regionOf(const Request& request) const;
    int timeIndex(int time, const char* what) const;
    double clipValue(double percent);

    std::string m_path; // the adaptor borrows its text
    BvxVolume m_volume;
};
