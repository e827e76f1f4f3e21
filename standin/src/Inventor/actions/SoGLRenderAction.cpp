/*
 * Renders a graph in two stages: traversal calls GLRender() on the nodes, then rasterize() fills a
 * colour and depth buffer and passes the gathered draws to an installed renderer function. That
 * function is process-wide, while the buffers, options and statistics belong to each action. Run
 * SoAction::initClass() before initClass() here, because its type is the parent.
 */
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoNode.h>

#include "SliceRenderHook.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {
// Atomic so that one thread can install a renderer while another draws; each frame loads it once
// and uses that value throughout.
std::atomic<standin::SliceRenderer> g_sliceRenderer{nullptr};
}

void standin::setSliceRenderer(SliceRenderer renderer) {
    g_sliceRenderer.store(renderer);
}

SoType SoGLRenderAction::s_classTypeId;

void SoGLRenderAction::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoAction::getClassTypeId(), SbName("GLRenderAction"));
}

SoType SoGLRenderAction::getClassTypeId() {
    return s_classTypeId;
}

SoType SoGLRenderAction::getTypeId() const {
    return s_classTypeId;
}

SoGLRenderAction::SoGLRenderAction(const SbViewportRegion& viewportRegion)
    : m_viewport(viewportRegion) {}

SoGLRenderAction::~SoGLRenderAction() = default;

void SoGLRenderAction::setColorMapRange(double lo, double hi) {
    // A range counts only when both ends are finite and lo is below hi, so passing 0 and 0, or a
    // NaN, switches it off. The numbers are stored either way.
    m_hasColorMapRange = std::isfinite(lo) && std::isfinite(hi) && lo < hi;
    m_colorMapLo = lo;
    m_colorMapHi = hi;
}

bool SoGLRenderAction::getColorMapRange(double& lo, double& hi) const {
    lo = m_colorMapLo;
    hi = m_colorMapHi;
    return m_hasColorMapRange;
}

void SoGLRenderAction::beginTraversal(SoNode* node) {
    m_draws.clear();
    m_framebuffer.clear();
    m_depth.clear();
    m_stats = RenderStats();
    traverse(node);
    // With rasterizing off, the buffers stay empty after the clears above, and only the traversal
    // has run.
    if (m_rasterizing)
        rasterize();
}

void SoGLRenderAction::rasterize() {
    const SbVec2s window = m_viewport.getWindowSize();
    const int width = std::max<int>(0, window[0]), height = std::max<int>(0, window[1]);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    unsigned char background[3];
    for (int c = 0; c < 3; ++c) {
        const float v = m_background[c] * 255.0f;
        // Clamps and rounds to the nearest byte: 0.5 gives 127.5, then 128, while 2.0 gives 255. A
        // NaN fails the first comparison and becomes 0.
        background[c] = v > 0.0f ? (v < 255.0f ? static_cast<unsigned char>(v + 0.5f) : 255) : 0;
    }
    m_framebuffer.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i)
        std::memcpy(&m_framebuffer[i * 3], background, 3);
    m_depth.assign(pixels, 1.0f);
    if (pixels == 0)
        return;
    const standin::SliceRenderer renderer = g_sliceRenderer.load();
    // Without a renderer the frame is still valid: background colour everywhere and depth 1.
    if (renderer == nullptr)
        return;
    standin::FrameTarget target;
    target.width = width;
    target.height = height;
    target.viewportX = m_viewport.getViewportOriginPixels()[0];
    target.viewportY = m_viewport.getViewportOriginPixels()[1];
    target.viewportWidth = m_viewport.getViewportSizePixels()[0];
    target.viewportHeight = m_viewport.getViewportSizePixels()[1];
    // The target borrows the vectors' storage, so neither may be resized until the renderer
    // returns.
    target.rgb = m_framebuffer.data();
    target.depth = m_depth.data();
    standin::FrameOptions options;
    options.hasColorMapRange = m_hasColorMapRange;
    options.colorMapLo = m_colorMapLo;
    options.colorMapHi = m_colorMapHi;
    options.rasterThreads = m_rasterThreads;
    options.loaderThreads = m_loaderThreads;
    renderer(m_draws, target, options, m_stats);
}

void SoGLRenderAction::callNodeMethod(SoNode* node) {
    node->GLRender(this);
}
