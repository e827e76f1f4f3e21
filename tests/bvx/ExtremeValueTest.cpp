// Headers whose numbers sit at the integer limits: line numbers and times are worked out in
// 64 bits (no signed overflow, no wrapped numbers), check reports a numbering that does not
// fit 32 bits and a sample step the other subcommands cannot use, and the subcommands that
// need the numbers refuse the file with one line. Run under UBSan, these show any overflow.
#include "BvxTestSupport.h"
#include "TestSupport.h"

#include "OivVolumeNodes/vv/vvFileHeader.h"
#include "OivVolumeNodes/vv/vvInfoHeader.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using bvxtest::bvx;
using bvxtest::Outcome;

// Start values and steps at these limits push the last number of an axis out of 32 bits while each
// stored field stays a valid 32-bit value.
constexpr std::int32_t INT32_HI = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INT32_LO = std::numeric_limits<std::int32_t>::min();

// Rewrites the info header of a bricked file in place.
void patchInfo(const std::string& path, const std::function<void(vvInfoHeader&)>& change) {
    // Works on the whole file in memory: decodes the info header, lets the callback alter it and
    // encodes it over the same bytes, so the other bytes stay as they were. The file must already
    // hold both headers, because decode is given a pointer and no length.
    std::vector<std::uint8_t> bytes = testsupport::readAll(path);
    vvFileHeader header;
    header.decode(bytes.data());
    // The info header's place is read from the file header, so the helper does not depend on a
    // fixed offset.
    const std::size_t at = static_cast<std::size_t>(header.infoHeaderPosition.value());
    vvInfoHeader info;
    info.decode(bytes.data() + at);
    change(info);
    info.encode(bytes.data() + at);
    testsupport::writeAll(path, bytes);
}

// The unnamed namespace keeps this apart from the function of the same name in the command line
// tests.
int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Each case alters one axis of a good 20 x 20 x 20 file and tells how every subcommand must
// respond. info still succeeds and prints the true numbers, check fails and names the problem, and
// the rest refuse as the two flags say.
TEST(ExtremeValues, NumbersAtTheLimitsAreReportedAndRefused) {
    struct Case {
        const char* what;
        std::function<void(vvInfoHeader&)> change;
        const char* info;    // in info's output; its numbers do not wrap
        const char* check;   // in check's output
        bool numbersRefused; // slice, render and export refuse the file
        bool exportRefused;  // export alone refuses it
    };
    // Twenty positions mean 19 steps from first to last. Starting at 2147483647 with step 1 the
    // last is 2147483666; starting at 1200 with step 2147483647 it is 1200 + 19 * 2147483647 =
    // 40802190493.
    const Case cases[] = {
        {"first inline at the top", [](vvInfoHeader& h) { h.cornerAnnotation0[0] = INT32_HI; },
         "inlines      2147483647 to 2147483666", "the last inline would be 2147483666", true,
         true},
        {"crosslines descending from the bottom",
         [](vvInfoHeader& h) {
             // The start alone still fits; the negative step takes the axis below the limit:
             // -2147483648 - 19 * 3 = -2147483705.
             h.cornerAnnotation1[0] = INT32_LO;
             h.increment[1] = -3;
         },
         "crosslines   -2147483648 to -2147483705", "the last crossline would be -2147483705", true,
         true},
        {"times past the top", [](vvInfoHeader& h) { h.start[2] = INT32_HI - 10; },
         "samples      2147483637 to 2147483713", "the last sample time would be 2147483713", true,
         true},
        {"largest step", [](vvInfoHeader& h) { h.increment[0] = INT32_HI; },
         "inlines      1200 to 40802190493 step 2147483647", "the last inline would be", true,
         true},
        {"sample increment 0", [](vvInfoHeader& h) { h.increment[2] = 0; }, "step 0",
         "sample increment not positive", false, true},
        {"negative sample increment", [](vvInfoHeader& h) { h.increment[2] = -4; }, "step -4",
         "sample increment not positive", false, true},
        {"sample increment too large to export", [](vvInfoHeader& h) { h.increment[2] = 70; },
         "step 70", "sample increment too large to export", false, true},
    };
    testsupport::TempDir dir;
    const std::string clean = dir.file("clean.bvx");
    bvxtest::writeSynth(clean, SAMPLE_INT8, 20, 20, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("f.bvx");
        // A fresh copy for each case, so that changes do not add up from one case to the next.
        testsupport::writeAll(path, testsupport::readAll(clean));
        patchInfo(path, c.change);

        const Outcome info = bvx({"info", path});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.info), std::string::npos) << info.out;

        const Outcome check = bvx({"check", path, "-q"});
        // Status 1 is expected in every case, including those where only the sample step is
        // unusable and the line numbers fit.
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.out.find(c.check), std::string::npos) << check.out;
        EXPECT_EQ(check.out.find(": sound"), std::string::npos);

        const std::string out = dir.file("out");
        const std::vector<std::vector<std::string>> numbered = {
            {"slice", path, "--time", "0", "-o", out + ".raw"},
#if OIVVN_BVX_RENDER
            {"render", path, "-o", out + ".png", "--size", "16x12"},
#endif
        };
        for (const auto& args : numbered) {
            const Outcome r = bvx(args);
            // The command has run by now, so an overflow would still show under UBSan. Its status
            // is left open, as these cases make no promise about slice and render.
            if (!c.numbersRefused)
                continue;
            EXPECT_EQ(r.status, 1) << args[0];
            EXPECT_EQ(lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find("does not fit 32 bits"), std::string::npos) << r.err;
            // A refused command must not leave a file under the name it was given.
            EXPECT_FALSE(std::filesystem::exists(args[0] == "slice" ? out + ".raw" : out + ".png"));
        }
        const Outcome e = bvx({"export", path, out + ".sgy", "-q"});
        EXPECT_EQ(e.status, c.exportRefused ? 1 : 0) << e.err;
        if (c.exportRefused) {
            EXPECT_EQ(lines(e.err), 1) << e.err;
            // The text of the reason varies with the case, so only the input's path is required in
            // the line.
            EXPECT_NE(e.err.find(path), std::string::npos) << e.err;
            EXPECT_FALSE(std::filesystem::exists(out + ".sgy"));
        }
        // slice and render may have succeeded in the cases that do not refuse the numbers. Their
        // files must go, or a later check that no output exists could find an old one. Removing a
        // path that is not there is no error.
        std::filesystem::remove(out + ".raw");
        std::filesystem::remove(out + ".png");
        std::filesystem::remove(out + ".sgy");
    }
}

} // namespace
