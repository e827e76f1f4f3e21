/*
 * Tracks a window size and the pixel rectangle used inside it. Setting the window size resets that
 * rectangle to the full window, so a smaller viewport has to be set afterwards.
 */
#include <Inventor/SbViewportRegion.h>

SbViewportRegion::SbViewportRegion() : SbViewportRegion(100, 100) {}

SbViewportRegion::SbViewportRegion(short width, short height) {
    setWindowSize(width, height);
}

SbViewportRegion::SbViewportRegion(const SbVec2s& windowSize)
    : SbViewportRegion(windowSize[0], windowSize[1]) {}

void SbViewportRegion::setWindowSize(short width, short height) {
    m_window.setValue(width, height);
    m_origin.setValue(0, 0);
    m_size.setValue(width, height);
}

void SbViewportRegion::setWindowSize(const SbVec2s& windowSize) {
    setWindowSize(windowSize[0], windowSize[1]);
}

void SbViewportRegion::setViewportPixels(short left, short bottom, short width, short height) {
    m_origin.setValue(left, bottom);
    m_size.setValue(width, height);
}

void SbViewportRegion::setViewportPixels(const SbVec2s& origin, const SbVec2s& size) {
    setViewportPixels(origin[0], origin[1], size[0], size[1]);
}

float SbViewportRegion::getViewportAspectRatio() const {
    // An empty or negative size has no meaningful ratio, so 1 is returned, which also avoids
    // dividing by zero.
    if (m_size[0] <= 0 || m_size[1] <= 0)
        return 1.0f;
    // Converting first avoids integer division: 100 by 200 gives 0.5, not 0.
    return static_cast<float>(m_size[0]) / static_cast<float>(m_size[1]);
}
