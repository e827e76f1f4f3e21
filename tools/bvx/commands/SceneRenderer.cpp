/*
 * Turns a picture request into pixels by checking it against the survey, building a short-lived
 * Open Inventor scene and drawing it once. Control runs through render(): the request becomes a
 * voxel box and a slice position, these become scene coordinates, and the camera, material, volume
 * and shape nodes are then added in that order. Two axis orders meet here: the reader counts
 * inlines, crosslines, samples, while the scene has samples on X, crosslines on Y and inlines on
 * Z, so axis a in one is 2 - a in the other. The parsers at the top work on text alone and need no
 * open volume. Errors leave as BvxError, and read failures are collected only after drawing.
 */
#include "commands/SceneRenderer.h"

#include "util/AtomicOutput.h"
#include "util/BvxError.h"
#include "util/FileAccess.h"
#include "util/PngWriter.h"

#include "OivVolumeNodes/vv/vvFile.h"

#include "OivVolumeNodes/nodes/OivObliqueSlice.h"
#include "OivVolumeNodes/nodes/OivOrthoSlice.h"
#include "OivVolumeNodes/nodes/OivVolumeProbe.h"
#include "OivVolumeNodes/toolkit/OivVRBvxFileReader.h"
#include "OivVolumeNodes/toolkit/OivVVizCacheManager.h"
#include "OivVolumeNodes/toolkit/OivVolumeNodes.h"

#include <Inventor/SbLinear.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <VolumeViz/nodes/SoROI.h>
#include <VolumeViz/nodes/SoVolumeData.h>
#include <VolumeViz/nodes/SoVolumeRendering.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr double PI = 3.14159265358979323846;
// The largest picture edge: the viewport holds 16-bit sizes, and a picture this large is
// already 200 MB of pixels.
constexpr int MAX_EDGE = 8192;
// Threads that load tiles, each through a reader of its own.
constexpr int LOADER_THREADS = 4;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// A whole decimal int, nothing before or after it.
bool parseInt(const std::string& text, int* value) {
    // Without this test an empty string would pass as 0, because strtol consumes nothing and
    // leaves end on the terminator.
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Anything strtol did not consume leaves end before the terminator, so "12a" and "3.5" are
    // refused. *value is written only on success.
    if (*end != '\0' || v < -2147483647L || v > 2147483647L)
        return false;
    *value = static_cast<int>(v);
    return true;
}

// Follows the same scheme as parseInt. strtod also accepts the words "inf" and "nan" and turns an
// overflow into infinity, which is why the finite test stands beside the test for leftover text.
bool parseFloat(const std::string& text, float* value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v))
        return false;
    *value = static_cast<float>(v);
    return true;
}

// The order matters: SoDB sets up the type system in which node classes register, so it precedes
// the volume classes, and render() calls this before it creates its first node.
void initToolkit() {
    // Each of these does nothing after its first call.
    SoDB::init();
    SoVolumeRendering::init();
    OivVolumeNodes::init();
}

// The scene's root, released on every way out of render().
struct SceneRef {
    SoSeparator* root;
    // An Inventor node starts with a reference count of zero, and an action that references and
    // releases it would then delete it. Holding one reference keeps the root, and through it the
    // children, alive while it is drawn.
    explicit SceneRef(SoSeparator* r) : root(r) { root->ref(); }
    ~SceneRef() { root->unref(); }
    // A copy would take no reference of its own yet release one in its destructor, so copying is
    // ruled out.
    SceneRef(const SceneRef&) = delete;
    SceneRef& operator=(const SceneRef&) = delete;
};

// The host's registration of a volume data node with the budget manager, for the node's
// life in the scene: registered, in use while rendering, unregistered afterwards.
struct BudgetClient {
    // Borrowed, not referenced: the scene root must keep the node alive. render() declares this
    // object after the root's holder, so it is destroyed first, while the node still exists.
    SoVolumeData* node;
    explicit BudgetClient(SoVolumeData* n) : node(n) {
        OivVVizCacheManager::addVolumeData(node);
        OivVVizCacheManager::addClient(node);
    }
    ~BudgetClient() {
        // Undoes the constructor's two steps in reverse, so the node stops being a client before
        // its registration goes.
        OivVVizCacheManager::removeClient(node);
        OivVVizCacheManager::removeVolumeData(node);
    }
    BudgetClient(const BudgetClient&) = delete;
    BudgetClient& operator=(const BudgetClient&) = delete;
};

} // namespace

// draw() divides these by 255 for the toolkit's float colours; 28 becomes about 0.11.
const std::uint8_t SceneRenderer::BACKGROUND[3] = {28, 30, 36};

// The path is kept as well as opened, because render() gives its text to a toolkit reader and
// names it in error messages.
SceneRenderer::SceneRenderer(const std::string& path) : m_path(path), m_volume(path) {}

// Splits at the first colon, so "inline:1350" gives the kind "inline" and the value "1350". With
// no colon the whole text is the kind and the value is empty; "inline" alone then fails in
// parseInt and gets the message for that kind, not the general one at the end.
SceneRenderer::Slice SceneRenderer::parseSlice(const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    Slice slice;
    if (kind == "inline" || kind == "crossline" || kind == "time") {
        slice.kind = kind == "inline"      ? SliceKind::Inline
                     : kind == "crossline" ? SliceKind::Crossline
                                           : SliceKind::Time;
        if (!parseInt(value, &slice.value))
            throw BvxError("--slice " + kind + " needs a whole number, as in " + kind + ":" +
                           (kind == "time" ? "1000" : "1350"));
        return slice;
    }
    if (kind == "oblique") {
        slice.kind = SliceKind::Oblique;
        std::size_t from = 0;
        for (int axis = 0; axis < 3; ++axis) {
            // The first two numbers must end at a comma, and the third takes all the remaining
            // text. A fourth number therefore makes the last part something like "3,4", which
            // parseFloat refuses.
            const std::size_t comma = axis < 2 ? value.find(',', from) : std::string::npos;
            if (axis < 2 && comma == std::string::npos)
                throw BvxError("--slice oblique needs a normal of three numbers, as in "
                               "oblique:0.2,0.5,1");
            const std::string part =
                value.substr(from, axis < 2 ? comma - from : std::string::npos);
            if (!parseFloat(part, &slice.normal[axis]))
                throw BvxError("--slice oblique needs a normal of three numbers, as in "
                               "oblique:0.2,0.5,1");
            // After the third number comma is npos and this wraps to 0, which does no harm as the
            // loop ends there.
            from = comma + 1;
        }
        // Squares are summed in double because the square of a large float would overflow a float.
        const double length = std::sqrt(double(slice.normal[0]) * slice.normal[0] +
                                        double(slice.normal[1]) * slice.normal[1] +
                                        double(slice.normal[2]) * slice.normal[2]);
        // The negated comparison also catches a length that is not a number. Shorter normals are
        // refused since dividing by them gives no dependable direction.
        if (!(length > 1e-6))
            throw BvxError("the normal of an oblique slice must not be zero");
        // Scales the normal to unit length: 0.2,0.5,1 has length 1.1358 and becomes about 0.176,
        // 0.440, 0.880. The description shows these scaled numbers, not the ones typed.
        for (float& n : slice.normal)
            n = static_cast<float>(n / length);
        return slice;
    }
    throw BvxError("--slice must be inline:N, crossline:N, time:T or oblique:NX,NY,NZ, not \"" +
                   text + "\"");
}

// Splits at the first x, so "10x20x30" leaves "20x30" for the height and is refused. The outputs
// are set only once both sides have passed, so a caller's values survive a throw.
void SceneRenderer::parseSize(const std::string& text, int* width, int* height) {
    const std::size_t x = text.find('x');
    int w = 0, h = 0;
    if (x == std::string::npos || !parseInt(text.substr(0, x), &w) ||
        !parseInt(text.substr(x + 1), &h))
        throw BvxError("--size must be WIDTHxHEIGHT in pixels, as in 1024x768, not \"" + text +
                       "\"");
    if (w < 1 || h < 1 || w > MAX_EDGE || h > MAX_EDGE)
        throw BvxError("--size " + text + ": each side must be 1 to " + std::to_string(MAX_EDGE) +
                       " pixels");
    *width = w;
    *height = h;
}

// Maps a time to the nearest sample's index. With a first sample of 0 and an interval of 4, time
// 1001 gives 250.25 and so index 250. An interval of 0 counts as 1 to avoid dividing by zero.
int SceneRenderer::timeIndex(int time, const char* what) const {
    const vvSurveyGeometry g = m_volume.numberedGeometry();
    const double step = g.sampleInterval != 0 ? g.sampleInterval : 1;
    const double k = std::nearbyint((time - static_cast<double>(g.firstSample)) / step);
    // The range is tested after rounding, so a time less than half an interval before the first
    // sample still counts as index 0. The test is made on the double, before the cast, so a
    // far-off time cannot overflow the int.
    if (!(k >= 0.0 && k < g.size[2]))
        throw BvxError(std::string(what) + " " + std::to_string(time) + " is outside the traces (" +
                       std::to_string(g.firstSample) + " to " + std::to_string(g.lastSampleTime()) +
                       ")");
    return static_cast<int>(k);
}

// Converts survey numbers to voxel indices with both ends inclusive; without a region of interest
// the box is the whole volume, hence the size - 1. Later steps rely on lo <= hi on each axis.
SceneRenderer::VoxelBox SceneRenderer::regionOf(const Request& request) const {
    const vvSurveyGeometry g = m_volume.numberedGeometry();
    VoxelBox box{{0, 0, 0}, {g.size[0] - 1, g.size[1] - 1, g.size[2] - 1}};
    if (!request.hasRoi)
        return box;
    const int* roi = request.roi;
    // The request stores pairs, first then last, per axis. Pass 0 reads entries 0, 2 and 4 into
    // box.lo, and pass 1 reads entries 1, 3 and 5 into box.hi.
    for (int end = 0; end < 2; ++end) {
        int* at = end == 0 ? box.lo : box.hi;
        if (!g.inlineIndex(roi[end], &at[0]))
            throw BvxError("--roi: inline " + std::to_string(roi[end]) + " is not in the survey (" +
                           std::to_string(g.firstInline) + " to " + std::to_string(g.lastInline()) +
                           " step " + std::to_string(g.inlineStep) + ")");
        if (!g.crosslineIndex(roi[2 + end], &at[1]))
            throw BvxError("--roi: crossline " + std::to_string(roi[2 + end]) +
                           " is not in the survey (" + std::to_string(g.firstCrossline) + " to " +
                           std::to_string(g.lastCrossline()) + " step " +
                           std::to_string(g.crosslineStep) + ")");
        at[2] = timeIndex(roi[4 + end], "--roi: time");
    }
    static const char* const names[3] = {"inlines", "crosslines", "times"};
    for (int axis = 0; axis < 3; ++axis) {
        // A negative line step reverses the numbers; the indices still must ascend.
        if (box.lo[axis] > box.hi[axis])
            throw BvxError(std::string("--roi: the ") + names[axis] + " run backwards (" +
                           std::to_string(roi[2 * axis]) + " to " +
                           std::to_string(roi[2 * axis + 1]) + ")");
    }
    return box;
}

// Picks the amplitude at which colours saturate: first the histogram's percentile, with the
// percentage held to 50 to 100, then the larger magnitude of the stored extremes, then 1. Extremes
// of -300 and 120 give 300. The result is finite and above 0, so the range -clip to clip that
// draw() sets is not empty.
double SceneRenderer::clipValue(double percent) {
    percent = std::max(50.0, std::min(100.0, percent));
    double clip = m_volume.histogramClip(percent);
    if (!(clip > 0.0) || !std::isfinite(clip)) {
        const vvBrickedSeismicInfo& info = m_volume.info();
        clip = std::max(std::fabs(static_cast<double>(info.m_minValue)),
                        std::fabs(static_cast<double>(info.m_maxValue)));
    }
    return clip > 0.0 && std::isfinite(clip) ? clip : 1.0;
}

// Runs first in render(), since later code depends on these limits: the casts to short in draw()
// and addShape(), and the camera's geometry. The conditions are written so that a value that is
// not a number fails them too.
void SceneRenderer::checkRequest(const Request& request) const {
    if (request.width < 1 || request.height < 1 || request.width > MAX_EDGE ||
        request.height > MAX_EDGE)
        throw BvxError("the picture must be 1 to " + std::to_string(MAX_EDGE) +
                       " pixels on each side");
    // At exactly 90 degrees either way the view would be parallel to the scene's up direction, and
    // the cross product in makeCamera would have no length to normalise.
    if (!(request.elevation > -90.0 && request.elevation < 90.0) || !std::isfinite(request.azimuth))
        throw BvxError("the camera needs an elevation between -90 and 90 degrees, exclusive");
    if (!(request.distance > 0.0) || !std::isfinite(request.distance))
        throw BvxError("the camera distance must be above 0");
    const vvSurveyGeometry g = m_volume.numberedGeometry();
    for (int axis = 0; axis < 3; ++axis) {
        // The toolkit holds dimensions and voxel indices in 16 bits.
        if (g.size[axis] < 1 || g.size[axis] > 32767)
            throw BvxError("the volume's " + std::to_string(g.size[axis]) + " samples along axis " +
                           std::to_string(axis) + " do not fit the toolkit (1 to 32767)");
    }
}

// Finds the voxel index of a slice in the whole volume, not relative to the region, and the words
// that describe() starts from. An oblique slice or a probe gets no index and keeps ortho false.
SceneRenderer::SlicePlace SceneRenderer::placeSlice(const Request& request,
                                                    const VoxelBox& region) const {
    const vvSurveyGeometry g = m_volume.geometry();
    SlicePlace place;
    switch (request.slice.kind) {
    case SliceKind::Inline:
        if (!g.inlineIndex(request.slice.value, &place.index))
            throw BvxError("inline " + std::to_string(request.slice.value) +
                           " is not in the survey (" + std::to_string(g.firstInline) + " to " +
                           std::to_string(g.lastInline()) + " step " +
                           std::to_string(g.inlineStep) + ")");
        place.what = "inline " + std::to_string(request.slice.value);
        break;
    case SliceKind::Crossline:
        if (!g.crosslineIndex(request.slice.value, &place.index))
            throw BvxError("crossline " + std::to_string(request.slice.value) +
                           " is not in the survey (" + std::to_string(g.firstCrossline) + " to " +
                           std::to_string(g.lastCrossline()) + " step " +
                           std::to_string(g.crosslineStep) + ")");
        place.what = "crossline " + std::to_string(request.slice.value);
        break;
    case SliceKind::Time:
        place.index = timeIndex(request.slice.value, "time");
        // Names the time of the chosen sample, which may differ from the one asked for: with
        // samples every 4 from 0, a request for 1001 reads "time 1000".
        place.what = "time " + std::to_string(g.sampleTime(place.index));
        break;
    case SliceKind::Oblique:
        place.what = "oblique slice with normal (" + number(request.slice.normal[0]) + ", " +
                     number(request.slice.normal[1]) + ", " + number(request.slice.normal[2]) + ")";
        break;
    case SliceKind::None:
        place.what = std::string(request.inside ? "inside of the probe" : "probe");
        break;
    }
    // Oblique slices and probes also end up with 2 here, but the axis is read only when ortho is
    // true.
    place.axis = request.slice.kind == SliceKind::Inline      ? 0
                 : request.slice.kind == SliceKind::Crossline ? 1
                                                              : 2;
    place.ortho = request.slice.kind == SliceKind::Inline ||
                  request.slice.kind == SliceKind::Crossline ||
                  request.slice.kind == SliceKind::Time;
    // Indices and region bounds share the same voxel scale, and both bounds belong to the region,
    // so a slice on its edge is accepted.
    if (place.ortho && (place.index < region.lo[place.axis] || place.index > region.hi[place.axis]))
        throw BvxError(place.what + " lies outside the region of interest");
    return place;
}

// Scales the sample counts so that the longest side runs from -1 to 1. For 300 inlines, 200
// crosslines and 1000 samples, dims is 1000, 200, 300 and half is 1, 0.2, 0.3. Voxels come out as
// cubes, here with an edge of 0.002.
SceneRenderer::SceneBox SceneRenderer::sceneBox(const VoxelBox& region) const {
    const vvSurveyGeometry g = m_volume.geometry();
    const float dims[3] = {static_cast<float>(g.size[2]), static_cast<float>(g.size[1]),
                           static_cast<float>(g.size[0])};
    const float longest = std::max(dims[0], std::max(dims[1], dims[2]));
    const SbVec3f half(dims[0] / longest, dims[1] / longest, dims[2] / longest);
    SceneBox scene;
    scene.box = SbBox3f(-half, half);
    // Scene axis a is reader axis 2 - a.
    for (int a = 0; a < 3; ++a) {
        const float voxel = 2.0f * half[a] / dims[a];
        scene.regionMin[a] = -half[a] + static_cast<float>(region.lo[2 - a]) * voxel;
        // The + 1 moves to the far face of the last voxel. Samples 0 to 499 of 1000 then cover -1
        // to 0, and a region one voxel thick still has a thickness, which keeps the diagonal above
        // 0 for the camera.
        scene.regionMax[a] = -half[a] + static_cast<float>(region.hi[2 - a] + 1) * voxel;
    }
    scene.centre = (scene.regionMin + scene.regionMax) * 0.5f;
    scene.diagonal = (scene.regionMax - scene.regionMin).length();
    return scene;
}

namespace {

// Up is -X so that time runs down the screen. Azimuth 0 stands before the first inline (-Z)
// and turns towards the first crossline (-Y), so that the default view looks at the
// survey's first corner.
SoPerspectiveCamera* makeCamera(const SceneRenderer::Request& request, const SbVec3f& centre,
                                float diagonal) {
    const double az = request.azimuth * PI / 180.0;
    const double el = request.elevation * PI / 180.0;
    // A unit vector from the region's centre to the camera, so the distance below is a plain scale
    // factor. The default 35 and 25 degrees give about -0.423, -0.520, -0.742: above, and outside
    // the first crossline and inline.
    const SbVec3f towardsCamera(static_cast<float>(-std::sin(el)),
                                static_cast<float>(-std::cos(el) * std::sin(az)),
                                static_cast<float>(-std::cos(el) * std::cos(az)));
    const float distance = static_cast<float>(request.distance) * diagonal;
    SoPerspectiveCamera* camera = new SoPerspectiveCamera;
    const SbVec3f position = centre + towardsCamera * distance;
    const SbVec3f view = -towardsCamera;
    // Crossing the view with scene up, -X, gives the horizontal right-hand direction. It must be
    // normalised because the two are not perpendicular unless the elevation is 0; up then needs no
    // scaling, being the cross product of two perpendicular unit vectors.
    SbVec3f right = view.cross(SbVec3f(-1.0f, 0.0f, 0.0f));
    right.normalize();
    const SbVec3f up = right.cross(view);
    // Row-vector matrix: the camera's local x, y and z axes go to right, up and back.
    const SbMatrix frame(right[0], right[1], right[2], 0.0f, up[0], up[1], up[2], 0.0f,
                         towardsCamera[0], towardsCamera[1], towardsCamera[2], 0.0f, 0.0f, 0.0f,
                         0.0f, 1.0f);
    camera->position.setValue(position);
    camera->orientation.setValue(SbRotation(frame));
    camera->aspectRatio.setValue(static_cast<float>(request.width) /
                                 static_cast<float>(request.height));
    const float radius = 0.5f * diagonal;
    // The clipping planes enclose the sphere around the region with 5 percent to spare. At the
    // default distance of 1.5 diagonals they lie at 0.975 and 2.025 diagonals. Close in, at 0.5,
    // the near plane would fall behind the camera (-0.025), so it is held at 1 percent of the
    // distance.
    camera->nearDistance.setValue(std::max(distance - 1.05f * radius, 0.01f * distance));
    camera->farDistance.setValue(distance + 1.05f * radius);
    camera->focalDistance.setValue(distance);
    return camera;
}

// Seen squarely a shaded face shows the colour map at full strength; edge-on it keeps the
// emissive share. Unshaded, the map shows as it is.
SoMaterial* makeMaterial(bool shading) {
    SoMaterial* material = new SoMaterial;
    material->diffuseColor.setValue(1.0f, 1.0f, 1.0f);
    const float emissive = shading ? 0.35f : 1.0f;
    material->emissiveColor.setValue(emissive, emissive, emissive);
    return material;
}

} // namespace

// Adds the volume node under the root and proves that it opens. The node holds plain pointers to
// the reader and the loaders, so the caller must keep both alive for as long as the scene.
SoVolumeData* SceneRenderer::addVolume(SoSeparator* root, const SceneBox& scene,
                                       OivVRBvxFileReader& reader,
                                       std::vector<std::unique_ptr<OivVRBvxFileReader>>& loaders) {
    SoVolumeData* volumeData = new SoVolumeData;
    volumeData->setReader(&reader);
    // A reader serves one thread at a time: more readers of the file let the tiles load on
    // as many threads. They read the file that the volume's reader has open.
    std::vector<SoVolumeReader*> more;
    // Starts at 1 because the volume's own reader already serves one thread, leaving three more to
    // create.
    for (int i = 1; i < LOADER_THREADS; ++i) {
        loaders.emplace_back(new OivVRBvxFileReader());
        loaders.back()->setFileSource(&reader);
        more.push_back(loaders.back().get());
    }
    volumeData->setLoaderReaders(more);
    volumeData->setVolumeSize(scene.box);
    // Added before the check below so that the root owns the node and frees it if that check
    // throws.
    root->addChild(volumeData);
    SbVec3s shownDims;
    void* unused = nullptr;
    SoVolumeData::DataType type = SoVolumeData::SIGNED_BYTE;
    // Only the success of this call matters; the dimensions, data pointer and type it fills in are
    // not used.
    if (!volumeData->getVolumeData(shownDims, unused, type))
        throw BvxError(m_path + ": the volume reader cannot open it");
    return volumeData;
}

// Adds the region before the shape, because Inventor passes state from earlier children to later
// ones and the region must be in effect when the shape is drawn. Exactly one shape is added: a
// probe, an axis-aligned slice or an oblique slice.
void SceneRenderer::addShape(SoSeparator* root, const Request& request, const VoxelBox& region,
                             const SlicePlace& place, const SbVec3f& centre) {
    if (request.hasRoi) {
        SoROI* roi = new SoROI;
        // Corners go in scene order, so samples (reader axis 2) come first and inlines last. The
        // casts keep their values because checkRequest limits each dimension to 32767.
        roi->box.setValue(static_cast<short>(region.lo[2]), static_cast<short>(region.lo[1]),
                          static_cast<short>(region.lo[0]), static_cast<short>(region.hi[2]),
                          static_cast<short>(region.hi[1]), static_cast<short>(region.hi[0]));
        root->addChild(roi);
    }
    if (request.slice.kind == SliceKind::None) {
        OivVolumeProbe* probe = new OivVolumeProbe(request.shading);
        probe->setInside(request.inside);
        root->addChild(probe);
    } else if (place.ortho) {
        OivOrthoSlice* slice = new OivOrthoSlice(request.shading);
        // Reader axis 0 (inlines) is the toolkit's Z, axis 2 (samples) its X.
        slice->axis.setValue(2 - place.axis);
        slice->sliceNumber.setValue(static_cast<std::uint32_t>(place.index));
        root->addChild(slice);
    } else {
        OivObliqueSlice* slice = new OivObliqueSlice(request.shading);
        const SbVec3f normal(request.slice.normal[0], request.slice.normal[1],
                             request.slice.normal[2]);
        // The plane goes through the region's centre, not the volume's, so an oblique cut meets
        // the region of interest wherever that lies.
        slice->plane.setValue(SbPlane(normal, centre));
        root->addChild(slice);
    }
}

SceneRenderer::Picture SceneRenderer::draw(SoSeparator* root, const Request& request,
                                           double clip) const {
    SoGLRenderAction action(
        SbViewportRegion(static_cast<short>(request.width), static_cast<short>(request.height)));
    action.setRasterizing(true);
    action.setBackgroundColor(
        SbColor(BACKGROUND[0] / 255.0f, BACKGROUND[1] / 255.0f, BACKGROUND[2] / 255.0f));
    // A range symmetric about zero puts zero amplitude at the middle of the colour map, with equal
    // positive and negative amplitudes equally far from it.
    action.setColorMapRange(-clip, clip);
    action.apply(root);

    Picture picture;
    picture.width = request.width;
    picture.height = request.height;
    const std::vector<unsigned char>& framebuffer = action.getFramebuffer();
    // Three bytes per pixel: 1024 x 768 must give 2359296. The cast comes first so that the
    // product is computed as size_t. A wrong size stops here, before the PNG writer would receive
    // rows that do not match the width and height.
    if (framebuffer.size() != static_cast<std::size_t>(request.width) * request.height * 3)
        throw BvxError("the render action gave no picture of " + std::to_string(request.width) +
                       " x " + std::to_string(request.height) + " pixels");
    // Copied because the framebuffer is a reference into the action, which ends with this
    // function.
    picture.rgb.assign(framebuffer.begin(), framebuffer.end());
    picture.clip = clip;
    picture.slicesDrawn = action.getRenderStats().slicesDrawn;
    picture.tilesFetched = action.getRenderStats().tilesFetched;
    return picture;
}

// Turns voxel indices back into survey numbers. A slice through the whole volume returns its own
// words alone, such as "inline 1350"; the ranges follow for a probe or when a region was given.
std::string SceneRenderer::describe(const Request& request, const VoxelBox& region,
                                    const std::string& what) const {
    const vvSurveyGeometry g = m_volume.geometry();
    auto span = [](std::int64_t lo, std::int64_t hi) {
        return std::to_string(lo) + " to " + std::to_string(hi);
    };
    std::string description = what;
    if (request.hasRoi || request.slice.kind == SliceKind::None)
        description +=
            (request.slice.kind == SliceKind::None ? " of inlines " : " within inlines ") +
            span(g.inlineNumber(region.lo[0]), g.inlineNumber(region.hi[0])) + ", crosslines " +
            span(g.crosslineNumber(region.lo[1]), g.crosslineNumber(region.hi[1])) + ", times " +
            span(g.sampleTime(region.lo[2]), g.sampleTime(region.hi[2]));
    return description;
}

// The request is checked and placed before the toolkit starts, so a bad one costs no scene. Local
// objects are destroyed in reverse order: the budget registration, the scene, the loaders, the
// reader and finally the file. Keep the declarations in this order, as each one uses those before
// it.
SceneRenderer::Picture SceneRenderer::render(const Request& request) {
    checkRequest(request);
    const VoxelBox region = regionOf(request);
    // Checked before anything is built.
    const SlicePlace place = placeSlice(request, region);

    initToolkit();
    const SceneBox scene = sceneBox(region);
    // The readers outlive the scene, which only borrows them, and the file the readers.
    const std::unique_ptr<vvFile> file = FileAccess::make();
    OivVRBvxFileReader reader(file.get());
    reader.setBVXFileName(m_path.c_str());
    std::vector<std::unique_ptr<OivVRBvxFileReader>> loaders;

    SceneRef root(new SoSeparator);
    // The camera and material come before the volume and shape because nodes affect only what is
    // traversed after them.
    root.root->addChild(makeCamera(request, scene.centre, scene.diagonal));
    root.root->addChild(makeMaterial(request.shading));
    SoVolumeData* volumeData = addVolume(root.root, scene, reader, loaders);
    // Registered before drawing starts, so the budget manager knows the volume while its tiles
    // load; an exception from here on still unregisters it.
    const BudgetClient budget(volumeData);
    addShape(root.root, request, region, place, scene.centre);

    Picture picture = draw(root.root, request, clipValue(request.clipPercent));
    // The readers answer the toolkit 1 even for a tile they could not read; asked here, a
    // failed read fails the run instead of drawing a hole.
    bool readFailed = reader.readStatus() != vvBrickStore::STATUS_OK;
    for (const auto& loader : loaders)
        readFailed = readFailed || loader->readStatus() != vvBrickStore::STATUS_OK;
    if (readFailed)
        throw BvxError("cannot read " + m_path +
                       ": a brick or trace-mask tile it lists could not be read");
    picture.description = describe(request, region, place.what);
    return picture;
}

// commit() is reached only if the encoder returns normally; an exception while writing leaves the
// output uncommitted.
void SceneRenderer::writePng(const Picture& picture, const std::string& path) {
    AtomicOutput output(path);
    PngWriter::write(output, picture.width, picture.height, picture.rgb);
    output.commit();
}
