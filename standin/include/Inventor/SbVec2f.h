/*
 * A pair of floats in one small array, reached by component, index or pointer.
 */
#pragma once

#include <Inventor/SbBasic.h>

class INVENTOR_API SbVec2f {
public:
    SbVec2f() : m_v{0.0f, 0.0f} {}
    SbVec2f(float x, float y) : m_v{x, y} {}

    SbVec2f& setValue(float x, float y);
    void getValue(float& x, float& y) const;
    const float* getValue() const { return m_v; }

    /* The index is not checked: only 0 and 1 are valid. */
    float& operator[](int i) { return m_v[i]; }
    const float& operator[](int i) const { return m_v[i]; }

    friend INVENTOR_API bool operator==(const SbVec2f& a, const SbVec2f& b);
    friend bool operator!=(const SbVec2f& a, const SbVec2f& b) { return !(a == b); }

private:
    float m_v[2];
};
