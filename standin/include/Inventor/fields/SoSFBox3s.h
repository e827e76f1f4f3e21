/*
 * Stores one box of short coordinates as a field.
 */
#pragma once

#include <Inventor/SbBox3s.h>
#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFBox3s : public SoSFieldValue<SbBox3s> {
    STANDIN_SFIELD_HEADER(SoSFBox3s, SbBox3s);

public:
    /* Builds the whole box first, so six numbers make one change and one notification. */
    void setValue(short xmin, short ymin, short zmin, short xmax, short ymax, short zmax) {
        setValue(SbBox3s(xmin, ymin, zmin, xmax, ymax, zmax));
    }
};
