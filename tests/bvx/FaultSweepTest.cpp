// Every read of a subcommand's run, failed in turn: the N-th file operation of the run
// fails (or moves only half its bytes) through the fault-injecting vvFile, for every N the
// clean run performs. Each run must either give exactly the clean run's output, or exit
// non-zero with one line naming the input and leave nothing under the output's name.
#include "BvxTestSupport.h"
#include "FaultFile.h"
#include "TestSupport.h"

#include "util/FileAccess.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::FaultFile;

// Routes every file the tool reads through faulting files of one plan.
class FaultingFiles {
public:
    FaultingFiles() {
        FileAccess::setFactory([this] { return std::make_unique<FaultFile>(m_plan); });
    }
    ~FaultingFiles() { FileAccess::setFactory({}); }
    FaultingFiles(const FaultingFiles&) = delete;
    FaultingFiles& operator=(const FaultingFiles&) = delete;

    void arm(long operation, FaultFile::Mode mode) { m_plan.arm(operation, mode); }
    long operations() const { return m_plan.count; }
    bool fired() const { return m_plan.fired; }

private:
    FaultFile::Plan m_plan;
};

struct Command {
    const char* name;
    std::vector<std::string> args; // IN and OUT stand for the input and output paths
    bool writes;                   // false: the answer is the standard output (check)
};

struct RunResult {
    int status = 0;
    std::string out, err;
    std::vector<std::uint8_t> output;
    bool outputExists = false;
    bool strays = false; // anything but the input left in the directory
};

RunResult runCommand(const Command& c, const std::string& dir, const std::string& in,
                     const std::string& out) {
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
    fs::remove(out);
    const bvxtest::Outcome o = bvxtest::bvx(args);
    RunResult r;
    r.status = o.status;
    r.out = o.out;
    r.err = o.err;
    r.outputExists = fs::exists(out);
    if (r.outputExists)
        r.output = testsupport::readAll(out);
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path() != fs::path(in) && entry.path() != fs::path(out))
            r.strays = true;
    return r;
}

TEST(FaultSweep, EveryFailedReadGivesTheCleanOutputOrACleanFailure) {
    testsupport::TempDir dir;
    const std::string in = dir.file("in.bvx");
    // 2 x 2 x 2 bricks at level 0 and a second level: several bricks and mask tiles per
    // read, and a level comparison for check.
    bvxtest::writeSynth(in, SAMPLE_INT16, 100, 70, 80);
    const std::string out = dir.file("out.bin");
    const Command commands[] = {
        {"slice inline, raw", {"slice", "IN", "--inline", "1250", "-o", "OUT.raw"}, true},
        {"slice time, picture", {"slice", "IN", "--time", "100", "-o", "OUT.png"}, true},
        {"slice at level 1",
         {"slice", "IN", "--crossline", "3460", "--level", "1", "-o", "OUT.raw"},
         true},
        {"export", {"export", "IN", "OUT.sgy", "-q"}, true},
        {"check", {"check", "IN", "-q"}, false},
#if OIVVN_BVX_RENDER
        {"render", {"render", "IN", "-o", "OUT.png", "--size", "48x36"}, true},
#endif
    };
    for (const Command& base : commands) {
        SCOPED_TRACE(base.name);
        Command c = base;
        std::string target;
        for (std::string& a : c.args)
            if (a.rfind("OUT", 0) == 0) {
                target = dir.file("out" + a.substr(3));
                a = "OUT";
            }
        if (target.empty())
            target = out;

        FaultingFiles files;
        files.arm(0, FaultFile::Mode::Fail);
        const RunResult clean = runCommand(c, dir.path(), in, target);
        ASSERT_EQ(clean.status, 0) << clean.err;
        ASSERT_EQ(clean.outputExists, c.writes);
        const long operations = files.operations();
        ASSERT_GT(operations, 10);

        long identical = 0, failed = 0;
        for (const FaultFile::Mode mode : {FaultFile::Mode::Fail, FaultFile::Mode::Short}) {
            for (long n = 1; n <= operations; ++n) {
                SCOPED_TRACE((mode == FaultFile::Mode::Fail ? "fail" : "short") +
                             std::string(" operation ") + std::to_string(n));
                files.arm(n, mode);
                const RunResult r = runCommand(c, dir.path(), in, target);
                EXPECT_FALSE(r.strays);
                if (r.status == 0) {
                    ++identical;
                    EXPECT_EQ(r.out, clean.out);
                    EXPECT_EQ(r.outputExists, c.writes);
                    EXPECT_TRUE(r.output == clean.output) << "different output, exit status 0";
                    continue;
                }
                ++failed;
                EXPECT_FALSE(r.outputExists);
                if (c.writes) {
                    // One line, naming the input.
                    ASSERT_FALSE(r.err.empty());
                    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                    EXPECT_NE(r.err.find(in), std::string::npos) << r.err;
                } else {
                    EXPECT_EQ(r.out.find(": sound"), std::string::npos) << r.out;
                }
            }
        }
        EXPECT_GT(failed, 0);
        std::cout << "fault sweep of " << base.name << ": " << operations << " operations, "
                  << 2 * operations << " runs: " << identical << " the clean output, " << failed
                  << " clean failures\n";
    }
}

} // namespace
