/*
 * Runs whole command lines in-process and judges them by exit status, the two captured output
 * streams and the files left behind. Refusals share one helper and tables that pair arguments with
 * expected text: status 2 stands for a wrong command line, status 1 for a failure met while
 * running. Other tests chain subcommands over files in a temporary directory, feeding the output
 * of one to the next, or damage a file and see how the subcommands respond. Tests that need files
 * make their own, so they can run in any order.
 */
#include "BvxTestSupport.h"

#include "TestSupport.h"

#include "OivVolumeNodes/OivVolumeNodesVersion.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bvxtest::bvx;
using bvxtest::Outcome;

// The help tests loop over this list, so a subcommand added here is covered by both; render is
// listed only in builds that have it.
const std::vector<const char*> SUBCOMMANDS = {"synth",  "import", "info", "check", "slice",
#if OIVVN_BVX_RENDER
                                              "render",
#endif
                                              "export"};

// Counts newlines, not text: a message without its final newline counts as 0 lines and fails a
// check for 1.
int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CommandLine, EverySubcommandHasHelp) {
    for (const char* sub : SUBCOMMANDS) {
        const Outcome r = bvx({sub, "--help"});
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_NE(r.out.find(std::string("bvx ") + sub), std::string::npos) << r.out;
        EXPECT_TRUE(r.err.empty());
    }
    const Outcome top = bvx({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("slice"), std::string::npos);
}

TEST(CommandLine, EverySubcommandShowsQuietInItsHelp) {
    for (const char* sub : SUBCOMMANDS) {
        const Outcome r = bvx({sub, "--help"});
        EXPECT_NE(r.out.find("-q,--quiet"), std::string::npos) << sub << ": " << r.out;
    }
}

TEST(CommandLine, VersionIsTheProjects) {
    for (const char* flag : {"--version", "-V"}) {
        const Outcome r = bvx({flag});
        EXPECT_EQ(r.status, 0) << flag;
        // The library's version header, as the package's version file and SONAME carry it.
        EXPECT_EQ(r.out, std::to_string(OIVVN_VERSION_MAJOR) + "." +
                             std::to_string(OIVVN_VERSION_MINOR) + "." +
                             std::to_string(OIVVN_VERSION_PATCH) + "\n")
            << flag;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

// A command line and a piece of the one line it must print on standard error.
struct Refusal {
    // The arguments after the program name, which bvx() puts in front itself.
    std::vector<std::string> args;
    // Looked for anywhere in the message, so a case can give just an option's name.
    std::string says;
};

// Holds a refusal to one form: the given status, a single line on standard error and an empty
// standard output. The arguments are joined into cmd so that a failed check shows which table
// entry it belongs to.
void expectRefusal(const Refusal& c, int status) {
    const Outcome r = bvx(c.args);
    std::string cmd;
    for (const std::string& a : c.args)
        cmd += a + " ";
    EXPECT_EQ(r.status, status) << cmd << r.err;
    EXPECT_EQ(lines(r.err), 1) << cmd << r.err;
    // With position 0, rfind can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("bvx: ", 0), 0u) << cmd << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << cmd << r.err;
    EXPECT_EQ(r.out, "") << cmd << "prints nothing on standard output";
}

// Numeric limits are tried from outside: an elevation of 95 against 89, a clip of 20 against 50.
// The range -3e38 to 3e38 has ends that a float can hold, but its width of 6e38 is above the
// largest float, about 3.4e38, and it too must be refused as not finite. The upper memory limit,
// 1099511627776, is 2^40 MiB or 2^60 bytes, which still fits 64 bits. A build without render must
// refuse that name as an unknown subcommand.
TEST(CommandLine, UsageErrorsExitWithTwo) {
    // None of these gets as far as a file: the command line alone is wrong.
    const std::vector<Refusal> cases = {
        {{}, "subcommand is required"},
        {{"frobnicate"}, "unknown subcommand 'frobnicate'"},
        {{"frob", "x.bvx", "--inline", "3"}, "unknown subcommand 'frob'"},
        {{"info"}, "FILE is required"},
        {{"info", "a.bvx", "b.bvx"}, "b.bvx"},
        {{"synth", "x.bvx", "--size", "10,20"}, "--size"},
        {{"synth", "x.bvx", "--size", "10,0,20"}, "--size: must be at least 1, not 0"},
        {{"slice", "x.bvx", "--inline", "1", "--level", "-1", "-o", "x.png"},
         "--level: must be at least 0, not -1"},
        {{"synth", "x.bvx", "--format", "foo"}, "unknown sample format \"foo\""},
        {{"synth", "x.bvx", "--format", "double"}, "unknown sample format \"double\""},
        {{"synth", "x.bvx", "--frobnicate"}, "--frobnicate"},
        {{"import", "a.sgy", "b.bvx", "--feet", "sideways"}, "--feet"},
        {{"import", "a.sgy", "b.bvx", "--range", "1", "0"}, "--range: MIN must lie below MAX"},
        {{"import", "a.sgy", "b.bvx", "--range", "1", "1"}, "--range"},
        // Every other subcommand would refuse a file with such a range.
        {{"import", "a.sgy", "b.bvx", "--range", "-inf", "inf"},
         "--range: MIN and MAX must be finite"},
        {{"import", "a.sgy", "b.bvx", "--range", "0", "inf"}, "must be finite"},
        {{"import", "a.sgy", "b.bvx", "--range", "nan", "1"}, "must be finite"},
        {{"import", "a.sgy", "b.bvx", "--range", "-3e38", "3e38"}, "must be finite"},
        {{"import", "a.sgy", "b.bvx", "--format", "uint16"}, "unknown sample format"},
        {{"import", "a.sgy", "b.bvx", "--memory", "0"},
         "--memory: must lie between 1 and 1099511627776, not 0"},
        // 2^44 + 1 MiB: as bytes it would wrap round to a limit of 1 MiB.
        {{"import", "a.sgy", "b.bvx", "--memory", "17592186044417"}, "not 17592186044417"},
        {{"slice", "x.bvx", "-o", "x.png"}, "--inline"},
        {{"slice", "x.bvx", "--inline", "1", "--time", "4", "-o", "x.png"}, "2 were given"},
        {{"slice", "x.bvx", "--inline", "1", "-o", "x.jpg"}, "must end in .png or .raw"},
        {{"slice", "x.bvx", "--inline", "1", "-o", "x.png", "--clip", "20"},
         "--clip: must lie between 50 and 100, not 20"},
#if OIVVN_BVX_RENDER
        {{"render", "x.bvx", "-o", "x.png", "--size", "64,48"}, "WIDTHxHEIGHT"},
        {{"render", "x.bvx", "-o", "x.png", "--slice", "diagonal:3"}, "--slice"},
        {{"render", "x.bvx", "-o", "x.jpg"}, "must end in .png"},
        {{"render", "x.bvx", "-o", "x.png", "--elevation", "95"},
         "--elevation: must lie between -89 and 89, not 95"},
#else
        {{"render", "x.bvx", "-o", "x.png"}, "unknown subcommand 'render'"},
#endif
        {{"export", "x.bvx", "x.sgy", "--sample-unit", "s"}, "--sample-unit"},
    };
    for (const Refusal& c : cases)
        expectRefusal(c, 2);
}

TEST(CommandLine, RunTimeErrorsExitWithOneAndSayWhy) {
    testsupport::TempDir dir;
    // Two files that exist but do not hold what their names say. The 5000 bytes exceed the 3600 of
    // a SEG-Y file's two leading headers, so the second is not simply too short to hold them.
    testsupport::writeAll(dir.file("junk.bvx"), std::vector<std::uint8_t>(64, 7));
    testsupport::writeAll(dir.file("junk.sgy"), std::vector<std::uint8_t>(5000, 0x40));
    const std::string absent = dir.file("absent.bvx");
    const std::string noSuchFile = "cannot open " + absent + ": No such file or directory";
    const std::vector<Refusal> cases = {
        {{"info", absent}, noSuchFile},
        {{"check", absent}, noSuchFile},
        {{"info", dir.path()}, "Is a directory"},
        {{"info", dir.file("junk.bvx")}, "bvx check"},
        {{"slice", dir.file("junk.bvx"), "--inline", "1", "-o", dir.file("x.png")}, "bvx check"},
        {{"export", absent, dir.file("x.sgy")}, noSuchFile},
        {{"import", dir.file("absent.sgy"), dir.file("x.bvx")}, "No such file or directory"},
        {{"import", dir.file("junk.sgy"), dir.file("x.bvx")}, "junk.sgy"},
        {{"synth", dir.file("no/such/dir/x.bvx"), "--size", "8,8,8"}, "cannot"},
    };
    for (const Refusal& c : cases)
        expectRefusal(c, 1);
    // Nothing half-made is left under any name.
    std::vector<std::string> left;
    // The failed import, slice and export commands were given outputs in this directory, so a
    // leftover, a temporary one included, would show here. The order of a directory listing is
    // unspecified, hence the sort before comparing.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"junk.bvx", "junk.sgy"}));
}

// An output that names an input, in any spelling, is refused before any work and the
// input stays as it was.
TEST(CommandLine, AnOutputThatIsTheInputIsRefused) {
    testsupport::TempDir dir;
    const std::string bvxFile = dir.file("a.bvx");
    bvxtest::writeSynth(bvxFile, SAMPLE_INT8, 20, 20, 20);
    const std::string segyFile = dir.file("a.sgy");
    bvxtest::writeSegy(segyFile, bvxtest::SegyRecipe());
    // A hard link is a second name for the same file, which no tidying of the path can reveal. The
    // endings suit the subcommands that get them below, so the refusal is not about the ending.
    for (const char* leaf : {"linked.sgy", "linked.png", "linked.raw"})
        std::filesystem::create_hard_link(bvxFile, dir.file(leaf));
    std::filesystem::create_hard_link(segyFile, dir.file("linked.bvx"));
    // The directory's own name, used below to reach the input by going up and back down again.
    const std::string leaf = std::filesystem::path(dir.path()).filename().string();
    const std::string says = "is the input file";
    const std::vector<Refusal> cases = {
        {{"export", bvxFile, bvxFile}, says},
        {{"export", bvxFile, dir.file("./a.bvx")}, says},
        {{"export", bvxFile, dir.file("../" + leaf + "/a.bvx")}, says},
        {{"export", bvxFile, dir.file("linked.sgy")}, says},
        {{"import", segyFile, segyFile}, says},
        {{"import", segyFile, dir.file("linked.bvx")}, says},
        {{"slice", bvxFile, "--inline", "1200", "-o", dir.file("linked.raw")}, says},
#if OIVVN_BVX_RENDER
        {{"render", bvxFile, "-o", dir.file("linked.png"), "--size", "8x8"}, says},
#endif
    };
    const std::vector<std::uint8_t> bvxBytes = testsupport::readAll(bvxFile);
    const std::vector<std::uint8_t> segyBytes = testsupport::readAll(segyFile);
    // The inputs are compared after each command, not once at the end, so a failure shows up next
    // to the command that did the damage.
    for (const Refusal& c : cases) {
        expectRefusal(c, 1);
        EXPECT_EQ(testsupport::readAll(bvxFile), bvxBytes);
        EXPECT_EQ(testsupport::readAll(segyFile), segyBytes);
    }
    // Two inputs and four links; a seventh entry would be a leftover.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              6);
}

TEST(CommandLine, OptionsGoInAnyPosition) {
    testsupport::TempDir dir;
    const std::string file = dir.file("s.bvx");
    const std::vector<std::vector<std::string>> orders = {
        {"synth", file, "--size", "16,20,24", "--format", "int8", "-q"},
        {"synth", "--size", "16,20,24", "-q", file, "--format", "int8"},
        {"-q", "synth", "--format", "int8", "--size", "16,20,24", file},
        {"synth", "--quiet", "--format=int8", "--size=16,20,24", file},
    };
    for (const auto& args : orders) {
        // Without the removal, info could read the file of the previous round, and a synth that
        // wrote nothing would still pass the size and format checks.
        std::filesystem::remove(file);
        const Outcome r = bvx(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "") << "quiet";
        const Outcome info = bvx({"info", file});
        EXPECT_NE(info.out.find("16 inlines x 20 crosslines x 24 samples"), std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("format       int8"), std::string::npos) << info.out;
    }
    // The first list is spelled out as a vector because the loop deduces its element type from it;
    // bare braces give nothing to deduce from.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"slice", file, "--inline", "1201", "-o", dir.file("a.raw")},
          {"slice", "-o", dir.file("a.raw"), "--inline", "1201", file},
          {"slice", "--inline=1201", file, "--output", dir.file("a.raw"), "-q"}}) {
        std::filesystem::remove(dir.file("a.raw"));
        const Outcome r = bvx(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // An inline slice is 20 crosslines by 24 samples at 4 bytes a value, 1920 bytes in all,
        // although the volume stores int8.
        EXPECT_EQ(testsupport::readAll(dir.file("a.raw")).size(), 20u * 24 * 4);
    }
}

// Peak resident set of this process so far, in bytes.
std::uint64_t peakResident() {
    // Linux counts ru_maxrss in units of 1024 bytes. The peak never falls, so the difference
    // between two calls is its growth and cannot be negative.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

TEST(CommandLine, AFileTheStoreRefusesIsRefusedByEverySubcommand) {
    testsupport::TempDir dir;
    const std::string file = dir.file("s.bvx");
    bvxtest::writeSynth(file, 2, 8, 8, 8);
    // Twelve bytes: sizes 1280000 x 1280000 x 0 (the info header starts at 40). No brick,
    // but 4 GB of mask directory that a tiny file cannot back.
    std::vector<std::uint8_t> bytes = testsupport::readAll(file);
    const std::uint32_t sizes[3] = {1280000, 1280000, 0};
    // The sizes go in low byte first: 1280000 is 0x138800, so bytes 40 to 43 become 00 88 13 00.
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 4; ++k)
            bytes[40 + 4 * a + k] = static_cast<std::uint8_t>(sizes[a] >> (8 * k));
    testsupport::writeAll(file, bytes);

    // Taken once the file is made and patched, so that work is not charged to the subcommands.
    const std::uint64_t before = peakResident();
    std::vector<std::vector<std::string>> commands = {
        {"info", file},
        {"check", file},
        {"slice", file, "--inline", "1200", "-o", dir.file("x.png")},
        {"export", file, dir.file("x.sgy")},
    };
#if OIVVN_BVX_RENDER
    commands.push_back({"render", file, "-o", dir.file("x.png"), "--size", "32x32"});
#endif
    for (const auto& args : commands) {
        const Outcome r = bvx(args);
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
        EXPECT_EQ(lines(r.err), 1) << args[0] << ": " << r.err;
        // Both streams are searched because check lists its findings on standard output and keeps
        // standard error to one line.
        EXPECT_NE((r.out + r.err).find("volume larger than the file can hold"), std::string::npos)
            << args[0] << ": " << r.out << r.err;
    }
    // Nothing was sized by the sizes: far below the directory's 4 GB.
    EXPECT_LT(peakResident() - before, std::uint64_t{256} << 20);
}

// One volume goes the whole round: made, described, checked, sliced, exported to SEG-Y, imported
// again and checked once more. The status of synth is asserted, not just expected, because the
// later steps have nothing to read without its file.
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
    // The 70 inlines are numbered from 1200, so the last is 1200 + 70 - 1 = 1269.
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
    // Level 1 halves the axes, so 90 crosslines by 100 samples become 45 by 50, and at 4 bytes a
    // value the file has 9000 bytes.
    EXPECT_EQ(testsupport::readAll(dir.file("s.raw")).size(), 45u * 50 * 4);

    r = bvx({"export", bvxFile, dir.file("s.sgy")});
    EXPECT_EQ(r.status, 0) << r.err;
    // No --format is given, so the int8 expected below has to come from the exported file itself.
    r = bvx({"import", dir.file("s.sgy"), dir.file("t.bvx")});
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
    // Cutting 5000 bytes off the end leaves the start of the file as it was, so the damage lies in
    // what the file should still hold further on.
    bytes.resize(bytes.size() - 5000);
    testsupport::writeAll(file, bytes);
    const Outcome r = bvx({"check", file});
    // The findings go to standard output, while standard error gets a single line as with other
    // failures.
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
