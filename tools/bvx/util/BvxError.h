#pragma once

#include <stdexcept>
#include <string>

// The one failure type of the tool's core. Its text is a complete, single-line message
// for the user; the command line prints it and exits non-zero.
class BvxError : public std::runtime_error {
public:
    explicit BvxError(const std::string& message);

    // "cannot open PATH: REASON" for a file that did not open for reading, with the
    // operating system's reason ("No such file or directory") when it gives one.
    static std::string cannotOpen(const std::string& path);
    // The reason the library's file layer last recorded on this thread
    // (vvFile::lastError()), in the system's words: "No space left on device".
    static std::string systemReason();
};
