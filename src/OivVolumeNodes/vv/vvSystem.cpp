#include "OivVolumeNodes/vv/vvSystem.h"

#if defined(_WIN32)
#include <windows.h> // lean, without min and max: see the build
#else
#include <unistd.h>
#endif

std::uint64_t vvSystem::totalPhysicalMemory() {
#if defined(_WIN32)
    // The extended query: the plain one saturates at 4 GiB.
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.ullTotalPhys);
#elif defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
#else
    return 0;
#endif
}
