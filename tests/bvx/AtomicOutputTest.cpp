#include "util/AtomicOutput.h"
#include "util/BvxError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(AtomicOutput, TheTargetAppearsOnlyOnCommit) {
    testsupport::TempDir dir;
    const std::string target = dir.file("out.bin");
    testsupport::writeAll(target, {9});
    {
        AtomicOutput out(target);
        EXPECT_EQ(fs::path(out.temporary()).parent_path(), fs::path(target).parent_path());
        testsupport::writeAll(out.temporary(), {1, 2});
        EXPECT_EQ(testsupport::readAll(target), std::vector<std::uint8_t>{9});
        out.commit();
    }
    EXPECT_EQ(testsupport::readAll(target), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicOutput, AbandonedWorkIsDeleted) {
    testsupport::TempDir dir;
    const std::string target = dir.file("out.bin");
    std::string temporary;
    {
        AtomicOutput out(target);
        temporary = out.temporary();
        testsupport::writeAll(temporary, {1});
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(fs::exists(target));
}

TEST(AtomicOutput, CommittingNothingFails) {
    testsupport::TempDir dir;
    AtomicOutput out(dir.file("out.bin"));
    EXPECT_THROW(out.commit(), BvxError);
}

} // namespace
