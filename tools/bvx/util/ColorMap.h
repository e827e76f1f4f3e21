#pragma once

#include <cstdint>

// The seismic colour map: blue for negative amplitudes, white at zero, red for positive,
// linear in between and saturated beyond the clip value. Dead traces are grey.
class ColorMap {
public:
    explicit ColorMap(double clip);

    void colour(float value, std::uint8_t rgb[3]) const;
    static void dead(std::uint8_t rgb[3]);

private:
    double m_clip;
};
