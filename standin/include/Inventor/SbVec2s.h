/*
 * A pair of 16-bit integers, used by SbBox2s for its corners and by SbViewportRegion for pixel
 * sizes and origins.
 */
#pragma once

#include <Inventor/SbBasic.h>

class INVENTOR_API SbVec2s {
public:
    SbVec2s() : m_v{0, 0} {}
    SbVec2s(short x, short y) : m_v{x, y} {}

    SbVec2s& setValue(short x, short y);
    void getValue(short& x, short& y) const;
    /* Points at the vector's own two components, so it is valid only while the vector lives. */
    const short* getValue() const { return m_v; }

    /* Only 0 and 1 are valid; the index goes unchecked. */
    short& operator[](int i) { return m_v[i]; }
    const short& operator[](int i) const { return m_v[i]; }

    SbVec2s& operator+=(const SbVec2s& v);
    SbVec2s& operator-=(const SbVec2s& v);
    friend INVENTOR_API SbVec2s operator+(const SbVec2s& a, const SbVec2s& b);
    friend INVENTOR_API SbVec2s operator-(const SbVec2s& a, const SbVec2s& b);
    friend INVENTOR_API bool operator==(const SbVec2s& a, const SbVec2s& b);
    friend bool operator!=(const SbVec2s& a, const SbVec2s& b) { return !(a == b); }

private:
    short m_v[2];
};
