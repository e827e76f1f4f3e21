// A read of the file that fails or comes up short, at any point of a section or a horizon,
// fails that read with READ_FAILED and a reason; it never answers OK.

#include "FaultFile.h"
#include "InterpTestVolume.h"

#include "OivVolumeNodes/interp/vvHorizonReader.h"
#include "OivVolumeNodes/interp/vvSectionReader.h"

#include <gtest/gtest.h>

#include <functional>

using namespace interptest;

namespace {

// Each case first runs with no fault to learn how many transfers it makes, then once per transfer
// and failure mode with that transfer spoiled.
TEST(InterpReadFailureTest, EveryFailedTransferFailsTheRead) {
    testsupport::TempDir dir;
    const std::string name = dir.file("dead.bvx");
    ASSERT_TRUE(writeSurvey(name, SAMPLE_INT16, true));
    testsupport::FaultFile file;
    vvBrickedSeismicReader reader(&file);
    vvBrickedSeismicInfo info;
    ASSERT_TRUE(reader.open(name.c_str(), &info, true));

    vvSectionReader::Request path;
    // These are line numbers, not indices: 1000 + 2 * 3.5 is inline index 3.5, and the path ends
    // at index (140, 4).
    path.vertices = {FIRST_INLINE + 2 * 3.5, FIRST_CROSSLINE + 100.0, FIRST_INLINE + 2 * 140.0,
                     FIRST_CROSSLINE + 4.0};
    // Flat on sample 60, at 100 + 60 * 4 = 340. The window of -8..8 then covers 332..348, samples
    // 58 to 62. The request keeps a pointer to this vector, so it must outlive the runs.
    std::vector<float> top(std::size_t(N0) * N1, float(FIRST_SAMPLE + 60 * SAMPLE_INTERVAL));
    vvHorizonReader::Request horizon;
    horizon.top = top.data();
    horizon.rows = N0;
    horizon.columns = N1;
    horizon.above = -8;
    horizon.below = 8;
    horizon.attributes = {vvHorizonReader::RMS, vvHorizonReader::VALUE};

    struct Case {
        const char* what;
        std::function<vvInterpStatus(std::string*)> run;
    };
    const Case cases[] = {
        {"linear section",
         [&](std::string* why) {
             vvSectionReader r(reader);
             vvSectionReader::Section s;
             const vvInterpStatus status = r.read(path, &s);
             *why = r.error();
             return status;
         }},
        {"horizon",
         [&](std::string* why) {
             vvHorizonReader r(reader);
             std::vector<std::vector<float>> maps;
             const vvInterpStatus status = r.read(horizon, &maps);
             *why = r.error();
             return status;
         }},
    };
    for (const Case& c : cases) {
        std::string why;
        // Position 0 lets every transfer through, which is why the faults below count from 1.
        file.arm(0, testsupport::FaultFile::Mode::Fail);
        ASSERT_EQ(c.run(&why), vvInterpStatus::OK) << c.what << ": " << why;
        // Taken before the next arm, so that the loop's bound stays that of the undisturbed run.
        const long transfers = file.operations();
        ASSERT_GT(transfers, 0) << c.what;
        for (auto mode :
             {testsupport::FaultFile::Mode::Fail, testsupport::FaultFile::Mode::Short}) {
            for (long k = 1; k <= transfers; ++k) {
                file.arm(k, mode);
                why.clear();
                EXPECT_EQ(c.run(&why), vvInterpStatus::READ_FAILED) << c.what << " at " << k;
                // Shows that the run got as far as transfer k, so the failure comes from the armed
                // fault and not from something earlier.
                EXPECT_TRUE(file.fired()) << c.what << " at " << k;
                EXPECT_NE(why.find("could not be read"), std::string::npos) << why;
            }
        }
    }
}

} // namespace
