/*
 * Exercises an output writer on files in a temporary directory, through three endings: commit,
 * destruction without commit, and a commit with nothing written. The writer hands out a temporary
 * name beside the target, the tests fill that file themselves, and then they look at what the
 * target and the directory hold.
 */
#include "util/AtomicOutput.h"
#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvSystem.h"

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
    // The count of one shows that the temporary is gone as well; the block above has ended, so the
    // destructor has also run after the commit.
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

TEST(AtomicOutput, CommittingNothingFailsNamingTheTarget) {
    testsupport::TempDir dir;
    const std::string target = dir.file("out.bin");
    AtomicOutput out(target);
    try {
        out.commit();
        ADD_FAILURE() << "commit succeeded";
    } catch (const BvxError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(target), std::string::npos) << message;
        // The writer is declared outside the try block, so its temporary name can still be asked
        // for here.
        EXPECT_EQ(message.find(out.temporary()), std::string::npos) << message;
        EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

} // namespace
