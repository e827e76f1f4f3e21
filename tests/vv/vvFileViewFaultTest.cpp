// A fault on the view of a file under the guard of runOnView, on Windows: a page made
// unreadable stands in for a disk or network error paging the view in (a file cannot be
// shortened there while a view exists). The POSIX side is tested by shortening the file
// (vvFileTest).

#include "OivVolumeNodes/vv/vvFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ViewCopy {
    const unsigned char* from;
    std::size_t size;
    unsigned char* to;
};

void copyOut(void* context) {
    auto* c = static_cast<ViewCopy*>(context);
    std::memcpy(c->to, c->from, c->size);
}

TEST(VvFileViewFaultTest, UnreadablePageFailsTheGuardedReadNotTheProcess) {
    constexpr std::size_t SIZE = 1 << 20;
    testsupport::TempDir dir;
    const std::string name = dir.file("fault.bin");
    std::vector<std::uint8_t> data(SIZE);
    for (std::size_t i = 0; i < SIZE; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    testsupport::writeAll(name, data);

    vvFile file;
    ASSERT_TRUE(file.open(name.c_str(), true, true));
    ASSERT_TRUE(file.mapView());
    const unsigned char* view = file.viewAt(0, SIZE);
    ASSERT_NE(view, nullptr);
    std::vector<unsigned char> copy(SIZE / 2);
    ViewCopy head{view, 4096, copy.data()};
    ViewCopy tail{view + SIZE / 2, SIZE / 2, copy.data()};

    DWORD was = 0;
    ASSERT_TRUE(VirtualProtect(const_cast<unsigned char*>(view) + SIZE / 2 + 8192, 4096,
                               PAGE_NOACCESS, &was));
    EXPECT_FALSE(file.runOnView(copyOut, &tail));
    EXPECT_FALSE(file.runOnView(copyOut, &tail)); // the guard is armed again
    EXPECT_TRUE(file.runOnView(copyOut, &head));
    EXPECT_EQ(std::memcmp(copy.data(), data.data(), 4096), 0);
    ASSERT_TRUE(
        VirtualProtect(const_cast<unsigned char*>(view) + SIZE / 2 + 8192, 4096, was, &was));
    EXPECT_TRUE(file.runOnView(copyOut, &tail));
    EXPECT_EQ(std::memcmp(copy.data(), data.data() + SIZE / 2, SIZE / 2), 0);
    file.close();
}

} // namespace

#endif
