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
};
