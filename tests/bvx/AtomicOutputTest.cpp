/*
 * Checks how AtomicOutput replaces a file: the caller writes to a temporary path, and commit puts
 * the result at the target. The tests look at the target before and after a commit, at work
 * dropped without one, at a commit with nothing written, at the length of temporary names and at
 * leftovers from earlier runs. Each test has its own TempDir, and an inner scope ends the
 * AtomicOutput where its destructor must have run before the checks.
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
        // Sharing the target's directory keeps both paths on one file system, where a rename can
        // replace the target in one step.
        EXPECT_EQ(fs::path(out.temporary()).parent_path(), fs::path(target).parent_path());
        testsupport::writeAll(out.temporary(), {1, 2});
        // Writing the temporary must leave the old content, 9, readable until commit.
        EXPECT_EQ(testsupport::readAll(target), std::vector<std::uint8_t>{9});
        out.commit();
    }
    EXPECT_EQ(testsupport::readAll(target), (std::vector<std::uint8_t>{1, 2}));
    // One directory entry means that the target is there and no temporary was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicOutput, AbandonedWorkIsDeleted) {
    testsupport::TempDir dir;
    const std::string target = dir.file("out.bin");
    std::string temporary;
    {
        AtomicOutput out(target);
        // The name is copied out because the object is gone by the time the path is checked.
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
    // Nothing was written to the temporary, so commit has no file to put in place. The error must
    // be one line that gives the system's reason and the path the user knows, not the temporary
    // one.
    try {
        out.commit();
        ADD_FAILURE() << "commit succeeded";
    } catch (const BvxError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(target), std::string::npos) << message;
        EXPECT_EQ(message.find(out.temporary()), std::string::npos) << message;
        EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

// Any leaf name the file system takes can be written: the temporary name does not grow
// with it.
TEST(AtomicOutput, TemporaryNamesAreShortWhateverTheTarget) {
    testsupport::TempDir dir;
    // A leaf of 255 characters is the usual limit on Linux file systems, so a temporary name made
    // by adding to it would be refused there.
    for (std::size_t length :
         {std::size_t(1), std::size_t(100), std::size_t(237), std::size_t(238), std::size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string target = dir.file(std::string(length, 'n'));
        {
            AtomicOutput out(target);
            EXPECT_LE(fs::path(out.temporary()).filename().string().size(), 40u);
            testsupport::writeAll(out.temporary(), {7});
            out.commit();
        }
        EXPECT_EQ(testsupport::readAll(target), std::vector<std::uint8_t>{7});
    }
}

// Temporary files that killed runs left: only those of the same target whose process is
// gone are removed.
TEST(AtomicOutput, StaleTemporariesOfTheTargetAreRemoved) {
    testsupport::TempDir dir;
    const std::string target = dir.file("out.bin");
    const std::string prefix = AtomicOutput::temporaryPrefix(target);
    const std::string otherPrefix = AtomicOutput::temporaryPrefix(dir.file("other.bin"));
    // Equal prefixes would make the other target's leftover look like this one's, and the cases
    // below would contradict each other.
    ASSERT_NE(prefix, otherPrefix);
    const std::string self = std::to_string(vvSystem::currentProcessId());
    const std::string gone = std::to_string(0x3FFFFFF0u); // no process has this id
    struct Case {
        std::string leaf;
        bool kept;
    };
    const Case cases[] = {
        {prefix + gone + "-0123abcd.tmp", false},
        {prefix + self + "-0123abcd.tmp", true},       // a live writer (this one)
        {otherPrefix + gone + "-0123abcd.tmp", true},  // another target's
        {prefix + gone + "-0123abcd.txt", true},       // not a temporary name
        {prefix + "x" + gone + "-0123abcd.tmp", true}, // no process id
        {"out.bin.keep", true},
    };
    // The leftovers must exist before the AtomicOutput does, as they would after an earlier run.
    for (const Case& c : cases)
        testsupport::writeAll(dir.file(c.leaf), {1});
    {
        AtomicOutput out(target);
        testsupport::writeAll(out.temporary(), {2});
        out.commit();
    }
    // The leaf is printed on failure, since the loop checks every case and the line alone does not
    // tell which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(dir.file(c.leaf)), c.kept) << c.leaf;
    EXPECT_EQ(testsupport::readAll(target), std::vector<std::uint8_t>{2});
}

} // namespace
