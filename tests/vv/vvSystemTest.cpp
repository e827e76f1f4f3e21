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

} // namespace
