#pragma once

#include <Inventor/SbVec2f.h>
#include <Inventor/SbVec2s.h>

// A window size in pixels and the viewport inside it (by default the whole window).
class INVENTOR_API SbViewportRegion {
public:
    SbViewportRegion();
    SbViewportRegion(short width, short height);
    explicit SbViewportRegion(const SbVec2s& windowSize);

    void setWindowSize(short width, short height);
    void setWindowSize(const SbVec2s& windowSize);
    void setViewportPixels(short left, short bottom, short width, short height);
    void setViewportPixels(const SbVec2s& origin, const SbVec2s& size);

    const SbVec2s& getWindowSize() const { return m_window; }
    const SbVec2s& getViewportOriginPixels() const { return m_origin; }
    const SbVec2s& getViewportSizePixels() const { return m_size; }
    // Width over height of the viewport; 1 for an empty one.
    float getViewportAspectRatio() const;

private:
    SbVec2s m_window;
    SbVec2s m_origin;
    SbVec2s m_size;
};
