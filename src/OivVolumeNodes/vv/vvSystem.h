#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstdint>

// Facts about the machine that the library asks the operating system for. On Windows the
// library's load entry lives with it.
class OIVVN_API vvSystem {
public:
    vvSystem() = delete;

    // Total physical memory of the machine in bytes; 0 when the system cannot tell.
    static std::uint64_t totalPhysicalMemory();

    // The calling process's id.
    static std::uint32_t currentProcessId();
    // Whether a process of that id is running (a live process of another user counts). A
    // system that cannot tell answers true, so that nothing of a live process is ever
    // taken for abandoned.
    static bool processIsRunning(std::uint32_t id);

    // Whether the process's standard error is a terminal (a console on Windows), where a
    // progress display belongs.
    static bool standardErrorIsTerminal();
    // Standard output passes bytes as they are (Windows would turn "\n" into "\r\n"), so
    // that pictures and other files can be written to it. False when the mode cannot be set.
    static bool setStandardOutputBinary();
};
