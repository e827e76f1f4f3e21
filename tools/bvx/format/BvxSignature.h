#pragma once

#include <string>

struct vvInfoHeader;

// Marks the files that bvx writes, so that `bvx check` knows which rules (level of detail,
// histogram, complete directories) it may hold a file to. The mark lives in the info
// header's three reserved floats, which the library carries but never interprets:
//   reserved[0]  the bytes 'B', 'V', 'X', 1 read as a little-endian float's bits
//   reserved[1]  version of the level-of-detail and histogram rules (1)
//   reserved[2]  microseconds per step along the trace when the trace is in time
//                (1000: steps in milliseconds, 1: in microseconds)
class BvxSignature {
public:
    static constexpr int RULE_VERSION = 1;

    // Writes the mark into the closed file at `path`; throws BvxError on failure.
    static void stamp(const std::string& path, int microsecondsPerStep);
    static bool isStamped(const vvInfoHeader& header);
    // Microseconds per trace step of a stamped file; 1000 for any other file.
    static int microsecondsPerStep(const vvInfoHeader& header);
};
