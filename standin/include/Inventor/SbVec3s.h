/*
 * Integer vector for 16-bit indices in three axes, such as the corners of SbBox3s.
 */
#pragma once

#include <Inventor/SbBasic.h>

// Three 16-bit components. Arithmetic is done in int and stored back into 16 bits, so it
// wraps like the classic toolkit's.
class INVENTOR_API SbVec3s {
public:
    SbVec3s() : m_v{0, 0, 0} {}
    // Arguments are already shorts here, so a larger int is narrowed before the constructor sees
    // it.
    SbVec3s(short x, short y, short z) : m_v{x, y, z} {}

    SbVec3s& setValue(short x, short y, short z);
    void getValue(short& x, short& y, short& z) const;
    const short* getValue() const { return m_v; }

    short& operator[](int i) { return m_v[i]; }
    const short& operator[](int i) const { return m_v[i]; }

    // Returns int because products soon outgrow 16 bits: (200, 200, 200) with itself gives 120000.
    int dot(const SbVec3s& v) const;
    void negate();

    SbVec3s& operator+=(const SbVec3s& v);
    SbVec3s& operator-=(const SbVec3s& v);
    // The factor is an int, but each product must fit a short again: 20000 times 2 is 40000, past
    // the limit of 32767.
    SbVec3s& operator*=(int d);
    SbVec3s operator-() const;

    friend INVENTOR_API SbVec3s operator+(const SbVec3s& a, const SbVec3s& b);
    friend INVENTOR_API SbVec3s operator-(const SbVec3s& a, const SbVec3s& b);
    friend INVENTOR_API SbVec3s operator*(const SbVec3s& v, int d);
    friend INVENTOR_API SbVec3s operator*(int d, const SbVec3s& v);
    friend INVENTOR_API bool operator==(const SbVec3s& a, const SbVec3s& b);
    friend bool operator!=(const SbVec3s& a, const SbVec3s& b) { return !(a == b); }

private:
    short m_v[3];
};
