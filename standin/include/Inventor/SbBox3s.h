/*
 * Keeps a 16-bit box in three axes as two corner vectors, the counterpart of SbBox2s with a third
 * index.
 */
#pragma once

#include <Inventor/SbVec3s.h>

// A box of 16-bit indices; a new box is empty (minimum above maximum).
class INVENTOR_API SbBox3s {
public:
    SbBox3s();
    // The three minimums come first, then the three maximums; swapped arguments still compile,
    // since all six are shorts.
    SbBox3s(short xmin, short ymin, short zmin, short xmax, short ymax, short zmax);
    SbBox3s(const SbVec3s& min, const SbVec3s& max);

    const SbVec3s& getMin() const { return m_min; }
    const SbVec3s& getMax() const { return m_max; }
    // The reference points into the box, so it must not outlive it, and a write through it
    // bypasses setBounds.
    SbVec3s& getMin() { return m_min; }
    SbVec3s& getMax() { return m_max; }

    void setBounds(short xmin, short ymin, short zmin, short xmax, short ymax, short zmax);
    void setBounds(const SbVec3s& min, const SbVec3s& max);
    void getBounds(short& xmin, short& ymin, short& zmin, short& xmax, short& ymax,
                   short& zmax) const;
    void getBounds(SbVec3s& min, SbVec3s& max) const;

    void extendBy(const SbVec3s& point);
    bool intersect(const SbVec3s& point) const;
    bool isEmpty() const;
    void makeEmpty();

    friend INVENTOR_API bool operator==(const SbBox3s& a, const SbBox3s& b);
    friend bool operator!=(const SbBox3s& a, const SbBox3s& b) { return !(a == b); }

private:
    SbVec3s m_min;
    SbVec3s m_max;
};
