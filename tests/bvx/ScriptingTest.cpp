// The command line as scripts use it: JSON reports, "-" as standard output, quiet runs,
// and slices resampled to a size.
#include "BvxTestSupport.h"

#include "commands/BvxCommandLine.h"
#include "commands/SliceExporter.h"

#include "TestSupport.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using bvxtest::bvx;
using bvxtest::Outcome;
using json = nlohmann::ordered_json; // keeps the order written

// An ordered_json iterates in the order the members stood in the text, so comparing this vector
// catches a moved key as well as a renamed one. The default json type would hand the keys back
// sorted, and the order would go untested.
std::vector<std::string> keysOf(const json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Built from the iterator range, not from a C string, so zero bytes in a picture or a SEG-Y file
// stay in and the result can be compared with captured output.
std::string bytesOf(const std::string& path) {
    const std::vector<std::uint8_t> b = testsupport::readAll(path);
    return std::string(b.begin(), b.end());
}

// Width and height from a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& png) {
    // Reads four bytes, most significant first: 00 00 00 B4 gives 180. Each char goes through
    // unsigned char because a plain char from 0x80 up may be negative and would fill the upper
    // bits with ones. at() throws on a string that is too short, so a cut-off picture fails the
    // test and is not read past its end.
    auto be = [&png](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(png.at(at))) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png.at(at + 1))) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png.at(at + 2))) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png.at(at + 3)));
    };
    // Byte 0 of the signature is 0x89, so the letters start at 1. After the 8 signature bytes come
    // the first chunk's length and type, 4 bytes each, which puts the width at 16 and the height
    // at 20.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    return {be(16), be(20)};
}

// GoogleTest builds a new fixture for each test, so each one gets its own folder and its own int8
// cube of 70 inlines, 90 crosslines and 100 samples. That lets some tests cut the file short
// without touching the others. The expected numbers further down derive from these three sizes.
class Survey : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.file("s.bvx");
        bvxtest::writeSynth(file, SAMPLE_INT8, 70, 90, 100, 3);
    }
    testsupport::TempDir dir;
    std::string file;
};

// Checks the JSON report in three ways: against the cube the fixture wrote, against itself
// (histogram and masks must agree), and against the text report of the same file.
TEST_F(Survey, InfoJsonHoldsTheReportsFacts) {
    const Outcome r = bvx({"info", "--json", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json doc = json::parse(r.out);
    // The documented keys, in their order: a rename breaks scripts.
    EXPECT_EQ(keysOf(doc),
              (std::vector<std::string>{"file", "bytes", "written_by_bvx", "version", "records",
                                        "format", "survey", "value_range", "levels", "histogram",
                                        "masks", "problems", "omitted"}));
    EXPECT_EQ(doc["file"], file);
    EXPECT_EQ(doc["bytes"], std::filesystem::file_size(file));
    EXPECT_EQ(doc["written_by_bvx"], true);
    EXPECT_EQ(doc["format"]["name"], "int8");
    EXPECT_EQ(doc["format"]["bytes_per_sample"], 1);
    const json& survey = doc["survey"];
    EXPECT_EQ(survey["size"], json({70, 90, 100}));
    // 1200 to 1269 in steps of 1 makes 70 lines, the first number of the size; 1269 therefore
    // returns as the inline of the last corner.
    EXPECT_EQ(survey["inlines"], json({{"first", 1200}, {"last", 1269}, {"step", 1}}));
    EXPECT_EQ(survey["samples"]["unit"], "ms");
    ASSERT_EQ(survey["corners"].size(), 4u);
    EXPECT_EQ(survey["corners"][3]["inline"], 1269);

    ASSERT_EQ(doc["levels"].size(), 2u);
    // Each axis is halved from level 0: 70, 90, 100 become 35, 45, 50.
    EXPECT_EQ(doc["levels"][1]["grid"], json({35, 45, 50}));
    // Two bricks along each axis make 8 at level 0. Mask tiles cover only the two trace axes,
    // hence 2 x 2 = 4.
    EXPECT_EQ(doc["levels"][0]["bricks"], json({2, 2, 2}));
    EXPECT_EQ(doc["levels"][0]["mask_tiles"], 4);

    // The histogram counts the live samples of level 0 that the masks say there are.
    const json& h = doc["histogram"];
    ASSERT_EQ(h["bins"].size(), 256u);
    std::uint64_t sum = 0;
    for (const json& b : h["bins"])
        sum += b.get<std::uint64_t>();
    // The same total is reached by two routes: adding up the bins, and, below, multiplying the
    // live traces by their 100 samples each. A histogram that counted dead traces, or skipped
    // samples of live ones, would break one of the equalities.
    EXPECT_EQ(h["samples"], sum);
    EXPECT_EQ(doc["masks"]["traces"], 70 * 90);
    EXPECT_GT(doc["masks"]["live"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(sum, doc["masks"]["live"].get<std::uint64_t>() * 100);
    EXPECT_LT(doc["value_range"]["min"], doc["value_range"]["max"]);
    EXPECT_TRUE(doc["problems"].empty());

    // The text report tells the same range.
    const Outcome text = bvx({"info", file});
    // The expected line is built with nine significant digits, enough to tell any two floats
    // apart, so a text report that rounded more coarsely than the JSON would not match.
    char range[100];
    std::snprintf(range, sizeof range, "value range  %.9g to %.9g",
                  doc["value_range"]["min"].get<double>(), doc["value_range"]["max"].get<double>());
    EXPECT_NE(text.out.find(range), std::string::npos) << range << "\n" << text.out;
}

TEST_F(Survey, CheckJsonGivesEveryProblemAndTheVerdict) {
    Outcome r = bvx({"check", file, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = json::parse(r.out);
    EXPECT_EQ(keysOf(doc),
              (std::vector<std::string>{"file", "written_by_bvx", "bricks_read", "mask_tiles_read",
                                        "histogram_recounted", "coarser_bricks_recomputed",
                                        "errors", "notes", "problems", "omitted", "verdict"}));
    EXPECT_EQ(doc["verdict"], "sound");
    // Level 0 has 2 x 2 x 2 = 8 bricks and level 1 fits in one. Only that one is derived from a
    // finer level, so one brick is recomputed.
    EXPECT_EQ(doc["bricks_read"], 9); // 8 + 1 at level 1
    EXPECT_EQ(doc["coarser_bricks_recomputed"], 1);

    // The last bricks cut off: the payloads past the end are errors, in the document and in
    // the exit status, with one line on the error stream.
    std::vector<std::uint8_t> bytes = testsupport::readAll(file);
    // Shortens the file on disk while everything before the cut stays as written, so the damage is
    // missing payload and not a broken header.
    bytes.resize(bytes.size() - 5000);
    testsupport::writeAll(file, bytes);
    r = bvx({"check", file, "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Even a failed check must leave a complete document on standard output: parse throws on text
    // that breaks off, or on an error line mixed into it.
    doc = json::parse(r.out);
    EXPECT_EQ(doc["verdict"], "failed");
    EXPECT_GT(doc["errors"].get<int>(), 0);
    ASSERT_FALSE(doc["problems"].empty());
    for (const json& p : doc["problems"]) {
        EXPECT_EQ(keysOf(p), (std::vector<std::string>{"severity", "kind", "place", "message"}));
        // The message is the kind and the place joined by a colon, so a script can use the two
        // parts without splitting the sentence.
        EXPECT_EQ(p["message"],
                  p["kind"].get<std::string>() + ": " + p["place"].get<std::string>());
    }
    EXPECT_EQ(doc["problems"][0]["severity"], "error");
    // The text report has the same problems, line for line.
    const Outcome text = bvx({"check", file});
    // The text report puts the severity in front of the same message, which makes "severity:
    // message" the string to look for.
    for (const json& p : doc["problems"])
        EXPECT_NE(text.out.find(p["severity"].get<std::string>() + ": " +
                                p["message"].get<std::string>()),
                  std::string::npos)
            << p;
}

// Runs in the test's directory so that a file named "-" would show up there.
TEST_F(Survey, DashIsStandardOutputAndNeverAFile) {
    // The relative names in the cases, such as e.sgy, resolve against the working directory, so
    // they land in the test's folder too. The directory belongs to the whole process and is put
    // back at the end for the tests that follow.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    struct Case {
        std::vector<std::string> toFile;
        std::vector<std::string> toStdout;
        std::string output;
    };
    // Each case holds the same command twice, once with a file name and once with "-". A name's
    // extension tells slice which format to write; "-" has none, so the slice commands add
    // --format.
    const std::vector<Case> cases = {
        {{"export", file, "e.sgy"}, {"export", file, "-"}, "e.sgy"},
        {{"slice", file, "--inline", "1210", "-o", "s.png"},
         {"slice", file, "--inline", "1210", "-o", "-", "--format", "png"},
         "s.png"},
        {{"slice", file, "--time", "40", "-o", "s.raw", "--width", "30"},
         {"slice", file, "--time", "40", "-o", "-", "--format", "raw", "--width", "30"},
         "s.raw"},
#if OIVVN_BVX_RENDER
        {{"render", file, "-o", "r.png", "--size", "40x30"},
         {"render", file, "-o", "-", "--size", "40x30"},
         "r.png"},
#endif
    };
    for (const Case& c : cases) {
        const Outcome named = bvx(c.toFile);
        ASSERT_EQ(named.status, 0) << named.err;
        const Outcome streamed = bvx(c.toStdout);
        ASSERT_EQ(streamed.status, 0) << streamed.err;
        // Byte for byte equality also proves that no summary or progress text got in among the
        // data.
        EXPECT_EQ(streamed.out, bytesOf(c.output)) << c.output;
        // The summary moves to the error stream, out of the data's way.
        EXPECT_EQ(streamed.err.rfind("wrote standard output: ", 0), 0u) << streamed.err;
        EXPECT_FALSE(std::filesystem::exists("-"));
    }
    std::filesystem::current_path(before);
}

// Uses no fixture and creates none of the files it names, so the refusals have to come from the
// arguments themselves. Status 2 marks a command that was asked for wrongly, as opposed to 1 for a
// run that failed.
TEST(Scripting, DashIsRefusedWhereTheFileMustBeSeekable) {
    const std::string in = "standard input (-) cannot be read: the input must be a seekable file";
    const std::string out = "a bricked file cannot go to standard output (-)";
    // Each pair is a command line and a part of the single error line it must give. The last two
    // cover the format: "-" without --format, and a --format that contradicts the file's
    // extension.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"info", "-"}, in},
        {{"check", "-", "--json"}, in},
        {{"slice", "-", "--inline", "1", "-o", "x.png"}, in},
        {{"export", "-", "x.sgy"}, in},
        {{"import", "-", "x.bvx"}, in},
        {{"section", "-", "--path", "1,2:3,4", "-o", "x.png"}, in},
        {{"horizon", "-", "--surface", "p.txt", "-o", "x.png"}, in},
        {{"import", "x.sgy", "-"}, out},
        {{"synth", "-"}, out},
        {{"slice", "x.bvx", "--inline", "1", "-o", "-"}, "standard output (-) needs --format"},
        {{"slice", "x.bvx", "--inline", "1", "-o", "x.png", "--format", "raw"}, "named .png"},
    };
    for (const auto& [args, says] : cases) {
        const Outcome r = bvx(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        // Nothing may reach standard output on a refusal, or the next program in a pipe would take
        // it for data.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Survey, QuietPrintsNothingOnSuccess) {
    bvxtest::writeSegy(dir.file("a.sgy"), bvxtest::SegyRecipe());
    std::vector<std::vector<std::string>> commands = {
        {"synth", dir.file("t.bvx"), "--size", "8,8,8"},
        {"import", dir.file("a.sgy"), dir.file("a.bvx")},
        {"info", file},
        {"info", file, "--json"},
        {"check", file},
        {"check", file, "--json"},
        {"slice", file, "--inline", "1210", "-o", dir.file("s.png")},
        {"export", file, dir.file("e.sgy")},
#if OIVVN_BVX_RENDER
        {"render", file, "-o", dir.file("r.png"), "--size", "16x16"},
#endif
    };
    // Each command runs twice, with -q before the command's name and with --quiet after its last
    // argument, so both spellings and both places are covered. The second run writes to the same
    // names as the first, so an output that already exists must be accepted silently.
    for (std::vector<std::string> args : commands) {
        for (const char* where : {"front", "back"}) {
            std::vector<std::string> quiet = args;
            if (where[0] == 'f')
                quiet.insert(quiet.begin(), "-q");
            else
                quiet.push_back("--quiet");
            const Outcome r = bvx(quiet);
            EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
            EXPECT_EQ(r.out, "") << args[0];
            EXPECT_EQ(r.err, "") << args[0];
        }
    }
    // A failed check still says what is wrong.
    std::vector<std::uint8_t> bytes = testsupport::readAll(file);
    bytes.resize(bytes.size() - 5000);
    testsupport::writeAll(file, bytes);
    // Quiet drops reports of success only: the problems still go to standard output and the
    // closing reason to the error stream.
    const Outcome r = bvx({"check", "-q", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("error: "), std::string::npos);
    EXPECT_NE(r.err.find("failed the check"), std::string::npos);
}

// Standard output that takes no bytes, as on a full disk: the report is lost.
class RefusingBuffer : public std::streambuf {
protected:
    // The class sets up no put area, so every character written ends up here, and returning eof
    // makes the stream set its bad state.
    int overflow(int) override { return traits_type::eof(); }
};

TEST_F(Survey, AReportStandardOutputRefusesIsAFailedRun) {
    const std::vector<std::vector<std::string>> commands = {
        {"info", file},
        {"info", file, "--json"},
        {"check", file},
        {"check", file, "--json"},
        {"slice", file, "--inline", "1210", "-o", "-", "--format", "raw"},
        {"export", file, "-"},
    };
    // Taken by value because the program name is put in front. It must go in before the pointers
    // are collected: argv points into these strings, and a later insert could move them.
    for (std::vector<std::string> args : commands) {
        args.insert(args.begin(), "bvx");
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        RefusingBuffer refusing;
        std::ostream out(&refusing);
        std::ostringstream err;
        // Calls the command line directly, since the stream has to be this one and not one whose
        // text is collected for an Outcome.
        const int status = BvxCommandLine(out, err).run(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(status, 1) << args[1] << " " << args.back();
        EXPECT_NE(err.str().find("cannot write to standard output"), std::string::npos)
            << err.str();
    }
}

// Standard output that, at its first byte, notes whether the temporary folder still holds
// anything: a reader that closes the pipe ends the run by SIGPIPE during the copy, and then no
// destructor runs.
class FolderWatchingBuffer : public std::streambuf {
public:
    explicit FolderWatchingBuffer(std::string folder) : m_folder(std::move(folder)) {}
    // Set once, at the first byte, and then kept. Without it a run that wrote nothing could not be
    // told from one that found the folder in use.
    bool sawFirstByte = false;
    bool folderEmptyAtFirstByte = false;

protected:
    // Without a put area this is called for each character, but only the first call looks at the
    // folder. not_eof returns a value that cannot be mistaken for failure, so the stream goes on
    // writing.
    int overflow(int c) override {
        if (!sawFirstByte) {
            sawFirstByte = true;
            folderEmptyAtFirstByte = std::filesystem::is_empty(m_folder);
        }
        return traits_type::not_eof(c);
    }

private:
    std::string m_folder;
};

TEST_F(Survey, StandardOutputsSpoolIsGoneBeforeTheCopyStarts) {
    // A folder apart from the fixture's, which holds the survey file and would never be empty.
    testsupport::TempDir tmp;
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer getenv gave. From then on the pointer
    // only tells whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    const char* argv[] = {"bvx", "export", file.c_str(), "-"};
    FolderWatchingBuffer watching(tmp.path());
    std::ostream out(&watching);
    std::ostringstream err;
    const int status = BvxCommandLine(out, err).run(4, argv);
    // Restored before the assertions, since a failed ASSERT leaves the test at once and later
    // tests would inherit the temporary folder. A variable that was unset is removed again, not
    // set to an empty string.
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_EQ(status, 0) << err.str();
    ASSERT_TRUE(watching.sawFirstByte);
    EXPECT_TRUE(watching.folderEmptyAtFirstByte);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Builds a slice from values given row by row, width values to a row. Without a live list every
// sample counts as live.
SliceExporter::Slice slice(int width, int height, std::vector<float> values,
                           std::vector<std::uint8_t> live = {}) {
    SliceExporter::Slice s;
    s.width = width;
    s.height = height;
    s.values = std::move(values);
    s.live = live.empty() ? std::vector<std::uint8_t>(s.values.size(), 1) : std::move(live);
    return s;
}

TEST(Resample, NearestUpBoxDown) {
    struct Case {
        const char* what;
        SliceExporter::Slice in;
        int width, height;
        std::vector<float> values;
        std::vector<std::uint8_t> live;
    };
    // The samples under the centres for 3 to 5: (x + 0.5) * 3 / 5 gives 0.3, 0.9, 1.5, 2.1, 2.7,
    // so samples 0, 0, 1, 2, 2. In the halved case the second box holds 3, 4, 7 and a dead 100,
    // and its mean is 14 / 3. Each axis is treated on its own: 2 x 2 to 4 x 1 averages down the
    // columns (1 and 3 to 2, 2 and 5 to 3.5), then repeats each result across.
    const std::vector<Case> cases = {
        {"doubled: every sample twice each way",
         slice(2, 2, {1, 2, 3, 4}),
         4,
         4,
         {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4},
         std::vector<std::uint8_t>(16, 1)},
        {"3 to 5: the sample under each pixel's centre",
         slice(3, 1, {10, 20, 30}),
         5,
         1,
         {10, 10, 20, 30, 30},
         std::vector<std::uint8_t>(5, 1)},
        {"halved: the mean of each 2 x 2 box, dead samples left out",
         slice(4, 2, {1, 2, 3, 4, 5, 6, 7, 100}, {1, 1, 1, 1, 1, 1, 1, 0}),
         2,
         1,
         {3.5f, 14.0f / 3.0f},
         {1, 1}},
        {"a box of dead samples is dead",
         slice(4, 1, {1, 2, 3, 4}, {0, 0, 1, 1}),
         2,
         1,
         {0, 3.5f},
         {0, 1}},
        {"5 to 2: boxes of 2 and 3, every sample in one",
         slice(5, 1, {1, 2, 3, 4, 5}),
         2,
         1,
         {1.5f, 4},
         {1, 1}},
        {"wider and shorter at once",
         slice(2, 2, {1, 2, 3, 5}),
         4,
         1,
         {2, 2, 3.5f, 3.5f},
         std::vector<std::uint8_t>(4, 1)},
    };
    for (const Case& c : cases) {
        const SliceExporter::Slice out = SliceExporter::resample(c.in, c.width, c.height);
        EXPECT_EQ(out.width, c.width) << c.what;
        EXPECT_EQ(out.height, c.height) << c.what;
        ASSERT_EQ(out.values.size(), c.values.size()) << c.what;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_FLOAT_EQ(out.values[i], c.values[i]) << c.what << " at " << i;
        // A dead pixel is expected to hold 0 as well as a cleared live flag, so the values above
        // are compared for dead pixels too.
        EXPECT_EQ(out.live, c.live) << c.what;
    }
}

TEST_F(Survey, SliceWidthAndHeightSetThePictureSize) {
    // An inline section: 90 crosslines across, 100 samples down.
    struct Case {
        std::vector<std::string> size;
        std::uint32_t width, height;
    };
    // With one side given, the other keeps the proportions: 180 is twice 90, so 100 becomes 200.
    // With both given each is taken as it stands, and with neither a sample is a pixel.
    const std::vector<Case> cases = {
        {{}, 90, 100},
        {{"--width", "180"}, 180, 200},
        {{"--height", "25"}, 23, 25}, // 22.5 rounded
        {{"--width", "9", "--height", "400"}, 9, 400},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"slice", file, "--inline", "1210",
                                         "-o",    "-",  "--format", "png"};
        args.insert(args.end(), c.size.begin(), c.size.end());
        const Outcome r = bvx(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(pngSize(r.out), std::make_pair(c.width, c.height));
    }
    // The width sits exactly on the limit and the height one past it, so the message must name
    // --height alone.
    const Outcome r = bvx({"slice", file, "--inline", "1210", "-o", dir.file("x.raw"), "--width",
                           "8192", "--height", "8193"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--height: must lie between 1 and 8192"), std::string::npos) << r.err;
}

} // namespace
