// The tool's volume reads the file it opened: its record check and its reads both.
#include "BvxTestSupport.h"
#include "TestSupport.h"

#include "format/BvxVolume.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(BvxVolume, ReadsTheFileItOpenedWhateverBecomesOfItsName) {
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replaced" : "deleted");
        testsupport::TempDir dir;
        const std::string name = dir.file("T.bvx"), copy = dir.file("copy.bvx"),
                          other = dir.file("new.bvx");
        // Only the seeds differ: the copy shares the seed of the file under test, and so supplies
        // the expected samples once that file's name is gone or taken over.
        bvxtest::writeSynth(name, SAMPLE_INT16, 130, 100, 120, 1);
        bvxtest::writeSynth(copy, SAMPLE_INT16, 130, 100, 120, 1);
        bvxtest::writeSynth(other, SAMPLE_INT16, 130, 100, 120, 2);
        int dims[3];
        const std::vector<std::int16_t> want = bvxtest::readLevel<std::int16_t>(copy, 0, dims);
        // If the two surveys were equal, reading the replacement by mistake would go unnoticed.
        // This call also refills dims, with the same size as before.
        ASSERT_NE(bvxtest::readLevel<std::int16_t>(other, 0, dims), want);
        const std::vector<std::uint8_t> wantMask = bvxtest::readMask(copy, 0);

        BvxVolume volume(name);
        EXPECT_FALSE(volume.records().problems().hasErrors());
        std::error_code ec;
        // The error_code overloads report a failure without throwing. Windows may refuse to
        // replace or delete an open file; the name then still leads to the old contents, and the
        // comparisons below apply all the same.
        if (replace)
            fs::rename(other, name, ec);
        else
            fs::remove(name, ec);
#if !defined(_WIN32)
        ASSERT_FALSE(ec) << ec.message();
#endif
        std::vector<std::int16_t> got(want.size());
        const int origin[3] = {0, 0, 0};
        EXPECT_TRUE(volume.readNative(0, origin, dims, got.data()));
        EXPECT_EQ(got, want);
        std::vector<std::uint8_t> mask(wantMask.size());
        EXPECT_TRUE(volume.readMask(0, origin, dims, mask.data()));
        EXPECT_EQ(mask, wantMask);
    }
}

} // namespace
