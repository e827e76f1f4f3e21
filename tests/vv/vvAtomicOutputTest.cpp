#include "OivVolumeNodes/vv/vvAtomicOutput.h"
#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvSystem.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::readAll;
using testsupport::writeAll;

std::vector<std::string> leavesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(vvAtomicOutput, TheTargetChangesOnlyOnCommit) {
    testsupport::TempDir dir;
    const std::string target = dir.file("out.bin");
    writeAll(target, {1, 2, 3});
    {
        vvAtomicOutput out(target);
        EXPECT_EQ(fs::path(out.temporary()).parent_path(), fs::path(target).parent_path());
        writeAll(out.temporary(), {9});
        EXPECT_EQ(readAll(target), (std::vector<std::uint8_t>{1, 2, 3}));
        ASSERT_TRUE(out.commit());
        EXPECT_TRUE(out.committed());
        EXPECT_EQ(out.status(), vvAtomicOutput::STATUS_OK);
        EXPECT_TRUE(out.commit()); // once is enough
    }
    EXPECT_EQ(readAll(target), std::vector<std::uint8_t>{9});
    {
        vvAtomicOutput abandoned(target);
        writeAll(abandoned.temporary(), {5});
    }
    EXPECT_EQ(readAll(target), std::vector<std::uint8_t>{9});
    EXPECT_EQ(leavesOf(dir.path()), std::vector<std::string>{"out.bin"});
}

// A failed commit says which step failed and leaves the target as it was.
TEST(vvAtomicOutput, FailedCommitsKeepTheTarget) {
    testsupport::TempDir dir;
    const std::string target = dir.file("out.bin");
    writeAll(target, {1});
    {
        vvAtomicOutput nothingWritten(target);
        EXPECT_FALSE(nothingWritten.commit());
        EXPECT_EQ(nothingWritten.status(), vvAtomicOutput::STATUS_SYNC_FAILED);
        EXPECT_FALSE(nothingWritten.committed());
    }
    fs::permissions(target,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        vvAtomicOutput readOnly(target);
        writeAll(readOnly.temporary(), {2});
        EXPECT_FALSE(readOnly.commit());
        EXPECT_EQ(readOnly.status(), vvAtomicOutput::STATUS_REPLACE_FAILED);
    }
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(readAll(target), std::vector<std::uint8_t>{1});
    EXPECT_EQ(leavesOf(dir.path()), std::vector<std::string>{"out.bin"});
}

// Any leaf name the file system takes can be written: the temporary name does not grow
// with it.
TEST(vvAtomicOutput, TemporaryNamesAreShortWhateverTheTarget) {
    testsupport::TempDir dir;
    for (std::size_t length :
         {std::size_t(1), std::size_t(100), std::size_t(238), std::size_t(246), std::size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string target = dir.file(std::string(length, 'n'));
        {
            vvAtomicOutput out(target);
            EXPECT_LE(fs::path(out.temporary()).filename().string().size(), 40u);
            writeAll(out.temporary(), {7});
            EXPECT_TRUE(out.commit());
        }
        EXPECT_EQ(readAll(target), std::vector<std::uint8_t>{7});
    }
}

// What killed processes left in the folder goes with the next output into it, whatever
// their target; nothing of a live process, nor any other name.
TEST(vvAtomicOutput, TemporariesOfDeadProcessesAreRemoved) {
    testsupport::TempDir dir;
    const std::string target = dir.file("out.bin");
    const std::string prefix = vvAtomicOutput::temporaryPrefix(target);
    const std::string otherPrefix = vvAtomicOutput::temporaryPrefix(dir.file("other.bin"));
    ASSERT_NE(prefix, otherPrefix);
    const std::string self = std::to_string(vvSystem::currentProcessId());
    const std::string gone = std::to_string(0x3FFFFFF0u); // no process has this id
    struct Case {
        std::string leaf;
        bool kept;
    };
    const Case cases[] = {
        {prefix + gone + "-0123abcd.tmp", false},
        {otherPrefix + gone + "-0123abcd.tmp", false}, // another target's
        {prefix + self + "-0123abcd.tmp", true},       // a live writer (this one)
        {prefix + gone + "-0123abcd.txt", true},       // not a temporary name
        {prefix + "x" + gone + "-0123abcd.tmp", true}, // no process id
        {prefix + gone + "-0123abcdX.tmp", true},      // random part not 8 hex digits
        {prefix + "99999999999-0123abcd.tmp", true},   // beyond 32 bits
        {".out.bin.0123abcd.partial", true},           // no process to ask about
        {"out.bin.keep", true},
    };
    for (const Case& c : cases)
        writeAll(dir.file(c.leaf), {1});
    {
        vvAtomicOutput out(target);
        writeAll(out.temporary(), {2});
        EXPECT_TRUE(out.commit());
    }
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(dir.file(c.leaf)), c.kept) << c.leaf;
    EXPECT_EQ(readAll(target), std::vector<std::uint8_t>{2});
    EXPECT_EQ(vvAtomicOutput::removeAbandoned(dir.path()), 0);
}

} // namespace
