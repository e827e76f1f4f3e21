/*
 * Maps an amplitude to blue, white or red by its ratio to the clip; a clip that is not positive
 * and finite becomes 1.
 */
#include "util/ColorMap.h"

#include <algorithm>
#include <cmath>

ColorMap::ColorMap(double clip) : m_clip(clip > 0.0 && std::isfinite(clip) ? clip : 1.0) {}

void ColorMap::colour(float value, std::uint8_t rgb[3]) const {
    double t = static_cast<double>(value) / m_clip;
    // NaN and infinite values end up white, not saturated.
    if (!std::isfinite(t))
        t = 0.0;
    t = std::max(-1.0, std::min(1.0, t));
    // Half the clip gives 127.5, rounded to 128.
    const auto fade = static_cast<std::uint8_t>(std::lround(255.0 * (1.0 - std::fabs(t))));
    if (t < 0.0) {
        rgb[0] = fade;
        rgb[1] = fade;
        rgb[2] = 255;
    } else {
        rgb[0] = 255;
        rgb[1] = fade;
        rgb[2] = fade;
    }
}

void ColorMap::dead(std::uint8_t rgb[3]) {
    rgb[0] = 150;
    rgb[1] = 150;
    rgb[2] = 150;
}
