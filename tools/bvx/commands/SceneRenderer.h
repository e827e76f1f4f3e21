#pragma once

#include "format/BvxVolume.h"

#include <Inventor/SbLinear.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OivVRBvxFileReader;
class vvFile;
class SoSeparator;
class SoVolumeData;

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
    // The slice a request asks for, placed in the volume.
    struct SlicePlace {
        bool ortho = false;
        int axis = 2;  // reader axis of an ortho slice
        int index = 0; // its voxel index along that axis
        std::string what;
    };
    // The volume's box in scene coordinates (X samples, Y crosslines, Z inlines), in the
    // proportions of the sample counts, and the region's part of it.
    struct SceneBox {
        SbBox3f box;
        SbVec3f regionMin, regionMax;
        SbVec3f centre;
        float diagonal = 0.0f;
    };

    void checkRequest(const Request& request) const;
    VoxelBox regionOf(const Request& request) const;
    SlicePlace placeSlice(const Request& request, const VoxelBox& region) const;
    SceneBox sceneBox(const VoxelBox& region) const;
    int timeIndex(int time, const char* what) const;
    double clipValue(double percent);
    // The scene's nodes below the camera and material: the volume data (registered with the
    // budget manager by the caller), the region of interest and the probe or slice.
    // The loaders read the file that `reader` has open.
    SoVolumeData* addVolume(SoSeparator* root, const SceneBox& scene, OivVRBvxFileReader& reader,
                            std::vector<std::unique_ptr<OivVRBvxFileReader>>& loaders);
    static void addShape(SoSeparator* root, const Request& request, const VoxelBox& region,
                         const SlicePlace& place, const SbVec3f& centre);
    Picture draw(SoSeparator* root, const Request& request, double clip) const;
    std::string describe(const Request& request, const VoxelBox& region,
                         const std::string& what) const;

    std::string m_path; // the adaptor borrows its text
    BvxVolume m_volume;
};
