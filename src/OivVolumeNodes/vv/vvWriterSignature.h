#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

struct vvInfoHeader;

// Marks the files that bvx and the Python module write, so that a check knows which rules
// (level of detail, histogram, complete directories, fill code in padding and dead traces) it
// may hold a file to. The mark lives in the info header's three reserved floats, which the
// reader carries but never interprets:
//   reserved[0]  the bytes 'B', 'V', 'X', 1 read as a little-endian float's bits
//   reserved[1]  version of the level-of-detail and histogram rules (1)
//   reserved[2]  microseconds per step along the trace when the trace is in time
//                (1000: steps in milliseconds, 1: in microseconds)
class OIVVN_API vvWriterSignature {
public:
    static constexpr int RULE_VERSION = 1;

    // What the reserved floats say.
    enum State {
        UNSIGNED, // no mark: another program wrote the file
        SIGNED,   // the mark, the rule version and a known step unit
        DAMAGED,  // the mark a bit or two off, or with a rule version or step unit that none
                  // of our writers uses
    };

    // Writes the mark into the closed file at `path`. False when the file cannot be reopened
    // or written.
    static bool stamp(const char* path, int microsecondsPerStep);
    static State stateOf(const vvInfoHeader& header);
    static bool isStamped(const vvInfoHeader& header);
    // Microseconds per trace step of a stamped file; 1000 for any other file.
    static int microsecondsPerStep(const vvInfoHeader& header);
};
