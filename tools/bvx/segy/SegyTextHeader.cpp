/*
 * Lays out the textual header and passes a value range through it as readable text. rangeCard()
 * makes the line, compose() puts it on a numbered card, and findRange() later looks for the tag
 * and parses what follows. The format strings of rangeCard() and findRange() mirror each other and
 * must change together.
 */
#include "segy/SegyTextHeader.h"

#include "OivVolumeNodes/vv/vvSampleFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
const char RANGE_TAG[] = "BVX FORMAT ";
}

std::string SegyTextHeader::compose(const std::vector<std::string>& lines) {
    std::string text;
    for (int card = 0; card < CARDS; ++card) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "C%2d ", card + 1);
        std::string line = prefix;
        if (card < static_cast<int>(lines.size()))
            line += lines[static_cast<std::size_t>(card)];
        // The prefix takes four columns and leaves 76 for the line; a longer one is cut, so that
        // each card starts at a multiple of 80.
        line.resize(CARD_WIDTH, ' ');
        text += line;
    }
    return text;
}

std::string SegyTextHeader::rangeCard(int sampleFormat, float lo, float hi) {
    char card[CARD_WIDTH + 1];
    std::snprintf(card, sizeof card, "%s%s RANGE %.9g %.9g", RANGE_TAG,
                  vvSampleFormats::name(sampleFormat), static_cast<double>(lo),
                  static_cast<double>(hi));
    return card;
}

bool SegyTextHeader::findRange(const std::string& text, int* sampleFormat, float* lo, float* hi) {
    const std::size_t at = text.find(RANGE_TAG);
    if (at == std::string::npos)
        return false;
    // The card ends at the next card or at the end of the header.
    const std::size_t end = std::min(text.size(), (at / CARD_WIDTH + 1) * CARD_WIDTH);
    // sizeof counts the terminating null, hence the corrections by one: for a tag at 164, end is
    // 240 and the text starts at 175, 65 characters long.
    const std::string card =
        text.substr(at + sizeof RANGE_TAG - 1, end - at - sizeof RANGE_TAG + 1);
    char name[16] = {0};
    char loText[40] = {0};
    char hiText[40] = {0};
    if (std::sscanf(card.c_str(), "%15s RANGE %39s %39s", name, loText, hiText) != 3)
        return false;
    const int format = vvSampleFormats::parse(name);
    char* stop = nullptr;
    const double l = std::strtod(loText, &stop);
    if (*stop != '\0')
        return false;
    const double h = std::strtod(hiText, &stop);
    if (*stop != '\0' || format < 0 || !std::isfinite(l) || !std::isfinite(h) || l > h)
        return false;
    *sampleFormat = format;
    *lo = static_cast<float>(l);
    *hi = static_cast<float>(h);
    return true;
}
