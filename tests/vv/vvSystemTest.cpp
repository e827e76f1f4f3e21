#include "OivVolumeNodes/vv/vvSystem.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(VvSystemTest, TotalPhysicalMemoryIsAPlausibleByteCount) {
    const std::uint64_t bytes = vvSystem::totalPhysicalMemory();
    EXPECT_GE(bytes, std::uint64_t{64} << 20); // no machine that runs this has less
    EXPECT_LT(bytes, std::uint64_t{1} << 52);  // 4 PiB: beyond that, units went wrong
    EXPECT_EQ(bytes, vvSystem::totalPhysicalMemory());
}

TEST(VvSystemTest, ProcessLiveness) {
    struct Case {
        const char* what;
        std::uint32_t id;
        bool running;
    };
    const Case cases[] = {
        {"this process", vvSystem::currentProcessId(), true},
        // Beyond every system's process-id limit, yet inside a POSIX pid_t.
        {"an id no process has", 0x3FFFFFF0u, false},
        {"an id beyond a POSIX pid_t", 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vvSystem::processIsRunning(c.id), c.running) << c.what;
    EXPECT_NE(vvSystem::currentProcessId(), 0u);
}

} // namespace
