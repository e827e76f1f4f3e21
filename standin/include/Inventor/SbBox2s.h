/*
 * Keeps a 16-bit rectangle as two corner vectors, which callers can read, replace or edit in
 * place.
 */
#pragma once

#include <Inventor/SbVec2s.h>

// A rectangle of 16-bit indices; a new box is empty (minimum above maximum).
class INVENTOR_API SbBox2s {
public:
    SbBox2s();
    // Both minimums come first, then both maximums, not one pair per axis.
    SbBox2s(short xmin, short ymin, short xmax, short ymax);
    SbBox2s(const SbVec2s& min, const SbVec2s& max);

    const SbVec2s& getMin() const { return m_min; }
    const SbVec2s& getMax() const { return m_max; }
    // Chosen on a non-const box: writing through the reference changes the corner directly, and
    // nothing here rechecks that minimum stays below maximum.
    SbVec2s& getMin() { return m_min; }
    SbVec2s& getMax() { return m_max; }

    void setBounds(short xmin, short ymin, short xmax, short ymax);
    void setBounds(const SbVec2s& min, const SbVec2s& max);
    void getBounds(short& xmin, short& ymin, short& xmax, short& ymax) const;
    void getBounds(SbVec2s& min, SbVec2s& max) const;

    void extendBy(const SbVec2s& point);
    bool intersect(const SbVec2s& point) const;
    bool isEmpty() const;
    void makeEmpty();

    friend INVENTOR_API bool operator==(const SbBox2s& a, const SbBox2s& b);
    friend bool operator!=(const SbBox2s& a, const SbBox2s& b) { return !(a == b); }

private:
    SbVec2s m_min;
    SbVec2s m_max;
};
