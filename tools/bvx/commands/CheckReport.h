#pragma once

#include "commands/FileChecker.h"

#include <ostream>
#include <string>

// What `bvx check` prints of a FileChecker result: as text, every problem line, what was
// read and recomputed, and "sound" for a sound file; as one JSON document (`--json`), the
// same with the verdict. Its keys are listed in the tool's README and stay as they are.
class CheckReport {
public:
    static void writeText(const std::string& path, const FileChecker::Result& r, std::ostream& out);
    static void writeJson(const std::string& path, const FileChecker::Result& r, std::ostream& out);
};
