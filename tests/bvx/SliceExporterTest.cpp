/*
 * Checks slice extraction, raw and PNG output and the colour scale against a small synthetic
 * survey. Before each fixture test a 70 x 90 x 100 float file is written and read back whole, so
 * the expected samples come from the very file the exporter opens. Requests name a slice by
 * inline, crossline or time, while the expectations use grid indices: inlines start at 1200 in
 * steps of 1, crosslines at 3400 in steps of 2, and samples lie 4 apart.
 */
#include "BvxTestSupport.h"

#include "commands/SliceExporter.h"
#include "format/DenseVolume.h"
#include "util/BvxError.h"
#include "util/ColorMap.h"

#include "OivVolumeNodes/vv/vvByteOrder.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

namespace {

using Axis = SliceExporter::Axis;

class SliceFile : public ::testing::Test {
public:
    float at(int x, int y, int z) const { return whole[DenseVolume::index(dims, x, y, z)]; }

protected:
    // The file has to exist before the two reads, and at() depends on dims, which readLevel fills
    // in. Tests construct their exporter in the body because path is only set here.
    void SetUp() override {
        path = dir.file("s.bvx");
        bvxtest::writeSynth(path, SAMPLE_FLOAT32, 70, 90, 100);
        whole = bvxtest::readLevel<float>(path, 0, dims);
        mask = bvxtest::readMask(path, 0);
    }
    testsupport::TempDir dir;
    std::string path;
    int dims[3];
    std::vector<float> whole;
    std::vector<std::uint8_t> mask;
};

TEST_F(SliceFile, SectionsAreLaidOutAcrossAndDown) {
    SliceExporter exporter(path);
    struct Case {
        Axis axis;
        int value;
        int width, height;
        std::function<float(const SliceFile&, int row, int col)> expected;
    };
    // Vertical sections run time down the rows; a time slice runs inlines down and crosslines
    // across. The requests resolve to inline index 5 (1205 - 1200), crossline index 7 (14 / 2) and
    // sample 60 (240 / 4).
    const Case cases[] = {
        {Axis::Inline, 1205, 90, 100,
         [](const SliceFile& f, int r, int c) { return f.at(5, c, r); }},
        {Axis::Crossline, 3400 + 2 * 7, 70, 100,
         [](const SliceFile& f, int r, int c) { return f.at(c, 7, r); }},
        {Axis::Time, 4 * 60, 90, 70,
         [](const SliceFile& f, int r, int c) { return f.at(r, c, 60); }},
    };
    for (const Case& c : cases) {
        SliceExporter::Request request;
        request.axis = c.axis;
        request.value = c.value;
        const SliceExporter::Slice s = exporter.extract(request);
        // The sizes are asserted before the loops because the loops index values with them.
        ASSERT_EQ(s.width, c.width);
        ASSERT_EQ(s.height, c.height);
        for (int row = 0; row < s.height; ++row)
            for (int col = 0; col < s.width; ++col)
                ASSERT_EQ(s.values[static_cast<std::size_t>(row) * s.width + col],
                          c.expected(*this, row, col))
                    << row << ", " << col;
    }
}

TEST_F(SliceFile, DeadTracesAreMarkedAndCoarseLevelsAreHalved) {
    SliceExporter exporter(path);
    SliceExporter::Request request;
    request.axis = Axis::Time;
    request.value = 200;
    const SliceExporter::Slice fine = exporter.extract(request);
    EXPECT_EQ(fine.live[static_cast<std::size_t>(69) * 90 + 89], 0); // the dead corner
    EXPECT_EQ(fine.live[0], 1);
    // The time stays in survey units whatever the level: 200 is sample 50 on level 0 and sample 25
    // on level 1, where 90 x 70 traces shrink to 45 x 35.
    request.level = 1;
    const SliceExporter::Slice coarse = exporter.extract(request);
    EXPECT_EQ(coarse.width, 45);
    EXPECT_EQ(coarse.height, 35);
    EXPECT_EQ(coarse.index, 25);
}

TEST_F(SliceFile, RawOutputIsLittleEndianFloatsRowByRow) {
    SliceExporter exporter(path);
    SliceExporter::Request request;
    request.axis = Axis::Inline;
    request.value = 1210;
    const SliceExporter::Slice s = exporter.extract(request);
    const std::string raw = dir.file("s.raw");
    SliceExporter::writeRaw(s, raw);
    const std::vector<std::uint8_t> bytes = testsupport::readAll(raw);
    ASSERT_EQ(bytes.size(), s.values.size() * 4);
    // Row 3, column 7 of a section 90 wide is value 277, which starts at byte 1108. Inline 1210 is
    // index 10, hence at(10, 7, 3).
    EXPECT_EQ(vvByteOrder::getF32(&bytes[4 * (3 * 90 + 7)]), at(10, 7, 3));
}

TEST_F(SliceFile, PicturesArePngsOfTheSliceSize) {
    SliceExporter exporter(path);
    SliceExporter::Request request;
    request.axis = Axis::Crossline;
    request.value = 3450;
    const SliceExporter::Slice s = exporter.extract(request);
    const double clip = exporter.clipValue(s, 99.0);
    EXPECT_GT(clip, 0.0);
    const std::string png = dir.file("s.png");
    exporter.writePng(s, clip, png);

    png_image image{};
    // libpng's simplified API wants a zeroed structure with the version set before reading begins.
    // Beginning the read is enough to learn the size; as no pixels are read, the image has to be
    // freed explicitly.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str()));
    EXPECT_EQ(image.width, 70u);
    EXPECT_EQ(image.height, 100u);
    png_image_free(&image);
}

TEST_F(SliceFile, RequestsOffTheSurveyAreRefused) {
    SliceExporter exporter(path);
    struct Case {
        Axis axis;
        int value;
        int level;
    };
    // Inlines end at 1269 and times at 396, so 1199, 1270, 400 and -4 each miss by one step.
    // Crossline 3401 falls between two lines of step 2. The last case has a valid inline but asks
    // for a level the file lacks.
    const Case cases[] = {{Axis::Inline, 1199, 0},    {Axis::Inline, 1270, 0},
                          {Axis::Crossline, 3401, 0}, {Axis::Time, 400, 0},
                          {Axis::Time, -4, 0},        {Axis::Inline, 1200, 2}};
    for (const Case& c : cases) {
        SliceExporter::Request request;
        request.axis = c.axis;
        request.value = c.value;
        request.level = c.level;
        EXPECT_THROW(exporter.extract(request), BvxError) << c.value;
    }
}

TEST(ColorMap, BlueWhiteRed) {
    const ColorMap map(2.0);
    std::uint8_t rgb[3];
    map.colour(0.0f, rgb);
    // The sum reaches 765 only when all three channels are 255, which is white.
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3 * 255);
    map.colour(-2.0f, rgb);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[2], 255);
    map.colour(5.0f, rgb); // clipped
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
    map.colour(1.0f, rgb);
    EXPECT_EQ(rgb[0], 255);
    // Halfway to the limit of 2.0 the green channel has faded by half: 127.5, rounded to 128.
    EXPECT_EQ(rgb[1], 128);
}

} // namespace
