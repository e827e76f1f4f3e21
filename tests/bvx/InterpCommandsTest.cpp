// bvx section and bvx horizon: raw outputs are the library's answers laid out as the other
// slices, pictures are drawn, and bad options (exit 2) or bad picks (exit 1) write nothing.

#include "BvxTestSupport.h"
#include "TestSupport.h"

#include "OivVolumeNodes/interp/vvHorizonReader.h"
#include "OivVolumeNodes/interp/vvSectionReader.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvByteOrder.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using bvxtest::bvx;

namespace {

// synth's numbering: inlines 1200.. step 1, crosslines 3400.. step 2, samples 0.. step 4.
class InterpCommandsTest : public ::testing::Test {
protected:
    // Every test gets its own directory and file. If the reader cannot open the file, the fatal
    // failure keeps the test body from running.
    void SetUp() override {
        file = dir.file("s.bvx");
        bvxtest::writeSynth(file, SAMPLE_INT16, 70, 80, 90);
        ASSERT_TRUE(reader.open(file.c_str(), &info, true));
    }
    // Bytes beyond a multiple of four are dropped by the division, so callers compare the element
    // count with what they expect as well as the values.
    std::vector<float> raw(const std::string& path) {
        const std::vector<std::uint8_t> bytes = testsupport::readAll(path);
        std::vector<float> v(bytes.size() / 4);
        for (std::size_t k = 0; k < v.size(); ++k)
            v[k] = vvByteOrder::getF32(&bytes[k * 4]);
        return v;
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a command reads it.
    void writeText(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
    }
    // Declared first and so destroyed last: the reader on the file goes away before the directory
    // does.
    testsupport::TempDir dir;
    std::string file;
    vvBrickedSeismicReader reader;
    vvBrickedSeismicInfo info;
};

// NaN compares unequal to itself, so a plain == would reject samples without a value even where
// both sides agree.
bool sameFloats(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// The same request is made twice, by command line and directly to the library, so path, spacing
// and interpolation must be kept equal in both places.
TEST_F(InterpCommandsTest, SectionRawIsTheLibrarysSectionRowByRow) {
    const std::string out = dir.file("s.raw");
    const auto r = bvx({"section", file, "--path", "1201.5,3402:1260,3550.5:1230,3410", "--nearest",
                        "--spacing", "2", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    vvSectionReader::Request q;
    // Vertices are a flat list of inline, crossline pairs: six numbers for three vertices.
    q.vertices = {1201.5, 3402, 1260, 3550.5, 1230, 3410};
    q.spacing = 2;
    q.interpolation = vvSectionReader::Interpolation::Nearest;
    vvSectionReader::Section s;
    ASSERT_EQ(vvSectionReader(reader).read(q, &s), vvInterpStatus::OK);
    const std::vector<float> got = raw(out);
    ASSERT_EQ(got.size(), s.traces * s.samples);
    // The two layouts are transposed: the raw file has one row per sample with the traces side by
    // side, the library stores trace after trace. Sample 1 of trace 2 is at traces + 2 in the file
    // and at 2 * samples + 1 in the library's data.
    for (std::size_t k = 0; k < s.samples; ++k)
        for (std::size_t t = 0; t < s.traces; ++t)
            ASSERT_TRUE(sameFloats(got[k * s.traces + t], s.data[t * s.samples + k]));

    const std::string png = dir.file("s.png");
    ASSERT_EQ(bvx({"section", file, "--path", "1201.5,3402:1260,3550.5", "-o", png}).status, 0);
    const std::vector<std::uint8_t> bytes = testsupport::readAll(png);
    ASSERT_GT(bytes.size(), 8u);
    // Compares the first four bytes of the PNG signature; the picture's content is not examined.
    EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG", 4), 0);
}

TEST_F(InterpCommandsTest, HorizonRawIsTheLibrarysMap) {
    const std::string picks = dir.file("picks.txt"), out = dir.file("m.raw");
    // A header, commas and blanks, a pick off the samples.
    writeText(picks,
              "Inline Crossline Time\n1200,3400,100\n1201 3402   101.5\n\n1269\t3558\t300\n");
    // The window of -8 to 12 around each pick corresponds to above and below in the library
    // request further down.
    const auto r = bvx({"horizon", file, "--surface", picks, "--window", "-8,12", "--attribute",
                        "maxabs", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // One cell per trace, a row per inline and a column per crossline. NaN marks the traces
    // without a pick.
    std::vector<float> top(70 * 80, std::nanf(""));
    top[0] = 100;
    // Inline 1201 is row 1, and crossline 3402 is column (3402 - 3400) / 2 = 1, so the pick
    // belongs in cell 81. Its time of 101.5 falls between the samples at 100 and 104.
    top[1 * 80 + 1] = 101.5f;
    // Inline 1269 and crossline 3558 give row 69 and column 79, the last cell of the map.
    top[69 * 80 + 79] = 300;
    vvHorizonReader::Request q;
    q.top = top.data();
    q.rows = 70;
    q.columns = 80;
    q.above = -8;
    q.below = 12;
    q.attributes = {vvHorizonReader::MAXABS};
    std::vector<std::vector<float>> maps;
    ASSERT_EQ(vvHorizonReader(reader).read(q, &maps), vvInterpStatus::OK);
    const std::vector<float> got = raw(out);
    ASSERT_EQ(got.size(), maps[0].size());
    // Two maps of nothing but NaN would agree cell by cell, so the cells with a value are counted
    // too.
    int valued = 0;
    for (std::size_t c = 0; c < got.size(); ++c) {
        ASSERT_TRUE(sameFloats(got[c], maps[0][c])) << c;
        valued += !std::isnan(got[c]);
    }
    EXPECT_GE(valued, 2); // synth may leave the far corner dead
}

// A byte-order mark before the first pick (spreadsheet exports) keeps that pick.
TEST_F(InterpCommandsTest, AByteOrderMarkKeepsTheFirstPick) {
    const std::string plain = dir.file("plain.txt"), marked = dir.file("marked.txt");
    writeText(plain, "1200,3400,100\n1201,3402,104\n");
    // The literal is split because a hex escape takes in all hex digits that follow; unsplit, the
    // 1200 would become part of the last escape.
    writeText(marked, "\xEF\xBB\xBF"
                      "1200,3400,100\n1201,3402,104\n");
    const auto a = bvx(
        {"horizon", file, "--surface", plain, "--attribute", "value", "-o", dir.file("plain.raw")});
    const auto b = bvx({"horizon", file, "--surface", marked, "--attribute", "value", "-o",
                        dir.file("marked.raw")});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const std::vector<float> want = raw(dir.file("plain.raw"));
    // Without this, two outputs that both lost the first pick would still be equal and the test
    // would prove nothing.
    ASSERT_FALSE(std::isnan(want[0])); // the first pick has a value to lose
    EXPECT_EQ(testsupport::readAll(dir.file("marked.raw")),
              testsupport::readAll(dir.file("plain.raw")));
}

TEST_F(InterpCommandsTest, BadOptionsAndBadPicksWriteNothing) {
    const std::string picks = dir.file("picks.txt"), offGrid = dir.file("off.txt"),
                      garbled = dir.file("garbled.txt"), out = dir.file("o.png");
    writeText(picks, "1200 3400 100\n");
    // Crosslines are even numbers from 3400 in steps of 2, so 3401 falls between two of them.
    writeText(offGrid, "1200 3401 100\n");
    // The first line is a legitimate header and the second a good pick; the fault is the third
    // line, which lacks its time.
    writeText(garbled, "il xl t\n1200 3400 100\n1201 3402\n");
    // Numbers in the wrong count on the first line are a bad pick, not a header.
    const std::string shortFirst = dir.file("short.txt"), longFirst = dir.file("long.txt");
    writeText(shortFirst, "1200 3400\n1201 3402 104\n");
    writeText(longFirst, "1200 3400 100 7\n1201 3402 104\n");
    // Status 2 is expected where the options themselves are wrong, and 1 where the options are
    // well formed but a picks file is missing or bad.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"one vertex", {"section", file, "--path", "1200,3400", "-o", out}, 2},
        {"non-finite vertex", {"section", file, "--path", "1200,3400:inf,3410", "-o", out}, 2},
        {"not a vertex", {"section", file, "--path", "1200,3400:1210", "-o", out}, 2},
        {"zero spacing",
         {"section", file, "--path", "1200,3400:1210,3420", "--spacing", "0", "-o", out},
         2},
        {"missing level",
         {"section", file, "--path", "1200,3400:1210,3420", "--level", "7", "-o", out},
         2},
        {"other extension",
         {"section", file, "--path", "1200,3400:1210,3420", "-o", dir.file("o.jpg")},
         2},
        {"unknown attribute",
         {"horizon", file, "--surface", picks, "--attribute", "peak", "-o", out},
         2},
        {"window upside down",
         {"horizon", file, "--surface", picks, "--window", "4,-4", "--attribute", "rms", "-o", out},
         2},
        {"pick off the grid",
         {"horizon", file, "--surface", offGrid, "--attribute", "rms", "-o", out},
         1},
        {"garbled picks",
         {"horizon", file, "--surface", garbled, "--attribute", "rms", "-o", out},
         1},
        {"first line short",
         {"horizon", file, "--surface", shortFirst, "--attribute", "rms", "-o", out},
         1},
        {"first line long",
         {"horizon", file, "--surface", longFirst, "--attribute", "rms", "-o", out},
         1},
        {"missing picks",
         {"horizon", file, "--surface", dir.file("none.txt"), "--attribute", "rms", "-o", out},
         1},
        {"bottom off the grid",
         {"horizon", file, "--surface", picks, "--bottom", offGrid, "--attribute", "mean", "-o",
          out},
         1},
    };
    for (const Case& c : cases) {
        const auto r = bvx(c.args);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("bvx: "), std::string::npos) << c.what;
        // The first newline must also be the last character. With empty text both sides would
        // equal npos and pass, which is why the check for "bvx: " before it matters.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ": one line, not " << r.err;
        // Apart from the .jpg case, all cases share this output name and nothing deletes it in
        // between, so a file written by one case makes the later ones fail as well; look at the
        // first failure.
        EXPECT_FALSE(std::ifstream(out).good()) << c.what;
    }
    // The case with the other extension has its own output name, which the check in the loop does
    // not cover.
    EXPECT_FALSE(std::ifstream(dir.file("o.jpg")).good());
}

} // namespace
