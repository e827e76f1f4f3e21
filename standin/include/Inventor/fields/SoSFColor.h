/*
 * Stores one colour; the three-float setter builds an SbColor and notifies once.
 */
#pragma once

#include <Inventor/SbColor.h>
#include <Inventor/fields/SoField.h>

class INVENTOR_API SoSFColor : public SoSFieldValue<SbColor> {
    STANDIN_SFIELD_HEADER(SoSFColor, SbColor);

public:
    void setValue(float r, float g, float b) { setValue(SbColor(r, g, b)); }
};
