#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AtomicOutput;

// Writes 8-bit RGB pictures as PNG through libpng.
class PngWriter {
public:
    // `rgb` holds width * height * 3 bytes, rows top to bottom. Writes the output's
    // temporary file; throws BvxError naming the output's target, with libpng's or the
    // system's reason (libpng itself prints nothing).
    static void write(const AtomicOutput& output, int width, int height,
                      const std::vector<std::uint8_t>& rgb);
};
