#include "BvxTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bvxtest::bvx;
using bvxtest::Outcome;

int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CommandLine, EverySubcommandHasHelp) {
    for (const char* sub : {"synth", "import", "info", "check", "slice", "render", "export"}) {
        const Outcome r = bvx({sub, "--help"});
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_NE(r.out.find(std::string("bvx ") + sub), std::string::npos) << r.out;
        EXPECT_TRUE(r.err.empty());
    }
    const Outcome top = bvx({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("slice"), std::string::npos);
}

TEST(CommandLine, UsageErrorsAreOneLineOnStandardError) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"info"},
        {"synth", "x.bvx", "--size", "10,20"},
        {"slice", "x.bvx", "--inline", "1", "--time", "4", "-o", "x.png"},
        {"import", "a.sgy", "b.bvx", "--feet", "sideways"},
    };
    for (const auto& args : cases) {
        const Outcome r = bvx(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("bvx: ", 0), 0u) << r.err;
    }
}

TEST(CommandLine, FailuresAreOneLineAndNonZero) {
    testsupport::TempDir dir;
    testsupport::writeAll(dir.file("junk.bvx"), std::vector<std::uint8_t>(64, 7));
    testsupport::writeAll(dir.file("junk.sgy"), std::vector<std::uint8_t>(5000, 0x40));
    const std::vector<std::vector<std::string>> cases = {
        {"info", dir.file("absent.bvx")},
        {"info", dir.file("junk.bvx")},
        {"slice", dir.file("junk.bvx"), "--inline", "1", "-o", dir.file("x.png")},
        {"export", dir.file("absent.bvx"), dir.file("x.sgy")},
        {"import", dir.file("absent.sgy"), dir.file("x.bvx")},
        {"import", dir.file("junk.sgy"), dir.file("x.bvx")},
        {"synth", dir.file("no/such/dir/x.bvx"), "--size", "8,8,8"},
        {"synth", dir.file("x.bvx"), "--format", "double"},
    };
    for (const auto& args : cases) {
        const Outcome r = bvx(args);
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
    }
    // Nothing half-made is left under any name.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"junk.bvx", "junk.sgy"}));
}

TEST(CommandLine, TheEverydayJobs) {
    testsupport::TempDir dir;
    const std::string bvxFile = dir.file("s.bvx");
    Outcome r = bvx({"synth", bvxFile, "--size", "70,90,100", "--format", "int8", "--seed", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("70 x 90 x 100 int8 samples, 2 levels"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()); // no progress bar off a terminal

    r = bvx({"info", bvxFile});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("written by bvx"), std::string::npos);
    EXPECT_NE(r.out.find("inlines      1200 to 1269 step 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("histogram"), std::string::npos);
    EXPECT_NE(r.out.find("traces live"), std::string::npos);

    r = bvx({"check", bvxFile});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("sound"), std::string::npos);

    for (const std::vector<std::string>& args : {std::vector<std::string>{"--inline", "1230"},
                                                 {"--crossline", "3500"},
                                                 {"--time", "300"}}) {
        std::vector<std::string> cmd = {"slice", bvxFile, "-o", dir.file("s.png")};
        cmd.insert(cmd.end(), args.begin(), args.end());
        r = bvx(cmd);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("pixels"), std::string::npos);
    }
    r = bvx({"slice", bvxFile, "--inline", "1230", "--level", "1", "-o", dir.file("s.raw")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::readAll(dir.file("s.raw")).size(), 45u * 50 * 4);

    r = bvx({"export", bvxFile, dir.file("s.sgy")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = bvx({"import", dir.file("s.sgy"), dir.file("t.bvx"), "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("int8 samples"), std::string::npos) << r.out; // as recorded
    r = bvx({"check", dir.file("t.bvx")});
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(CommandLine, CheckListsWhatIsWrong) {
    testsupport::TempDir dir;
    const std::string file = dir.file("s.bvx");
    ASSERT_EQ(bvx({"synth", file, "--size", "70,90,100"}).status, 0);
    std::vector<std::uint8_t> bytes = testsupport::readAll(file);
    bytes.resize(bytes.size() - 5000);
    testsupport::writeAll(file, bytes);
    const Outcome r = bvx({"check", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("error: "), std::string::npos) << r.out;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    // The other subcommands refuse the file in one line.
    const Outcome info = bvx({"info", file});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(lines(info.err), 1);
    EXPECT_NE(info.err.find("bvx check"), std::string::npos) << info.err;
}

} // namespace
