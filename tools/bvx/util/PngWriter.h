#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes 8-bit RGB pictures as PNG through libpng.
class PngWriter {
public:
    // `rgb` holds width * height * 3 bytes, rows top to bottom. Throws BvxError.
    static void write(const std::string& path, int width, int height,
                      const std::vector<std::uint8_t>& rgb);
};
