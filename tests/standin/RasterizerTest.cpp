#include "StandinTestSupport.h"

#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <VolumeViz/nodes/SoObliqueSlice.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>
#include <VolumeViz/nodes/SoROI.h>
#include <VolumeViz/nodes/SoVolumeData.h>
#include <VolumeViz/readers/SoVolumeReader.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using standintest::Toolkit;
using DataType = SoVolumeData::DataType;
using Rgb = std::array<int, 3>;

const Rgb BLUE = {0, 0, 255};
const Rgb RED = {255, 0, 0};
const Rgb WHITE = {255, 255, 255};

// A tiled reader whose samples come from a function of the full-resolution position;
// coarser levels take every 2^L-th sample.
class SampleReader : public SoVolumeReader {
public:
    typedef std::function<double(int x, int y, int z)> Samples;

    SampleReader(const SbVec3s& dim, DataType type, const SbVec3s& tileSize, Samples samples)
        : m_dim(dim), m_type(type), m_tileSize(tileSize), m_samples(std::move(samples)) {
        m_dataConverted = true;
    }

    void getDataChar(SbBox3f& size, DataType& type, SbVec3s& dim) override {
        size = box;
        type = m_type;
        dim = m_dim;
    }
    void getSubSlice(SbBox2s&, int, void*) override {}
    int getTileSize(SbVec3s& size) override {
        size = m_tileSize;
        return 1;
    }
    // Works out the level from the width of the box, whose corners are inclusive: with tiles of 8,
    // a box from x 0 to 15 is 16 wide, so the loop ends at level 1. The index argument is ignored.
    int readTile(int, unsigned char*& buffer, SbBox3s tilePosition) override {
        // The log lets tests count and locate the reads; it is written before anything else, so
        // each call leaves one entry.
        boxes.push_back(tilePosition);
        const SbVec3s lo = tilePosition.getMin();
        int level = 0;
        while ((m_tileSize[0] << level) < tilePosition.getMax()[0] - lo[0] + 1)
            ++level;
        const int bps = SoVolumeData::getDataTypeSize(m_type);
        for (int k = 0; k < m_tileSize[2]; ++k)
            for (int j = 0; j < m_tileSize[1]; ++j)
                for (int i = 0; i < m_tileSize[0]; ++i) {
                    // Neighbouring samples of a tile are 2^level voxels apart: at level 1, sample
                    // 3 of a tile starting at x 16 is voxel 22.
                    const int x = lo[0] + (i << level), y = lo[1] + (j << level),
                              z = lo[2] + (k << level);
                    // A tile may reach past the volume, as an 8 x 4 x 2 volume in a tile of 8^3
                    // does; the overhang is filled with 0, and the sample function is not called
                    // for positions past the end.
                    const double v =
                        x < m_dim[0] && y < m_dim[1] && z < m_dim[2] ? m_samples(x, y, z) : 0.0;
                    store(v, buffer + ((k * m_tileSize[1] + j) * m_tileSize[0] + i) * bps);
                }
        return 1;
    }
    // A return of 0 tells the volume that no range is known, whatever min and max hold.
    int getMinMax(double& min, double& max) override {
        min = rangeLo;
        max = rangeHi;
        return hasRange ? 1 : 0;
    }

    std::vector<SbBox3s> boxes;
    // One unit per voxel for the 8 x 4 x 2 volume; tests that draw other sizes set it before they
    // attach the reader.
    SbBox3f box{0, 0, 0, 8, 4, 2};
    bool hasRange = false;
    double rangeLo = 0.0;
    double rangeHi = 0.0;

private:
    // Values are clamped to the type's limits and then truncated towards zero; a type other than
    // float or int16 is written as a signed byte. memcpy is used because a byte buffer promises no
    // alignment for wider types.
    void store(double v, unsigned char* dst) const {
        if (m_type == SoVolumeData::FLOAT) {
            const float f = static_cast<float>(v);
            std::memcpy(dst, &f, 4);
        } else if (m_type == SoVolumeData::SIGNED_SHORT) {
            const int16_t s = static_cast<int16_t>(std::min(32767.0, std::max(-32768.0, v)));
            std::memcpy(dst, &s, 2);
        } else {
            const int8_t s = static_cast<int8_t>(std::min(127.0, std::max(-128.0, v)));
            std::memcpy(dst, &s, 1);
        }
    }

    SbVec3s m_dim;
    DataType m_type;
    SbVec3s m_tileSize;
    Samples m_samples;
};

const int WIDTH = 64;
const int HEIGHT = 48;

// A scene of a camera looking down -z (or up +z), a white-emissive material, the volume
// data and whatever the test adds, rendered into a 64 x 48 window.
class RasterTest : public Toolkit {
protected:
    // Tests also call this halfway through, after TearDown, to get an empty root. m_action is not
    // recreated, so a background or colour range set earlier stays in force.
    void SetUp() override {
        m_root = new SoSeparator;
        m_root->ref();
        m_action.setRasterizing(true);
    }
    void TearDown() override { m_root->unref(); }

    // Orthographic, centred on (cx, cy), showing `height` world units vertically.
    void addOrthoCamera(float cx, float cy, float height, float z = 10.0f) {
        SoOrthographicCamera* camera = new SoOrthographicCamera;
        camera->position.setValue(SbVec3f(cx, cy, z));
        // A camera below the volume is turned half a circle about y, so it looks up +z and sees x
        // mirrored.
        if (z < 0.0f)
            camera->orientation.setValue(SbRotation(SbVec3f(0.0f, 1.0f, 0.0f), 3.14159265f));
        // The height is spread over 48 rows and the aspect ratio keeps pixels square: 12 units
        // give 4 pixels per unit, with 16 units across the 64 columns.
        camera->height.setValue(height);
        camera->aspectRatio.setValue(float(WIDTH) / HEIGHT);
        camera->farDistance.setValue(100.0f);
        m_root->addChild(camera);
    }
    // The map's colour is multiplied by the emissive colour, so the white default lets it through
    // unchanged.
    void addMaterial(const SbColor& emissive = SbColor(1.0f, 1.0f, 1.0f)) {
        SoMaterial* material = new SoMaterial;
        material->emissiveColor.setValue(emissive);
        m_root->addChild(material);
    }
    SoVolumeData* addVolume(SoVolumeReader* reader) {
        SoVolumeData* volume = new SoVolumeData;
        // The volume borrows the reader, so callers keep it alive until their last render.
        volume->setReader(reader);
        m_root->addChild(volume);
        return volume;
    }
    SoOrthoSlice* addSlice(int axis, uint32_t number, int interpolation = SoOrthoSlice::NEAREST) {
        SoOrthoSlice* slice = new SoOrthoSlice;
        slice->axis.setValue(axis);
        slice->sliceNumber.setValue(number);
        slice->interpolation.setValue(interpolation);
        m_root->addChild(slice);
        return slice;
    }
    void render() { m_action.apply(m_root); }

    Rgb pixel(int col, int row) const {
        const std::vector<unsigned char>& fb = m_action.getFramebuffer();
        // Three bytes per pixel, with the rows counted from the top of the window.
        const std::size_t i = (static_cast<std::size_t>(row) * WIDTH + col) * 3;
        return Rgb{fb[i], fb[i + 1], fb[i + 2]};
    }
    float depth(int col, int row) const {
        return m_action.getDepthBuffer()[static_cast<std::size_t>(row) * WIDTH + col];
    }

    SoSeparator* m_root = nullptr;
    SoGLRenderAction m_action{SbViewportRegion(WIDTH, HEIGHT)};
};

::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance = 1) {
    // A tolerance of 1 allows for a half such as 127.5 going to either 127 or 128.
    for (int c = 0; c < 3; ++c)
        if (std::abs(actual[c] - expected[c]) > tolerance)
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") is not ("
                   << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

// Voxels of the 8 x 4 x 2 volume over (0, 0, 0) to (8, 4, 2): layer 1 a red and blue
// checkerboard, layer 0 white.
double checkerboard(int x, int y, int z) {
    // Read over the full int16 range, 0 falls at the white middle of the map, -32768 at the blue
    // end and 32767 at the red end.
    if (z == 0)
        return 0.0;
    return (x + y) % 2 != 0 ? 32767.0 : -32768.0;
}

TEST_F(RasterTest, FaceOnSliceFillsItsRectangleWithTheVoxelColours) {
    // Both cameras show 12 world units over 48 rows, 4 pixels per voxel, around (4, 2).
    for (bool perspective : {false, true}) {
        SCOPED_TRACE(perspective ? "perspective" : "orthographic");
        TearDown();
        SetUp();
        if (perspective) {
            SoPerspectiveCamera* camera = new SoPerspectiveCamera;
            // The slice lies at z 1.5, 12 units in front: half height 12 tan(angle / 2) = 6.
            camera->position.setValue(SbVec3f(4.0f, 2.0f, 13.5f));
            camera->heightAngle.setValue(2.0f * std::atan(0.5f));
            camera->aspectRatio.setValue(float(WIDTH) / HEIGHT);
            camera->farDistance.setValue(100.0f);
            m_root->addChild(camera);
        } else {
            addOrthoCamera(4.0f, 2.0f, 12.0f);
        }
        addMaterial();
        SampleReader reader(SbVec3s(8, 4, 2), SoVolumeData::SIGNED_SHORT, SbVec3s(8, 8, 8),
                            checkerboard);
        addVolume(&reader);
        m_action.setBackgroundColor(SbColor(0.0f, 1.0f, 0.0f));
        addSlice(SoOrthoSlice::Z, 1);
        render();

        ASSERT_EQ(m_action.getFramebuffer().size(), std::size_t(WIDTH * HEIGHT * 3));
        ASSERT_EQ(m_action.getDepthBuffer().size(), std::size_t(WIDTH * HEIGHT));
        EXPECT_EQ(m_action.getRenderStats().slicesDrawn, 1);
        int wrong = 0;
        for (int row = 0; row < HEIGHT; ++row)
            for (int col = 0; col < WIDTH; ++col) {
                // World x 4 is at column 32 and y 2 at row 24, with 4 pixels per unit, so x 0 to 8
                // covers columns 16 to 47 and y 0 to 4 covers rows 16 to 31.
                const bool inside = col >= 16 && col < 48 && row >= 16 && row < 32;
                Rgb expected = {0, 255, 0};
                if (inside) {
                    // Rows run downwards while y grows upwards, hence 31 - row. Column 21 and row
                    // 18 give x 1 and y 3, an even sum and so blue.
                    const int x = (col - 16) / 4, y = (31 - row) / 4;
                    expected = (x + y) % 2 != 0 ? RED : BLUE;
                }
                // Depth 1 is the empty value, so the depth buffer must be touched exactly where
                // the slice is. Mismatches are counted so that a failure gives one message, not
                // thousands.
                if (pixel(col, row) != expected || (depth(col, row) < 1.0f) != inside)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(RasterTest, ColourMapRunsBlueWhiteRedTimesTheEmissiveColour) {
    struct Case {
        const char* what;
        DataType type;
        double code;
        bool readerRange;
        double lo, hi; // the reader's range, or the action's override
        SbColor emissive;
        Rgb expected;
    };
    const SbColor one(1.0f, 1.0f, 1.0f);
    // Where zero lies inside the range it is white and each side is scaled on its own: over -2 to
    // 6, -1 is halfway to the low end and 3 halfway to the high end. Otherwise the middle is
    // white, 15 for 10 to 20. An integer code is first turned into a physical value: a quarter of
    // the way through int16 over -100 to 300 is -100 + 400 x 0.25 = 0, hence white.
    const Case cases[] = {
        {"low end", SoVolumeData::FLOAT, -2.0, false, -2.0, 2.0, one, BLUE},
        {"high end", SoVolumeData::FLOAT, 2.0, false, -2.0, 2.0, one, RED},
        {"zero inside the range is white", SoVolumeData::FLOAT, 0.0, false, -2.0, 6.0, one, WHITE},
        {"halfway to zero", SoVolumeData::FLOAT, -1.0, false, -2.0, 6.0, one, {128, 128, 255}},
        {"halfway above zero", SoVolumeData::FLOAT, 3.0, false, -2.0, 6.0, one, {255, 128, 128}},
        {"no zero inside: the centre", SoVolumeData::FLOAT, 15.0, false, 10.0, 20.0, one, WHITE},
        {"clipped above", SoVolumeData::FLOAT, 50.0, false, 10.0, 20.0, one, RED},
        {"clipped below", SoVolumeData::FLOAT, -50.0, false, 10.0, 20.0, one, BLUE},
        {"emissive scales",
         SoVolumeData::FLOAT,
         0.0,
         false,
         -1.0,
         1.0,
         SbColor(0.5f, 1.0f, 0.0f),
         {128, 255, 0}},
        {"emissive above one clamps", SoVolumeData::FLOAT, 1.0, false, -1.0, 1.0,
         SbColor(2.0f, 2.0f, 2.0f), RED},
        // Integer codes stand for physical values over the reader's range.
        {"int16 lowest code", SoVolumeData::SIGNED_SHORT, -32768.0, true, -1.0, 1.0, one, BLUE},
        {"int16 highest code", SoVolumeData::SIGNED_SHORT, 32767.0, true, -1.0, 1.0, one, RED},
        {"int16 quarter code",
         SoVolumeData::SIGNED_SHORT,
         -16384.0,
         true,
         -1.0,
         1.0,
         one,
         {128, 128, 255}},
        {"int16 over an offset range", SoVolumeData::SIGNED_SHORT, -32768.0 + 65535.0 * 0.25, true,
         -100.0, 300.0, one, WHITE},
        {"int8 highest code", SoVolumeData::SIGNED_BYTE, 127.0, true, 5.0, 7.0, one, RED},
        // Without a range the codes run over their type's range.
        {"int8 without range",
         SoVolumeData::SIGNED_BYTE,
         -64.0,
         false,
         0.0,
         0.0,
         one,
         {128, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        addOrthoCamera(4.0f, 2.0f, 12.0f);
        addMaterial(c.emissive);
        const double code = c.code;
        SampleReader reader(SbVec3s(8, 4, 2), c.type, SbVec3s(8, 8, 8),
                            [code](int, int, int) { return code; });
        reader.hasRange = c.readerRange;
        reader.rangeLo = c.lo;
        reader.rangeHi = c.hi;
        addVolume(&reader);
        addSlice(SoOrthoSlice::Z, 0);
        // The action outlives the case, so an override left by the previous one must be cleared
        // where the reader's range or the type's own range is to count. Equal bounds mean that the
        // case has no range.
        if (c.readerRange || c.hi <= c.lo)
            m_action.clearColorMapRange();
        else
            m_action.setColorMapRange(c.lo, c.hi);
        render();
        EXPECT_TRUE(near(pixel(32, 24), c.expected));
    }
}

TEST_F(RasterTest, NearestAndLinearDifferAtTheTexelBoundaryOnly) {
    // Two voxels along x, values 0 and 1, 32 pixels each; the map over 0 to 1 puts 0.5 white.
    addOrthoCamera(1.0f, 0.5f, 1.5f);
    addMaterial();
    SampleReader reader(SbVec3s(2, 1, 1), SoVolumeData::FLOAT, SbVec3s(8, 8, 8),
                        [](int x, int, int) { return x == 0 ? 0.0 : 1.0; });
    reader.box = SbBox3f(0, 0, 0, 2, 1, 1);
    addVolume(&reader);
    SoOrthoSlice* slice = addSlice(SoOrthoSlice::Z, 0);
    m_action.setColorMapRange(0.0, 1.0);
    const int row = 24;

    render();
    std::vector<Rgb> nearest;
    for (int col = 0; col < WIDTH; ++col)
        nearest.push_back(pixel(col, row));
    // The same slice is switched over and drawn again, so the two rows of pixels differ by the
    // interpolation alone.
    slice->interpolation.setValue(SoOrthoSlice::LINEAR);
    render();
    std::vector<Rgb> linear;
    for (int col = 0; col < WIDTH; ++col)
        linear.push_back(pixel(col, row));

    for (int col = 0; col < WIDTH; ++col) {
        SCOPED_TRACE(col);
        EXPECT_EQ(nearest[col], col < 32 ? BLUE : RED);
        // Outside the two voxel centres (x 0.5 and 1.5) linear clamps to the edge values.
        if (col < 16 || col >= 48) {
            EXPECT_EQ(linear[col], nearest[col]);
        }
    }
    // Beside the boundary linear is halfway: nearly white, where nearest is pure.
    EXPECT_TRUE(near(linear[31], WHITE, 10));
    // Column 31 has its centre at x 31.5 / 32 = 0.984, where linear gives 0.484 and so {247, 247,
    // 255}; column 32 mirrors that with {255, 247, 247}. The tolerance of 10 covers the missing 8.
    EXPECT_TRUE(near(linear[32], WHITE, 10));
    // Between the centres the ramp climbs steadily towards red.
    for (int col = 17; col < 32; ++col)
        EXPECT_GT(linear[col][0], linear[col - 1][0]) << col;
    // Right of the boundary red stays at 255, so the ramp shows in the falling blue channel
    // instead.
    for (int col = 33; col < 48; ++col)
        EXPECT_LT(linear[col][2], linear[col - 1][2]) << col;
}

TEST_F(RasterTest, NearerSliceHidesTheFartherWhateverTheOrder) {
    struct Case {
        bool nearFirst;
        float cameraZ;
        Rgb expected;
    };
    // Layer 0 (z 0.5) blue, layer 1 (z 1.5) red.
    const Case cases[] = {
        {true, 10.0f, RED}, {false, 10.0f, RED}, {true, -10.0f, BLUE}, {false, -10.0f, BLUE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nearFirst << " " << c.cameraZ);
        TearDown();
        SetUp();
        addOrthoCamera(4.0f, 2.0f, 12.0f, c.cameraZ);
        addMaterial();
        SampleReader reader(SbVec3s(8, 4, 2), SoVolumeData::SIGNED_SHORT, SbVec3s(8, 8, 8),
                            [](int, int, int z) { return z == 0 ? -32768.0 : 32767.0; });
        addVolume(&reader);
        // From above, red layer 1 is the nearer; from below, blue layer 0 is. Red therefore goes
        // first when nearFirst and a camera above are both true or both false.
        const bool redFirst = c.nearFirst == (c.cameraZ > 0.0f);
        addSlice(SoOrthoSlice::Z, redFirst ? 1 : 0);
        addSlice(SoOrthoSlice::Z, redFirst ? 0 : 1);
        render();
        EXPECT_EQ(m_action.getRenderStats().slicesDrawn, 2);
        EXPECT_EQ(pixel(32, 24), c.expected);
        // A pixel near the corner as well: the slice is symmetric about the view's centre, so it
        // is covered even in the mirrored view from below.
        EXPECT_EQ(pixel(17, 17), c.expected);
    }
}

TEST_F(RasterTest, WithoutVolumeDataOnlyTheBackgroundIsDrawn) {
    // Set once, since it survives the SetUp calls; 0.2, 0.4 and 0.6 come back as the bytes 51, 102
    // and 153.
    m_action.setBackgroundColor(SbColor(0.2f, 0.4f, 0.6f));
    for (bool withSlice : {false, true}) {
        SCOPED_TRACE(withSlice);
        TearDown();
        SetUp();
        addOrthoCamera(4.0f, 2.0f, 12.0f);
        addMaterial();
        if (withSlice)
            addSlice(SoOrthoSlice::Z, 0);
        render();
        ASSERT_EQ(m_action.getFramebuffer().size(), std::size_t(WIDTH * HEIGHT * 3));
        int other = 0;
        for (int row = 0; row < HEIGHT; ++row)
            for (int col = 0; col < WIDTH; ++col)
                if (pixel(col, row) != Rgb{51, 102, 153} || depth(col, row) != 1.0f)
                    ++other;
        EXPECT_EQ(other, 0);
        EXPECT_EQ(m_action.getRenderStats().slicesDrawn, 0);
        // A slice without a volume is still recorded as a draw, though it counts for nothing in
        // slicesDrawn.
        EXPECT_EQ(m_action.getSliceDraws().size(), withSlice ? 1u : 0u);
    }
    // Rasterising off: the draws are recorded, no frame is made.
    m_action.setRasterizing(false);
    EXPECT_FALSE(m_action.isRasterizing());
    render();
    EXPECT_TRUE(m_action.getFramebuffer().empty());
    EXPECT_TRUE(m_action.getDepthBuffer().empty());
}

TEST_F(RasterTest, SliceOfAMemoryVolumeIsDrawnFromItsBuffer) {
    addOrthoCamera(4.0f, 2.0f, 12.0f);
    addMaterial();
    // Unsigned bytes over 0 to 255: 255 red, 0 blue.
    std::vector<unsigned char> samples(8 * 4 * 2, 0);
    // The second z layer starts after 8 x 4 samples; its left half is 0 and its right half 255.
    // Zero lies at the end of the range, not inside it, so it is blue and not white.
    for (int i = 0; i < 8 * 4; ++i)
        samples[8 * 4 + i] = (i % 8) < 4 ? 0 : 255;
    SoVolumeData* volume = new SoVolumeData;
    volume->setVolumeData(SbVec3s(8, 4, 2), samples.data(), SoVolumeData::UNSIGNED_BYTE);
    volume->setVolumeSize(SbBox3f(0, 0, 0, 8, 4, 2));
    m_root->addChild(volume);
    addSlice(SoOrthoSlice::Z, 1);
    render();
    EXPECT_EQ(pixel(20, 20), BLUE);
    EXPECT_EQ(pixel(44, 20), RED);
    EXPECT_EQ(m_action.getRenderStats().tilesFetched, 1);
}

TEST_F(RasterTest, RegionOfInterestCutsTheSliceToItsPart) {
    struct Case {
        uint32_t slice;
        bool drawn;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.slice);
        TearDown();
        SetUp();
        addOrthoCamera(4.0f, 2.0f, 12.0f);
        addMaterial();
        SampleReader reader(SbVec3s(8, 4, 2), SoVolumeData::SIGNED_SHORT, SbVec3s(8, 8, 8),
                            [](int, int, int) { return 32767.0; });
        addVolume(&reader);
        SoROI* roi = new SoROI;
        roi->box.setValue(SbBox3s(2, 1, 1, 5, 2, 1)); // voxels x 2-5, y 1-2, z 1 only
        // The region has to precede the slice in the root to apply to it.
        m_root->addChild(roi);
        addSlice(SoOrthoSlice::Z, c.slice);
        render();
        int wrong = 0;
        for (int row = 0; row < HEIGHT; ++row)
            for (int col = 0; col < WIDTH; ++col) {
                // The box is inclusive, so voxels 2 to 5 cover x 2 to 6, columns 24 to 39, and
                // voxels 1 to 2 cover y 1 to 3, rows 20 to 27. Slice 0 lies outside z 1, so its
                // frame stays black.
                const bool inside = c.drawn && col >= 24 && col < 40 && row >= 20 && row < 28;
                if (pixel(col, row) != (inside ? RED : Rgb{0, 0, 0}))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(RasterTest, ObliqueSliceIsThePolygonWhereItsPlaneCutsTheBox) {
    addOrthoCamera(4.0f, 2.0f, 12.0f);
    addMaterial();
    // Value = x, over a map of 0 to 8: the colour tells which x the plane was sampled at.
    SampleReader reader(SbVec3s(8, 4, 2), SoVolumeData::FLOAT, SbVec3s(8, 8, 8),
                        [](int x, int, int z) { return z == 0 ? x : 8.0 - x; });
    addVolume(&reader);
    m_action.setColorMapRange(0.0, 8.0);

    // A plane along the layer centres of z 0 draws exactly what the ortho slice draws.
    SoOrthoSlice* ortho = addSlice(SoOrthoSlice::Z, 0);
    render();
    const std::vector<unsigned char> orthoImage = m_action.getFramebuffer();
    // Removing the slice drops its last reference and destroys it, so ortho must not be used from
    // here on.
    m_root->removeChild(ortho);
    SoObliqueSlice* oblique = new SoObliqueSlice;
    oblique->interpolation.setValue(SoObliqueSlice::NEAREST);
    oblique->plane.setValue(SbPlane(SbVec3f(0, 0, 1), 0.5f));
    m_root->addChild(oblique);
    render();
    EXPECT_EQ(m_action.getFramebuffer(), orthoImage);

    // z = x / 2 - 1 lies inside the box (z 0 to 2) for x 2 to 6 only: columns 24 to 39.
    SbVec3f normal(-0.5f, 0.0f, 1.0f);
    normal.normalize();
    oblique->plane.setValue(SbPlane(normal, SbVec3f(2.0f, 0.0f, 0.0f)));
    render();
    for (int col = 0; col < WIDTH; ++col) {
        SCOPED_TRACE(col);
        const bool inside = col >= 24 && col < 40;
        EXPECT_EQ(pixel(col, 24) != Rgb({0, 0, 0}), inside);
        EXPECT_EQ(depth(col, 24) < 1.0f, inside);
    }
    // Left of x 4 the plane runs in layer 0 (value x), right of it in layer 1 (8 - x).
    // (the map's middle is 4: zero is not inside 0 to 8).
    EXPECT_TRUE(near(pixel(26, 24), {128, 128, 255})); // x 2.6 in layer 0: value 2
    // Column 26 has its centre at x 2.625, voxel 2, and 2 out of the middle 4 gives 128. Column 37
    // is at x 5.375 and z 1.69, voxel 5 of layer 1, where 3 out of 4 gives 191.
    EXPECT_TRUE(near(pixel(37, 24), {191, 191, 255})); // x 5.4 in layer 1: value 8 - 5
}

TEST_F(RasterTest, UnchangedViewFetchesNoTileTheSecondTime) {
    // 32 voxels of one unit per axis in tiles of 8; the whole z slice 5 at 1.2 px per voxel.
    addOrthoCamera(16.0f, 16.0f, 40.0f, 100.0f);
    addMaterial();
    SampleReader reader(SbVec3s(32, 32, 32), SoVolumeData::SIGNED_SHORT, SbVec3s(8, 8, 8),
                        [](int x, int y, int) { return (x - 16) * 1000.0 + y; });
    reader.box = SbBox3f(0, 0, 0, 32, 32, 32);
    addVolume(&reader);
    addSlice(SoOrthoSlice::Z, 5, SoOrthoSlice::LINEAR);
    render();
    const SoGLRenderAction::RenderStats first = m_action.getRenderStats();
    EXPECT_EQ(first.lastLevel, 0);
    EXPECT_EQ(first.tilesFetched, 16); // the 4 x 4 tiles of the first tile layer
    EXPECT_EQ(first.tilesFromCache, 0);
    ASSERT_EQ(reader.boxes.size(), 16u);
    for (const SbBox3s& box : reader.boxes) {
        EXPECT_EQ(box.getMin()[2], 0);
        EXPECT_EQ(box.getMax()[2], 7);
    }
    const std::vector<unsigned char> image = m_action.getFramebuffer();

    render();
    const SoGLRenderAction::RenderStats second = m_action.getRenderStats();
    // The cache belongs to the volume and survives between applies, so an unchanged view finds its
    // 16 tiles there and the reader is not asked for a tile again.
    EXPECT_EQ(second.tilesFetched, 0);
    EXPECT_EQ(second.tilesFromCache, 16);
    EXPECT_EQ(reader.boxes.size(), 16u);
    EXPECT_EQ(m_action.getFramebuffer(), image);
    EXPECT_GE(second.rasterSeconds, 0.0);
    EXPECT_GE(first.fetchSeconds, 0.0);
}

TEST_F(RasterTest, OnlyTheTilesOfTheVisiblePartAreFetched) {
    // 6 px per voxel around (4, 4): x from -1.3 to 9.3 and y from 0 to 8 are seen.
    addOrthoCamera(4.0f, 4.0f, 8.0f, 100.0f);
    addMaterial();
    SampleReader reader(SbVec3s(32, 32, 32), SoVolumeData::SIGNED_SHORT, SbVec3s(8, 8, 8),
                        [](int, int, int) { return 0.0; });
    reader.box = SbBox3f(0, 0, 0, 32, 32, 32);
    addVolume(&reader);
    addSlice(SoOrthoSlice::Z, 20);
    render();
    // The view ends at y 8, where the second tile row would begin, so one row is enough; x reaches
    // past 8 and needs two columns. Slice 20 lies in the tile layer from 16 to 23.
    const std::set<std::tuple<int, int, int>> expected = {{0, 0, 16}, {8, 0, 16}};
    std::set<std::tuple<int, int, int>> fetched;
    for (const SbBox3s& box : reader.boxes)
        fetched.insert({box.getMin()[0], box.getMin()[1], box.getMin()[2]});
    EXPECT_EQ(fetched, expected);
    // The set would hide a tile fetched twice; the count does not.
    EXPECT_EQ(reader.boxes.size(), 2u);
}

TEST_F(RasterTest, LevelOfDetailFollowsTheSliceSizeOnScreen) {
    struct Case {
        float viewHeight; // world units over 48 rows; voxels are one unit
        int level;
    };
    // 32^3 in tiles of 8: levels 0 to 2.
    const Case cases[] = {{24.0f, 0},  {48.0f, 0},  {60.0f, 0}, {96.0f, 1},
                          {150.0f, 1}, {192.0f, 2}, {400.0f, 2}}; // level 3 would do, capped
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewHeight);
        TearDown();
        SetUp();
        addOrthoCamera(16.0f, 16.0f, c.viewHeight, 100.0f);
        addMaterial();
        SampleReader reader(SbVec3s(32, 32, 32), SoVolumeData::SIGNED_SHORT, SbVec3s(8, 8, 8),
                            [](int, int, int) { return 0.0; });
        reader.box = SbBox3f(0, 0, 0, 32, 32, 32);
        addVolume(&reader);
        addSlice(SoOrthoSlice::Z, 3);
        render();
        // The expected levels are the whole part of log2 of the voxels per pixel row: 60 / 48 =
        // 1.25 stays at level 0, 96 / 48 = 2 gives 1, 150 / 48 = 3.1 still gives 1 and 192 / 48 =
        // 4 gives 2. At level 2 one tile spans 32 voxels, the whole volume, so there is no coarser
        // level to take.
        EXPECT_EQ(m_action.getRenderStats().lastLevel, c.level);
        ASSERT_FALSE(reader.boxes.empty());
        for (const SbBox3s& box : reader.boxes)
            EXPECT_EQ(box.getMax()[0] - box.getMin()[0] + 1, 8 << c.level);
    }
}

TEST_F(RasterTest, PictureIsTheSameWhateverTheThreadCount) {
    // Three ortho slices and an oblique one through one volume, seen at an angle, large
    // enough for the rows to be shared out; the volume has three loader readers besides its
    // own, so that its tiles can load on up to four threads.
    SoPerspectiveCamera* camera = new SoPerspectiveCamera;
    camera->position.setValue(SbVec3f(60.0f, 45.0f, 70.0f));
    camera->pointAt(SbVec3f(16.0f, 16.0f, 16.0f));
    camera->aspectRatio.setValue(4.0f / 3.0f);
    camera->farDistance.setValue(500.0f);
    m_root->addChild(camera);
    addMaterial();
    // The values stay between -17050 and 31000, inside int16, so no sample is clamped.
    const SampleReader::Samples samples = [](int x, int y, int z) {
        return (x * 7 + y * 13 - z * 11) * 50.0;
    };
    std::vector<std::unique_ptr<SampleReader>> readers;
    // Each reader logs into its own list, so loader threads with different readers do not write to
    // a shared one; the lists are added up after the apply.
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back(new SampleReader(SbVec3s(32, 32, 32), SoVolumeData::SIGNED_SHORT,
                                              SbVec3s(8, 8, 8), samples));
        readers.back()->box = SbBox3f(0, 0, 0, 32, 32, 32);
    }
    SoVolumeData* volume = addVolume(readers[0].get());
    volume->setLoaderReaders({readers[1].get(), readers[2].get(), readers[3].get()});
    // Slice 31 is the last layer on each axis, on the side of the volume that faces the camera at
    // (60, 45, 70).
    addSlice(SoOrthoSlice::X, 31, SoOrthoSlice::LINEAR);
    addSlice(SoOrthoSlice::Y, 31, SoOrthoSlice::NEAREST);
    addSlice(SoOrthoSlice::Z, 31, SoOrthoSlice::LINEAR);
    SoObliqueSlice* oblique = new SoObliqueSlice;
    SbVec3f normal(1.0f, 1.0f, 1.0f);
    normal.normalize();
    oblique->plane.setValue(SbPlane(normal, SbVec3f(16.0f, 16.0f, 16.0f)));
    m_root->addChild(oblique);

    SoGLRenderAction action(SbViewportRegion(320, 240));
    action.setRasterizing(true);
    struct Case {
        int rasterThreads;
        int loaderThreads;
        bool cold; // the volume's tile cache emptied first
    };
    // The first two frames are the original comparison: the second one from the cache.
    const Case cases[] = {{1, 1, true}, {4, 1, false}, {4, 1, true},
                          {1, 4, true}, {4, 2, true},  {0, 0, true}};
    const std::size_t n = sizeof(cases) / sizeof(cases[0]);
    std::vector<std::vector<unsigned char>> pictures(n);
    std::vector<std::vector<float>> depths(n);
    std::vector<int> pixels(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "raster " << cases[i].rasterThreads << ", loaders "
                                        << cases[i].loaderThreads);
        // Without this a frame would find its tiles in the cache and the loader threads would have
        // nothing to do.
        if (cases[i].cold)
            volume->clearTileCache();
        // The logs must cover this frame alone to be comparable with its tilesFetched.
        for (auto& reader : readers)
            reader->boxes.clear();
        action.setRasterThreads(cases[i].rasterThreads);
        action.setLoaderThreads(cases[i].loaderThreads);
        action.apply(m_root);
        pictures[i] = action.getFramebuffer();
        depths[i] = action.getDepthBuffer();
        pixels[i] = action.getRenderStats().pixelsDrawn;
        EXPECT_EQ(action.getRenderStats().slicesDrawn, 4);
        // Every tile read once, through whichever reader.
        std::set<std::tuple<int, int, int, int>> read;
        std::size_t reads = 0;
        for (auto& reader : readers)
            for (const SbBox3s& box : reader->boxes) {
                // The width is part of the key because tiles of different levels can start at the
                // same corner.
                read.insert({box.getMin()[0], box.getMin()[1], box.getMin()[2],
                             box.getMax()[0] - box.getMin()[0]});
                ++reads;
            }
        // A tile read twice, by one reader or by two, would raise reads but not the size of the
        // set.
        EXPECT_EQ(reads, read.size());
        EXPECT_EQ(static_cast<int>(reads), action.getRenderStats().tilesFetched);
        if (cases[i].cold) {
            EXPECT_GT(reads, 0u);
        }
        if (cases[i].loaderThreads == 1) {
            EXPECT_EQ(reads, readers[0]->boxes.size()); // one thread: the volume's own reader
        }
        // Every frame is compared with frame 0, drawn by one thread of each kind. Equality has to
        // be exact, in the depths too, so the way the work is split must not affect the
        // arithmetic.
        EXPECT_EQ(pixels[i], pixels[0]);
        EXPECT_TRUE(pictures[i] == pictures[0]);
        EXPECT_TRUE(depths[i] == depths[0]);
    }
    // More than a quarter of the window must be covered, or equal but empty frames would pass.
    EXPECT_GT(pixels[0], 320 * 240 / 4);
}

TEST_F(RasterTest, ActionsOnSeveralThreadsDrawWhatOneDrawsAlone) {
    // Each thread has a scene, a reader and an action of its own; the threads that share out
    // the slices' work serve one action at a time, the others start threads of their own.
    const SampleReader::Samples samples = [](int x, int y, int z) {
        return (x * 5 - y * 3 + z * 17) * 40.0;
    };
    // Builds, draws and releases a whole scene from local objects; the sample function is the one
    // part of it that the threads share, and it keeps no state.
    auto drawScene = [&samples]() {
        SoSeparator* root = new SoSeparator;
        root->ref();
        SoPerspectiveCamera* camera = new SoPerspectiveCamera;
        camera->position.setValue(SbVec3f(60.0f, 45.0f, 70.0f));
        camera->pointAt(SbVec3f(16.0f, 16.0f, 16.0f));
        camera->aspectRatio.setValue(4.0f / 3.0f);
        camera->farDistance.setValue(500.0f);
        root->addChild(camera);
        SoMaterial* material = new SoMaterial;
        material->emissiveColor.setValue(SbColor(1.0f, 1.0f, 1.0f));
        root->addChild(material);
        SampleReader reader(SbVec3s(32, 32, 32), SoVolumeData::SIGNED_SHORT, SbVec3s(8, 8, 8),
                            samples);
        reader.box = SbBox3f(0, 0, 0, 32, 32, 32);
        SoVolumeData* volume = new SoVolumeData;
        volume->setReader(&reader);
        root->addChild(volume);
        for (int axis = 0; axis < 3; ++axis) {
            SoOrthoSlice* slice = new SoOrthoSlice;
            slice->axis.setValue(axis);
            slice->sliceNumber.setValue(31);
            root->addChild(slice);
        }
        SoGLRenderAction action(SbViewportRegion(320, 240));
        action.setRasterizing(true);
        action.setRasterThreads(4);
        action.apply(root);
        std::vector<unsigned char> picture = action.getFramebuffer();
        // The root goes while the reader still exists, since the volume in it was given a pointer
        // to that reader.
        root->unref();
        return picture;
    };
    const std::vector<unsigned char> alone = drawScene();
    ASSERT_EQ(alone.size(), 320u * 240u * 3u);
    // Guards against comparing black pictures: more than an eighth of the bytes must be non-zero.
    EXPECT_GT(alone.size() - std::count(alone.begin(), alone.end(), 0), alone.size() / 8);
    // Sized before the threads start, so that the elements they write to never move.
    std::vector<std::vector<unsigned char>> pictures(4);
    std::vector<std::thread> threads;
    for (auto& picture : pictures)
        threads.emplace_back([&picture, &drawScene] { picture = drawScene(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& picture : pictures)
        EXPECT_TRUE(picture == alone);
}

TEST_F(RasterTest, LoaderReadersServeOnlyWhenTheyAgreeWithTheVolumesReader) {
    const SbVec3s dim(32, 32, 32), tiles(8, 8, 8);
    auto zero = [](int, int, int) { return 0.0; };
    SampleReader main(dim, SoVolumeData::SIGNED_SHORT, tiles, zero);
    SampleReader same(dim, SoVolumeData::SIGNED_SHORT, tiles, zero);
    SampleReader otherSize(SbVec3s(32, 32, 16), SoVolumeData::SIGNED_SHORT, tiles, zero);
    SampleReader otherType(dim, SoVolumeData::FLOAT, tiles, zero);
    SampleReader otherTiles(dim, SoVolumeData::SIGNED_SHORT, SbVec3s(16, 16, 16), zero);
    SoVolumeData* volume = addVolume(&main);
    // Of the seven entries, those with another size, type or tile size are dropped, as are null,
    // the main reader itself and the second mention of same. What is left follows the main reader.
    volume->setLoaderReaders({&otherSize, &same, nullptr, &main, &otherType, &otherTiles, &same});
    EXPECT_EQ(volume->getTileSources(), (std::vector<SoVolumeReader*>{&main, &same}));
    // A new main reader forgets them.
    volume->setReader(&same);
    EXPECT_EQ(volume->getTileSources(), std::vector<SoVolumeReader*>{&same});
    // A buffer in memory is its own single source.
    std::vector<unsigned char> buffer(8 * 8 * 8);
    volume->setReader(nullptr);
    volume->setVolumeData(SbVec3s(8, 8, 8), buffer.data());
    // The volume has no reader at this point, so the loader reader has nothing to agree with and
    // is left out; the null entry expected below stands for the buffer.
    volume->setLoaderReaders({&main});
    EXPECT_EQ(volume->getTileSources(), std::vector<SoVolumeReader*>{nullptr});
}

// Fills every tile with one code, cheaply: for views that touch very many samples.
class FlatReader : public SoVolumeReader {
public:
    FlatReader(const SbVec3s& dim, const SbVec3s& tileSize) : m_dim(dim), m_tileSize(tileSize) {
        m_dataConverted = true;
    }
    void getDataChar(SbBox3f& size, DataType& type, SbVec3s& dim) override {
        size = SbBox3f(0, 0, 0, m_dim[0], m_dim[1], m_dim[2]);
        type = SoVolumeData::SIGNED_BYTE;
        dim = m_dim;
    }
    void getSubSlice(SbBox2s&, int, void*) override {}
    int getTileSize(SbVec3s& size) override {
        size = m_tileSize;
        return 1;
    }
    int readTile(int, unsigned char*& buffer, SbBox3s) override {
        ++tiles;
        std::memset(buffer, 100,
                    static_cast<std::size_t>(m_tileSize[0]) * m_tileSize[1] * m_tileSize[2]);
        return 1;
    }
    int tiles = 0;

private:
    SbVec3s m_dim;
    SbVec3s m_tileSize;
};

TEST_F(RasterTest, PerspectiveViewOfAHugeSliceTakesACoarserLevelThanItsNearestVoxel) {
    // A camera 30 units above a 32000^2 slice looks towards its far edge: the nearest voxels
    // span several pixels (level 0), while the view reaches the whole slice, 2^30 samples at
    // level 0. The slice's samples take a level at which they fit the cut-out instead.
    SoPerspectiveCamera* camera = new SoPerspectiveCamera;
    camera->position.setValue(SbVec3f(16000.0f, -50.0f, 30.0f));
    camera->pointAt(SbVec3f(16000.0f, 32000.0f, 0.0f));
    camera->aspectRatio.setValue(float(WIDTH) / HEIGHT);
    camera->nearDistance.setValue(1.0f);
    camera->farDistance.setValue(100000.0f);
    m_root->addChild(camera);
    addMaterial();
    // One voxel thick, so there is a single tile layer and the tile count depends on x and y
    // alone.
    FlatReader reader(SbVec3s(32000, 32000, 1), SbVec3s(256, 256, 1));
    addVolume(&reader);
    addSlice(SoOrthoSlice::Z, 0);
    render();
    const SoGLRenderAction::RenderStats& stats = m_action.getRenderStats();
    EXPECT_EQ(stats.slicesDrawn, 1);
    EXPECT_GT(stats.pixelsDrawn, WIDTH * HEIGHT / 4);
    // 2^30 samples fit 2^24 from level 3 on: at most 17^2 tiles of 256^2 there.
    EXPECT_GE(stats.lastLevel, 3);
    // At level 3 a side has 32000 / 8 = 4000 samples, which is 15.6 tiles and so 16; 17 leaves one
    // to spare. Level 0 would have 125 x 125 tiles.
    EXPECT_LE(reader.tiles, 17 * 17);
    EXPECT_GT(reader.tiles, 0);
}

TEST_F(RasterTest, OrthoAndObliqueSlicesOfOneVolumeFetchEachTileOnce) {
    addOrthoCamera(16.0f, 16.0f, 40.0f, 100.0f);
    addMaterial();
    SampleReader reader(SbVec3s(32, 32, 32), SoVolumeData::SIGNED_SHORT, SbVec3s(8, 8, 8),
                        [](int, int, int) { return 0.0; });
    reader.box = SbBox3f(0, 0, 0, 32, 32, 32);
    addVolume(&reader);
    // Both lie in the first tile layer: the oblique slice needs the ortho slice's tiles.
    addSlice(SoOrthoSlice::Z, 2);
    SoObliqueSlice* oblique = new SoObliqueSlice;
    oblique->interpolation.setValue(SoObliqueSlice::NEAREST);
    // Height 4.5 is the centre of layer 4, and with nearest sampling the plane needs nothing
    // beyond the tiles from z 0 to 7.
    oblique->plane.setValue(SbPlane(SbVec3f(0, 0, 1), 4.5f));
    m_root->addChild(oblique);
    render();
    EXPECT_EQ(m_action.getRenderStats().slicesDrawn, 2);
    // The 4 x 4 tiles are counted once for both slices; two separate fetches would make 32.
    EXPECT_EQ(m_action.getRenderStats().tilesFetched, 16);
    EXPECT_EQ(reader.boxes.size(), 16u);
}

// Tells whether it was asked anything while a tile read was under way.
class OverlapReader : public SampleReader {
public:
    // One tile covers the whole volume, so each volume that uses the reader needs a single read.
    OverlapReader()
        : SampleReader(SbVec3s(8, 8, 8), SoVolumeData::SIGNED_SHORT, SbVec3s(8, 8, 8),
                       [](int, int, int) { return 0.0; }) {
        box = SbBox3f(0, 0, 0, 8, 8, 8);
    }
    int getTileSize(SbVec3s& size) override {
        note();
        return SampleReader::getTileSize(size);
    }
    int getMinMax(double& min, double& max) override {
        note();
        return SampleReader::getMinMax(min, max);
    }
    int readTile(int index, unsigned char*& buffer, SbBox3s tilePosition) override {
        // Checked before the flag is set, so a read does not count itself, while one that starts
        // during another read is counted.
        note();
        m_reading = true;
        // Long enough for a call from another thread to land inside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int result = SampleReader::readTile(index, buffer, tilePosition);
        m_reading = false;
        return result;
    }
    // Atomic like m_reading, because calls may come from several threads at once, the very thing
    // being measured.
    std::atomic<int> overlaps{0};

private:
    void note() {
        if (m_reading)
            ++overlaps;
    }
    std::atomic<bool> m_reading{false};
};

TEST_F(RasterTest, ReaderSharedByTwoVolumesIsAskedByOneThreadAtATime) {
    addOrthoCamera(4.0f, 4.0f, 10.0f, 100.0f);
    addMaterial();
    OverlapReader reader;
    // Drawn first, while the other volume's tile is still loading.
    addVolume(&reader);
    SoObliqueSlice* oblique = new SoObliqueSlice;
    oblique->plane.setValue(SbPlane(SbVec3f(0, 0, 1), 2.5f));
    m_root->addChild(oblique);
    // This volume takes over for the slices after it, so the oblique slice samples the first
    // volume and the ortho slice the second, both through the same reader.
    addVolume(&reader);
    addSlice(SoOrthoSlice::Z, 5);
    render();
    // Two drawn slices show that both volumes got their tile, so the zero below is not for want of
    // reads.
    EXPECT_EQ(m_action.getRenderStats().slicesDrawn, 2);
    EXPECT_EQ(reader.overlaps.load(), 0);
}

// The volume data node's tile cache on its own.
class TileCacheTest : public Toolkit {
protected:
    void SetUp() override {
        m_data = new SoVolumeData;
        m_data->ref();
    }
    void TearDown() override { m_data->unref(); }

    // Asks for the tile with index tx along x on level 0 and tells whether it came from the cache.
    // The returned tile is dropped at once, so this helper does not keep it alive.
    bool cached(int tx) {
        bool fromCache = false;
        EXPECT_TRUE(m_data->getTile(0, SbVec3s(static_cast<short>(tx), 0, 0), &fromCache));
        return fromCache;
    }

    SoVolumeData* m_data = nullptr;
};

TEST_F(TileCacheTest, LeastRecentlyUsedTileGivesWayToStayWithinTheBudget) {
    // Tiles of 64^3 int16 are 512 KiB: a budget of 1 MB keeps two.
    SampleReader reader(SbVec3s(256, 64, 64), SoVolumeData::SIGNED_SHORT, SbVec3s(64, 64, 64),
                        [](int x, int, int) { return x; });
    m_data->setReader(&reader);
    m_data->getLdmResourceParameter()->setMaxMainMemory(1);
    EXPECT_EQ(m_data->getTileCacheBudget(), std::size_t(1) << 20);

    EXPECT_FALSE(cached(0));
    EXPECT_FALSE(cached(1));
    EXPECT_TRUE(cached(0));  // 0 is now the most recent
    EXPECT_FALSE(cached(2)); // evicts 1
    EXPECT_EQ(m_data->getTileCacheCount(), 2);
    // Two tiles fill the budget to the byte, 2 x 2^19 = 2^20, so a full budget is still within it.
    EXPECT_EQ(m_data->getTileCacheBytes(), std::size_t(2) << 19);
    EXPECT_TRUE(cached(0));
    EXPECT_TRUE(cached(2));
    // Tile 1 was thrown out by tile 2, so this is the fourth read, and it evicts 0, by now the
    // least recently used.
    EXPECT_FALSE(cached(1));
    EXPECT_EQ(reader.boxes.size(), 4u);

    // A held tile outlives its eviction.
    SoVolumeData::Tile held = m_data->getTile(0, SbVec3s(3, 0, 0));
    ASSERT_TRUE(held);
    m_data->clearTileCache();
    EXPECT_EQ(m_data->getTileCacheCount(), 0);
    int16_t first = 0;
    std::memcpy(&first, held->data(), 2);
    // Tile 3 starts at voxel 3 x 64 = 192 and the samples equal x; the value is read through held
    // after the cache was emptied.
    EXPECT_EQ(first, 192);
}

TEST_F(TileCacheTest, BudgetAndContentsFollowTheNode) {
    SampleReader reader(SbVec3s(64, 64, 64), SoVolumeData::SIGNED_BYTE, SbVec3s(64, 64, 64),
                        [](int, int, int) { return 1.0; });
    m_data->setReader(&reader);
    // Zero and negative limits both fall back to the default budget.
    for (int mb : {0, -5}) {
        m_data->getLdmResourceParameter()->setMaxMainMemory(mb);
        EXPECT_EQ(m_data->getTileCacheBudget(), std::size_t(SoVolumeData::DEFAULT_TILE_CACHE_MB)
                                                    << 20);
    }
    EXPECT_FALSE(cached(0));
    EXPECT_TRUE(cached(0));
    // A new source empties the cache.
    m_data->setReader(&reader);
    // Setting the same reader again counts as a new source as well, so the next request has to
    // read anew.
    EXPECT_EQ(m_data->getTileCacheCount(), 0);
    EXPECT_FALSE(cached(0));
    // Outside the volume: no tile, nothing kept.
    EXPECT_FALSE(m_data->getTile(0, SbVec3s(1, 0, 0)));
    // The volume is one tile of 64, so tile 1 starts just past its end; negative levels and
    // positions are refused too. The one tile counted below is tile 0 from the read above.
    EXPECT_FALSE(m_data->getTile(-1, SbVec3s(0, 0, 0)));
    EXPECT_FALSE(m_data->getTile(0, SbVec3s(-1, 0, 0)));
    EXPECT_EQ(m_data->getTileCacheCount(), 1);
}

} // namespace
