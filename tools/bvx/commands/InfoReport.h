#pragma once

#include <ostream>
#include <string>

// `bvx info`: what a bricked file holds, as text: records, survey geometry, sample format
// and value range, every level with its grid and brick counts (present, constant, missing),
// a small text histogram and the share of live traces.
class InfoReport {
public:
    // Throws BvxError for a file whose records are damaged (see BvxVolume).
    static void write(const std::string& path, std::ostream& out);
};
