#pragma once

#include <string>
#include <vector>

// The SEG-Y textual header as bvx writes and reads it: 40 card images of 80 characters,
// "C 1 " to "C40 ". A file that bvx exported carries one card with the sample format and
// the exact value range of the bricked file it came from ("BVX FORMAT int16 RANGE lo hi",
// floats with nine significant digits), so that importing it again reproduces the codes.
class SegyTextHeader {
public:
    static constexpr int CARDS = 40;
    static constexpr int CARD_WIDTH = 80;

    // The 3200 characters of the given lines, numbered, cut or padded to 80 columns.
    static std::string compose(const std::vector<std::string>& lines);
    static std::string rangeCard(int sampleFormat, float lo, float hi);
    // Finds the range card in a textual header (ASCII); false when there is none. The range
    // may be empty (lo == hi) for a float file of one value.
    static bool findRange(const std::string& text, int* sampleFormat, float* lo, float* hi);
};
