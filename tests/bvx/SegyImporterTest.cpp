/*
 * Writes small synthetic SEG-Y surveys, imports them with SegyImporter and checks both the summary
 * it returns and level 0 of the .bvx it wrote. The successful cases go through importOf, which
 * turns a SegyRecipe into a file in a temporary directory, imports it and reads samples and mask
 * back into memory. Unless a test changes it, the recipe is a 6 by 5 grid of 20 samples, and the
 * expected sizes and indices follow from that. The failing inputs form a table of BrokenCase
 * entries run by one parameterised test, which matches part of the error message and checks that
 * no output file remains.
 */
#include "BvxTestSupport.h"

#include "segy/SegyImporter.h"
#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bvxtest::SegyRecipe;

// An import's summary with level 0 of the file it wrote, read back through the library.
struct Imported : SegyImporter::Result {
    int dims[3] = {0, 0, 0};
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;

    // The mask holds one byte per trace, crossline running fastest. There is no bounds check, so i
    // and j must lie inside dims.
    bool isLive(int i, int j) const { return mask[static_cast<std::size_t>(i) * dims[1] + j]; }
    // Samples run fastest, then crosslines, then inlines: in a 6 by 5 by 20 grid, at(5, 4, 19) is
    // element (5 * 5 + 4) * 20 + 19 = 599, the last one.
    float at(int i, int j, int k) const {
        return samples[(static_cast<std::size_t>(i) * dims[1] + j) * dims[2] + k];
    }
};

// Samples and mask are in memory before the temporary directory goes out of scope, so the result
// needs no file. A BvxError from the import passes straight through to the caller, which the
// fractional interval test relies on.
Imported importOf(const SegyRecipe& recipe, const SegyImporter::Options& options = {}) {
    testsupport::TempDir dir;
    const std::string path = dir.file("in.sgy");
    bvxtest::writeSegy(path, recipe);
    Imported r;
    // Assigns only the base part of r. The dims stay zero until readLevel fills them, and at() and
    // isLive() need them.
    static_cast<SegyImporter::Result&>(r) =
        SegyImporter(options, bvxtest::silentProgress()).import(path, dir.file("out.bvx"));
    r.samples = bvxtest::readLevel<float>(dir.file("out.bvx"), 0, r.dims);
    r.mask = bvxtest::readMask(dir.file("out.bvx"), 0);
    return r;
}

TEST(SegyImporter, LaysOutTheGridFromTheTraceHeaders) {
    SegyRecipe recipe;
    recipe.delayMs = 100;
    const Imported r = importOf(recipe);
    const vvSurveyGeometry& g = r.geometry;
    EXPECT_EQ(g.size[0], 6);
    EXPECT_EQ(g.size[1], 5);
    EXPECT_EQ(g.size[2], 20);
    EXPECT_EQ(g.firstInline, 100);
    EXPECT_EQ(g.inlineStep, 1);
    EXPECT_EQ(g.firstCrossline, 300);
    EXPECT_EQ(g.crosslineStep, 2);
    EXPECT_EQ(g.sampleInterval, 4);
    EXPECT_EQ(g.firstSample, 100);
    EXPECT_EQ(g.coordinateUnit, 1);
    // Corners from the scaled CDP coordinates (centimetres in the file).
    EXPECT_NEAR(g.cornerX[0], recipe.x0, 1e-6);
    // Corner 1 is the last inline at the first crossline, corner 2 the reverse, and corner 3 the
    // last of both. The factors 5 and 4 are the grid sizes 6 and 5 less one.
    EXPECT_NEAR(g.cornerY[1], recipe.y0 + 5 * recipe.dyi, 1e-6);
    EXPECT_NEAR(g.cornerX[2], recipe.x0 + 4 * recipe.dxj, 1e-6);
    EXPECT_NEAR(g.cornerY[3], recipe.y0 + 5 * recipe.dyi + 4 * recipe.dyj, 1e-6);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j) {
            ASSERT_TRUE(r.isLive(i, j));
            for (int k = 0; k < 20; ++k)
                ASSERT_EQ(r.at(i, j, k), recipe.value(i, j, k));
        }
    EXPECT_EQ(r.traces, 30u);
    EXPECT_EQ(r.sampleFormat, SAMPLE_FLOAT32);
}

TEST(SegyImporter, MissingAndAllZeroTracesAreDead) {
    SegyRecipe recipe;
    recipe.present = [](int i, int j) { return !(i == 2 && j == 3); };
    // Copied before recipe.value is replaced. A lambda that called recipe.value itself would end
    // up calling itself without end.
    const auto base = recipe.value;
    recipe.value = [base](int i, int j, int k) { return i == 4 && j == 0 ? 0.0f : base(i, j, k); };
    const Imported r = importOf(recipe);
    EXPECT_FALSE(r.isLive(2, 3));
    EXPECT_FALSE(r.isLive(4, 0));
    EXPECT_TRUE(r.isLive(4, 1));
    // The two kinds are counted apart: (2, 3) has no trace in the file, while (4, 0) has one whose
    // samples are all zero.
    EXPECT_EQ(r.missingTraces, 1u);
    EXPECT_EQ(r.deadTraces, 1u);
    EXPECT_EQ(r.at(2, 3, 0), 0.0f);
}

TEST(SegyImporter, FlaggedTracesAreDeadAndOnlyLiveTracesMakeTheRange) {
    SegyRecipe recipe;
    recipe.value = [](int i, int j, int k) {
        return i == 1 && j == 1 ? -50.0f : i == 0 && j == 0 ? 0.0f : 2.0f + i + 0.125f * k;
    };
    recipe.flaggedDead = [](int i, int j) { return i == 1 && j == 1; };
    const Imported r = importOf(recipe);
    EXPECT_FALSE(r.isLive(1, 1));
    EXPECT_FALSE(r.isLive(0, 0));
    EXPECT_EQ(r.at(1, 1, 0), 0.0f);
    // The lowest live sample is 2 + 0 + 0, at inline 0 and k = 0, on the crosslines after the zero
    // trace.
    EXPECT_EQ(r.lo, 2.0f); // neither the flagged trace's -50 nor the zero trace
    // Inline 5 at k = 19 gives 2 + 5 + 2.375 = 9.375. Steps of 0.125 are exact in binary, so plain
    // equality is enough.
    EXPECT_EQ(r.hi, 2.0f + 5 + 0.125f * 19);
}

TEST(SegyImporter, ReadsIntegerSamplesAndOtherHeaderBytes) {
    SegyRecipe recipe;
    recipe.format = 3; // two-byte integers
    recipe.value = [](int i, int j, int k) { return static_cast<float>(i * 100 - j * 10 + k); };
    // The writer puts the line numbers at these bytes, and the options below must name the same
    // ones for the grid to be found.
    recipe.inlineByte = 9;     // field record number
    recipe.crosslineByte = 21; // ensemble number
    SegyImporter::Options options;
    options.inlineByte = 9;
    options.crosslineByte = 21;
    const Imported r = importOf(recipe, options);
    EXPECT_EQ(r.geometry.size[0], 6);
    EXPECT_EQ(r.at(5, 4, 19), 500.0f - 40.0f + 19.0f);
}

TEST(SegyImporter, FeetAreKeptOrConverted) {
    SegyRecipe recipe;
    recipe.measurementSystem = 2;
    recipe.scalar = 10; // coordinates stored in tens of feet
    const Imported kept = importOf(recipe);
    EXPECT_EQ(kept.geometry.coordinateUnit, 2);
    // Coordinates are stored in whole tens, so the corner may be off by the rounding; hence the
    // wide tolerance.
    EXPECT_NEAR(kept.geometry.cornerX[0], recipe.x0, 10.0);
    SegyImporter::Options convert;
    convert.convertFeet = true;
    const Imported converted = importOf(recipe, convert);
    EXPECT_EQ(converted.geometry.coordinateUnit, 1);
    // Compared with the kept corner rather than recipe.x0, so the rounding to tens is in both
    // sides and the tight tolerance holds.
    EXPECT_NEAR(converted.geometry.cornerX[0], kept.geometry.cornerX[0] * 0.3048, 1e-6);
}

TEST(SegyImporter, FractionalMillisecondsNeedMicroseconds) {
    SegyRecipe recipe;
    recipe.intervalUs = 2500;
    recipe.delayMs = 20;
    // 2500 microseconds are 2.5 ms, which the default whole-millisecond steps cannot express, so
    // the import refuses instead of rounding.
    EXPECT_THROW(importOf(recipe), BvxError);
    SegyImporter::Options us;
    us.microsecondsPerStep = 1;
    const Imported r = importOf(recipe, us);
    EXPECT_EQ(r.geometry.sampleInterval, 2500);
    // The 20 ms delay is counted in the same step as the interval: 20 * 1000 microseconds.
    EXPECT_EQ(r.geometry.firstSample, 20000);
}

// Every broken input is one clear failure, whatever is wrong with it.
struct BrokenCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    const char* message; // part of the expected message
    // Puts the broken input at path, or leaves the path empty when the missing file is itself the
    // case.
    std::function<void(const std::string& path)> make;
};

class SegyImporterRefuses : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(SegyImporterRefuses, WithAOneLineReason) {
    testsupport::TempDir dir;
    const std::string path = dir.file("in.sgy");
    GetParam().make(path);
    try {
        SegyImporter({}, bvxtest::silentProgress()).import(path, dir.file("out.bvx"));
        // FAIL returns from the test at once, so an import that wrongly succeeds is reported here
        // and not by the check on the output file.
        FAIL() << "no error";
    } catch (const BvxError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bvx")));
}

void writeWith(const std::string& path, const std::function<void(SegyRecipe&)>& change) {
    SegyRecipe recipe;
    change(recipe);
    bvxtest::writeSegy(path, recipe);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SegyImporterRefuses,
    ::testing::Values(BrokenCase{"Missing", "cannot open", [](const std::string&) {}},
                      BrokenCase{"TooShort", "not a SEG-Y file",
                                 [](const std::string& p) {
                                     // 100 bytes end well inside the 3600 bytes of textual and
                                     // binary header that a SEG-Y file starts with.
                                     testsupport::writeAll(p, std::vector<std::uint8_t>(100, 0x40));
                                 }},
                      BrokenCase{"Truncated", "truncated",
                                 [](const std::string& p) {
                                     writeWith(p, [](SegyRecipe&) {});
                                     auto bytes = testsupport::readAll(p);
                                     bytes.resize(bytes.size() - 10);
                                     testsupport::writeAll(p, bytes);
                                 }},
                      BrokenCase{"UnknownFormat", "sample format code 7",
                                 [](const std::string& p) {
                                     writeWith(p, [](SegyRecipe&) {});
                                     auto bytes = testsupport::readAll(p);
                                     bytes[3224] = 0; // binary header bytes 3225-3226, big-endian
                                     bytes[3225] = 7;
                                     testsupport::writeAll(p, bytes);
                                 }},
                      BrokenCase{"IrregularNumbering", "irregular inline numbering",
                                 [](const std::string& p) {
                                     writeWith(p, [](SegyRecipe& s) {
                                         s.inlines = 3;
                                         s.numbering = [](int i, int j) {
                                             // The gaps are 2 and 3, so no step taken from
                                             // neighbouring lines reaches all three numbers.
                                             const int il[3] = {100, 102, 105};
                                             return std::make_pair(il[i], 300 + j);
                                         };
                                     });
                                 }},
                      BrokenCase{"DuplicateTraces", "traces 1 and 2 are both at inline",
                                 [](const std::string& p) {
                                     writeWith(p, [](SegyRecipe& s) {
                                         s.numbering = [](int i, int j) {
                                             // Crosslines 0 and 1 both become 300, so the first
                                             // two traces collide; the message counts traces from
                                             // 1.
                                             return std::make_pair(100 + i, 300 + (j / 2));
                                         };
                                     });
                                 }},
                      BrokenCase{"SparseNumbering", "check the header byte positions",
                                 [](const std::string& p) {
                                     writeWith(p, [](SegyRecipe& s) {
                                         s.inlines = 3;
                                         s.crosslines = 3;
                                         s.numbering = [](int i, int j) {
                                             // The gaps 1 and 999998 do fit a step of 1, unlike
                                             // the irregular case, but the grid would have 1000000
                                             // by 1000000 positions for nine traces.
                                             const int lines[3] = {1, 2, 1000000};
                                             return std::make_pair(lines[i], lines[j]);
                                         };
                                     });
                                 }}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

} // namespace
