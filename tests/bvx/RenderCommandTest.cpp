/*
 * Renders a small volume whose amplitudes depend on position, then judges the pictures by counting
 * and sampling coloured pixels instead of comparing them with stored images. The fixture writes
 * that volume once for its whole suite, and its tests draw it either directly through
 * SceneRenderer or through the render command. A census reduces a picture to counts, a mean
 * brightness and a bounding box, which are compared between two views or with a fraction of the
 * picture's area. The parsing of slices and sizes is tested apart, without drawing.
 */
#include "BvxTestSupport.h"

#include "OivVolumeNodes/vv/vvSurveyGeometry.h"
#include "commands/SceneRenderer.h"
#include "format/DenseVolume.h"
#include "format/VolumeWriter.h"

#include "TestSupport.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Pictures of 96 by 72 have 6912 pixels, so the thresholds W * H / 10, / 20 and / 40 used below
// stand for 691, 345 and 172 pixels.
constexpr int W = 96;
constexpr int H = 72;

// 12 inlines (100 to 111), 10 crosslines (300 to 318 step 2), 16 samples every 4 ms.
// Amplitudes tell the quarters apart: positive at early times (0 to 28 ms), negative
// later; full strength on the first five crosslines, half strength on the others.
void writeQuarters(const std::string& path) {
    vvSurveyGeometry g;
    g.size[0] = 12;
    g.size[1] = 10;
    g.size[2] = 16;
    g.firstInline = 100;
    g.firstCrossline = 300;
    g.crosslineStep = 2;
    g.sampleInterval = 4;
    // Twelve inlines span 11 steps and ten crosslines 9, so 275 and 225 put neighbouring traces 25
    // apart in both directions.
    g.cornerX[1] = 275.0;
    g.cornerY[2] = 225.0;
    g.cornerX[3] = 275.0;
    g.cornerY[3] = 225.0;
    DenseVolume volume(g.size[0], g.size[1], g.size[2]);
    for (int i = 0; i < g.size[0]; ++i) {
        for (int j = 0; j < g.size[1]; ++j) {
            volume.setLive(i, j, true);
            float* trace = volume.trace(i, j);
            // Sample 7, at 7 * 4 = 28 ms, is the last positive one and sample 8, at 32 ms, the
            // first negative one. The tests that use times 8, 28 and 60 rely on this boundary.
            for (int k = 0; k < g.size[2]; ++k)
                trace[k] = (k < 8 ? 1.0f : -1.0f) * (j < 5 ? 1.0f : 0.5f);
        }
    }
    VolumeWriter::Options w;
    // Floats hold 1.0 and 0.5 exactly, so the colours expected later do not depend on the rounding
    // of an integer format.
    w.sampleFormat = SAMPLE_FLOAT32;
    VolumeWriter(bvxtest::silentProgress()).write(path, g, volume, w);
}

struct Pixel {
    int r, g, b;
};

// Rows follow each other from y = 0 with three bytes per pixel: at width 96, pixel (2, 1) starts
// at (96 + 2) * 3 = 294. The caller keeps x and y inside the picture, as nothing is checked here.
Pixel at(const SceneRenderer::Picture& p, int x, int y) {
    const std::size_t k = (static_cast<std::size_t>(y) * p.width + x) * 3;
    return Pixel{p.rgb[k], p.rgb[k + 1], p.rgb[k + 2]};
}

// An exact match on all three channels, so a face pixel that came out in the very background
// colour would not count as drawn.
bool isBackground(const Pixel& c) {
    return c.r == SceneRenderer::BACKGROUND[0] && c.g == SceneRenderer::BACKGROUND[1] &&
           c.b == SceneRenderer::BACKGROUND[2];
}

struct Census {
    int drawn = 0;                                  // pixels that are not background
    int reddish = 0;                                // positive amplitudes
    int bluish = 0;                                 // negative amplitudes
    double brightness = 0;                          // mean of r + g + b over drawn pixels
    // The box starts inside out, so the first drawn pixel sets all four sides. If nothing is drawn
    // it stays that way, so check drawn before using it. Starting from W and H suits pictures no
    // larger than that.
    int left = W, right = -1, top = H, bottom = -1; // box of the drawn pixels
};

Census census(const SceneRenderer::Picture& p) {
    Census c;
    double sum = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const Pixel px = at(p, x, y);
            if (isBackground(px))
                continue;
            ++c.drawn;
            sum += px.r + px.g + px.b;
            // The margin of 40 leaves greys and pale tints out of both counts. Half strength red
            // (255, 128, 128) is 127 apart and counts; (200, 180, 170) is only 30 apart and does
            // not.
            if (px.r > px.b + 40)
                ++c.reddish;
            if (px.b > px.r + 40)
                ++c.bluish;
            c.left = std::min(c.left, x);
            c.right = std::max(c.right, x);
            c.top = std::min(c.top, y);
            c.bottom = std::max(c.bottom, y);
        }
    }
    // An empty picture gets brightness 0 instead of a division by zero.
    c.brightness = c.drawn ? sum / c.drawn : 0.0;
    return c;
}

// The common starting point of the rendering tests, which change only the fields they are about.
// With clipPercent at 100, amplitude 1 is expected to reach the full colour and 0.5 to lie halfway
// to white.
SceneRenderer::Request small() {
    SceneRenderer::Request r;
    r.width = W;
    r.height = H;
    r.clipPercent = 100.0;
    return r;
}

// The directory is static because gtest makes a new fixture object for each test but sets up the
// suite once. The tests share the volume file, so they must only read it; those that write use a
// directory of their own.
class RenderCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir;
        writeQuarters(s_dir->file("quarters.bvx"));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string file() { return s_dir->file("quarters.bvx"); }
    // A new renderer for each call, so no view can depend on what an earlier one left in the
    // renderer.
    static SceneRenderer::Picture render(const SceneRenderer::Request& r) {
        SceneRenderer renderer(file());
        return renderer.render(r);
    }

    static testsupport::TempDir* s_dir;
};

testsupport::TempDir* RenderCommand::s_dir = nullptr;

TEST_F(RenderCommand, TheProbeShowsThreeFacesFromOutsideAndTheOtherThreeInside) {
    SceneRenderer::Request r = small();
    r.elevation = 70.0; // high enough for the top or bottom face to fill most of the view
    const SceneRenderer::Picture outside = render(r);
    // Only this flag changes between the two pictures, so the differences measured below come from
    // the choice of faces and not from the camera.
    r.inside = true;
    const SceneRenderer::Picture inside = render(r);
    ASSERT_EQ(outside.rgb.size(), static_cast<std::size_t>(W) * H * 3);
    EXPECT_EQ(outside.slicesDrawn, 3);
    EXPECT_EQ(inside.slicesDrawn, 3);

    const Census out = census(outside);
    const Census in = census(inside);
    EXPECT_GT(out.drawn, W * H / 10);
    EXPECT_GT(in.drawn, W * H / 10);
    // From above, outside shows mostly the top (early, positive) face; inside mostly the
    // bottom (late, negative) one.
    EXPECT_GT(out.reddish, in.reddish + W * H / 20) << out.reddish << " " << in.reddish;
    EXPECT_GT(in.bluish, out.bluish + W * H / 20) << in.bluish << " " << out.bluish;
    // Counts differing bytes, not pixels: one changed pixel can add up to three.
    int differing = 0;
    for (std::size_t k = 0; k < outside.rgb.size(); ++k)
        differing += outside.rgb[k] != inside.rgb[k];
    EXPECT_GT(differing, W * H / 10);
}

TEST_F(RenderCommand, TimeRunsDownTheScreen) {
    // Seen squarely from before the first inline (azimuth 0) or beyond the last one (180),
    // the face shows the four quarters of an inline section: early times on top, the first
    // crosslines on the right from before, on the left from beyond.
    const Pixel plus1{255, 0, 0}, plusHalf{255, 128, 128}, minus1{0, 0, 255},
        minusHalf{128, 128, 255};
    for (double azimuth : {0.0, 180.0}) {
        SceneRenderer::Request r = small();
        r.azimuth = azimuth;
        // Level with the volume and square to it, the camera faces a single side of the probe,
        // hence one slice drawn. Shading is off so that the pixels can be compared with the
        // unshaded colours above.
        r.elevation = 0.0;
        r.shading = false;
        const SceneRenderer::Picture p = render(r);
        EXPECT_EQ(p.slicesDrawn, 1) << azimuth;
        const Census c = census(p);
        ASSERT_GT(c.drawn, 100) << azimuth;
        // A quarter of the box in from its edges is about the centre of each quadrant, away from
        // the outline and from the changes of amplitude. A box from x = 20 to 60 gives a quarter
        // of 10 and samples at 30 and 50.
        const int quarterW = (c.right - c.left) / 4, quarterH = (c.bottom - c.top) / 4;
        const int leftX = c.left + quarterW, rightX = c.right - quarterW;
        const int firstX = azimuth == 0.0 ? rightX : leftX;
        const int lastX = azimuth == 0.0 ? leftX : rightX;
        const int earlyY = c.top + quarterH, lateY = c.bottom - quarterH;
        const struct {
            int x, y;
            Pixel colour;
            const char* where;
        } cases[] = {
            {firstX, earlyY, plus1, "early, first crosslines: +1"},
            {lastX, earlyY, plusHalf, "early, last crosslines: +0.5"},
            {firstX, lateY, minus1, "late, first crosslines: -1"},
            {lastX, lateY, minusHalf, "late, last crosslines: -0.5"},
        };
        for (const auto& e : cases) {
            const Pixel px = at(p, e.x, e.y);
            // A tolerance of 30 still separates full from half strength, whose two weaker channels
            // are 128 apart.
            EXPECT_NEAR(px.r, e.colour.r, 30) << azimuth << ": " << e.where;
            EXPECT_NEAR(px.g, e.colour.g, 30) << azimuth << ": " << e.where;
            EXPECT_NEAR(px.b, e.colour.b, 30) << azimuth << ": " << e.where;
        }
    }
}

TEST_F(RenderCommand, ViewAngleShadingDarkensFacesSeenObliquely) {
    SceneRenderer::Request r = small();
    const Census shaded = census(render(r));
    r.shading = false;
    const Census plain = census(render(r));
    ASSERT_GT(shaded.drawn, 0);
    EXPECT_EQ(shaded.drawn, plain.drawn); // the same faces, only their light differs
    // The mean is taken over equally many drawn pixels, so a lower one means darker faces and not
    // fewer of them. Shading must cost more than a tenth of the light.
    EXPECT_LT(shaded.brightness, 0.9 * plain.brightness);
}

TEST_F(RenderCommand, TheRegionOfInterestKeepsTheProbeInsideIt) {
    // Only the early, positive half of the traces: no face of the probe, in or out, shows
    // a negative amplitude.
    SceneRenderer::Request r = small();
    r.hasRoi = true;
    // Pairs of first and last inline, crossline and time in ms. The inlines and crosslines cover
    // the whole survey; only the time is cut, at the last positive sample.
    const int roi[6] = {100, 111, 300, 318, 0, 28};
    std::copy(roi, roi + 6, r.roi);
    for (bool inside : {false, true}) {
        r.inside = inside;
        const SceneRenderer::Picture p = render(r);
        const Census c = census(p);
        EXPECT_GT(c.drawn, W * H / 10) << inside;
        EXPECT_EQ(c.bluish, 0) << inside;
        EXPECT_GT(c.reddish, c.drawn / 2) << inside;
        EXPECT_NE(p.description.find("times 0 to 28"), std::string::npos) << p.description;
    }
}

TEST_F(RenderCommand, SingleSlicesInsteadOfTheProbe) {
    struct Case {
        const char* slice;
        bool reddish; // the slice shows positive amplitudes only
        bool bluish;  // negative only
    };
    // Time 8 is sample 2, in the positive half, and time 60 is sample 15, the last one and
    // negative. The other slices cross the boundary between 28 and 32 ms, so neither flag is set
    // for them.
    const Case cases[] = {
        {"inline:105", false, false}, {"crossline:304", false, false}, {"time:8", true, false},
        {"time:60", false, true},     {"oblique:0,1,1", false, false},
    };
    for (const Case& k : cases) {
        SceneRenderer::Request r = small();
        r.slice = SceneRenderer::parseSlice(k.slice);
        const SceneRenderer::Picture p = render(r);
        EXPECT_EQ(p.slicesDrawn, 1) << k.slice;
        const Census c = census(p);
        EXPECT_GT(c.drawn, W * H / 40) << k.slice;
        if (k.reddish) {
            EXPECT_EQ(c.bluish, 0) << k.slice;
        } else if (k.bluish) {
            EXPECT_EQ(c.reddish, 0) << k.slice;
        } else { // cuts across the change of sign
            EXPECT_TRUE(c.reddish > 0 && c.bluish > 0) << k.slice;
        }
    }
}

TEST(RenderParsing, SlicesAndSizes) {
    // The sign is part of the number. Parsing has no volume to compare with, so a line that a
    // survey lacks is refused only when rendering, as inline:99 is further down.
    const SceneRenderer::Slice s = SceneRenderer::parseSlice("crossline:-12");
    EXPECT_EQ(s.kind, SceneRenderer::SliceKind::Crossline);
    EXPECT_EQ(s.value, -12);
    const SceneRenderer::Slice o = SceneRenderer::parseSlice("oblique:3,0,4");
    EXPECT_EQ(o.kind, SceneRenderer::SliceKind::Oblique);
    // The normal is scaled to unit length: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A
    // zero vector has no direction to scale, so it is among the refused texts below.
    EXPECT_FLOAT_EQ(o.normal[0], 0.6f);
    EXPECT_FLOAT_EQ(o.normal[1], 0.0f);
    EXPECT_FLOAT_EQ(o.normal[2], 0.8f);
    int w = 0, h = 0;
    SceneRenderer::parseSize("320x200", &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    for (const char* bad : {"inline", "inline:", "inline:1.5", "time:x", "slab:3", "oblique:1,2",
                            "oblique:0,0,0", "oblique:1,2,3,4", "oblique:1,,2"})
        EXPECT_THROW(SceneRenderer::parseSlice(bad), std::runtime_error) << bad;
    // Besides malformed text, sizes of zero or less are refused, and so is 9000x10, which is well
    // formed but too wide.
    for (const char* bad : {"", "320", "320x", "x200", "0x10", "10x-1", "9000x10", "2x3x4"})
        EXPECT_THROW(SceneRenderer::parseSize(bad, &w, &h), std::runtime_error) << bad;
}

using bvxtest::bvx;
using bvxtest::Outcome;

// PNG stores its numbers with the highest byte first, so 00 00 00 40 reads as 64. Each byte is
// widened to 32 unsigned bits before its shift, because a high byte shifted by 24 as an int could
// run into the sign bit.
std::uint32_t bigEndian(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST_F(RenderCommand, TheCommandWritesAPictureOfTheAskedSize) {
    testsupport::TempDir dir;
    const std::string png = dir.file("probe.png");
    // The value -30 starts with a minus and must still be taken as the elevation, not as another
    // option.
    const Outcome r = bvx({"render", file(), "-o", png, "--size", "64x40", "--inside", "--azimuth",
                           "200", "--elevation", "-30", "--no-shading"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("inside of the probe"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("64 x 40 pixels"), std::string::npos) << r.out;
    const std::vector<std::uint8_t> bytes = testsupport::readAll(png);
    // The signature takes 8 bytes and the length and type of the first chunk 8 more, which puts
    // the width at 16 and the height at 20. The assertion ends the test before those bytes are
    // read from a shorter file.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes[1], 'P');
    EXPECT_EQ(bytes[2], 'N');
    EXPECT_EQ(bytes[3], 'G');
    EXPECT_EQ(bigEndian(bytes, 16), 64u); // IHDR width and height
    EXPECT_EQ(bigEndian(bytes, 20), 40u);
}

TEST_F(RenderCommand, FailuresAreOneLineAndLeaveNoPicture) {
    testsupport::TempDir dir;
    testsupport::writeAll(dir.file("junk.bvx"), std::vector<std::uint8_t>(64, 7));
    const std::string png = dir.file("x.png");
    const std::string f = file();
    // Each command is wrong in one respect. The slice time:60 is valid by itself, as an earlier
    // test shows, and fails here because the region ends at 28 ms; the last command lacks an
    // output.
    const std::vector<std::vector<std::string>> cases = {
        {"render", dir.file("absent.bvx"), "-o", png},
        {"render", dir.file("junk.bvx"), "-o", png},
        {"render", f, "-o", dir.file("x.jpg")},
        {"render", f, "-o", png, "--roi", "100,111,300,318,0,200"}, // time beyond the traces
        {"render", f, "-o", png, "--roi", "90,111,300,318,0,28"},   // inline before the first
        {"render", f, "-o", png, "--roi", "100,111,301,318,0,28"},  // crossline off the grid
        {"render", f, "-o", png, "--roi", "111,100,300,318,0,28"},  // inlines backwards
        {"render", f, "-o", png, "--roi", "100,111,300,318,28,0"},  // times backwards
        {"render", f, "-o", png, "--slice", "inline:99"},
        {"render", f, "-o", png, "--slice", "diagonal:3"},
        {"render", f, "-o", png, "--slice", "oblique:0,0,0"},
        {"render", f, "-o", png, "--slice", "time:60", "--roi", "100,111,300,318,0,28"},
        {"render", f, "-o", png, "--size", "96by72"},
        {"render", f, "-o", png, "--elevation", "90"},
        {"render", f, "-o", png, "--roi", "100,111,300"},
        {"render", f},
    };
    for (const auto& args : cases) {
        const Outcome r = bvx(args);
        std::string cmd;
        for (const std::string& a : args)
            cmd += a + " ";
        EXPECT_NE(r.status, 0) << cmd;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << cmd << r.err;
        // A search that may only match at position 0, so the message must begin with the prefix
        // and not merely contain it.
        EXPECT_EQ(r.err.rfind("bvx: ", 0), 0u) << cmd << r.err;
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.push_back(e.path().filename().string());
    // The junk input is the test's own. Anything else would be a picture or a partial file that a
    // failed command left behind.
    EXPECT_EQ(left, (std::vector<std::string>{"junk.bvx"}));
}

} // namespace
