// The library's slices and probe drawn by the stand-in's rasteriser: what a person sees.

#include "NodesTestSupport.h"

#include "OivVolumeNodes/nodes/OivOrthoSlice.h"
#include "OivVolumeNodes/nodes/OivVolumeProbe.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using nodestest::Ref;
using Rgb = std::array<int, 3>;

// The window is 4 to 3, and addCamera gives the camera the same ratio, so a point that pixelAt
// projects lands on the pixel the rasteriser filled for it.
const int WIDTH = 64;
const int HEIGHT = 48;
const int EDGE = 8; // voxels per axis, one unit each, box 0 to 8

// The colour the seismic map gives an unsigned byte code (0 blue, 127.5 white, 255 red).
Rgb mapped(int code) {
    // One half of the map spans 127.5 codes, so t runs from 0 to 2 with white at 1. Code 40 gives
    // t 0.314 and {80, 80, 255}; code 170 gives t 1.333 and {255, 170, 170}.
    const double t = code / 127.5;
    auto byte = [](double v) { return static_cast<int>(std::lround(v * 255.0)); };
    if (t < 1.0)
        return {byte(t), byte(t), 255};
    return {255, byte(2.0 - t), byte(2.0 - t)};
}

// Each face of the volume's boundary has its own code, faces in the probe's order
// (x-min, x-max, y-min, y-max, z-min, z-max); the inside is white.
const int FACE_CODES[6] = {0, 40, 90, 170, 215, 255};

class RenderedProbeTest : public ::testing::Test {
protected:
    // Green cannot come out of the map, where red or blue is at 255, so a pixel that missed the
    // volume can be told from a drawn one.
    RenderedProbeTest() : m_root(new SoSeparator) {
        m_action.setRasterizing(true);
        m_action.setBackgroundColor(SbColor(0.0f, 1.0f, 0.0f));
    }

    SoVolumeData* addVolume() {
        SoVolumeData* volume = nodestest::makeVolume(m_samples, SbVec3s(EDGE, EDGE, EDGE),
                                                     SbBox3f(0, 0, 0, EDGE, EDGE, EDGE));
        // An edge or corner voxel lies on several faces and takes the code of the last axis that
        // matches: (0, 4, 7) ends with the z-max code 255. The face centres that the probe test
        // looks at lie on one face each.
        for (int z = 0; z < EDGE; ++z)
            for (int y = 0; y < EDGE; ++y)
                for (int x = 0; x < EDGE; ++x) {
                    const int at[3] = {x, y, z};
                    int code = 128;
                    for (int a = 0; a < 3; ++a) {
                        if (at[a] == 0)
                            code = FACE_CODES[2 * a];
                        else if (at[a] == EDGE - 1)
                            code = FACE_CODES[2 * a + 1];
                    }
                    m_samples[(z * EDGE + y) * EDGE + x] = static_cast<unsigned char>(code);
                }
        m_root->addChild(volume);
        return volume;
    }
    // The camera has to join the root before the shapes, since a node acts on those that follow
    // it; both tests therefore call this first.
    SoPerspectiveCamera* addCamera(const SbVec3f& position, const SbVec3f& target) {
        SoPerspectiveCamera* camera = nodestest::makeCamera(position, target - position);
        camera->aspectRatio.setValue(float(WIDTH) / HEIGHT);
        m_root->addChild(camera);
        return camera;
    }
    void addMaterial(const SbColor& diffuse, const SbColor& emissive) {
        SoMaterial* material = new SoMaterial;
        material->diffuseColor.setValue(diffuse);
        material->emissiveColor.setValue(emissive);
        m_root->addChild(material);
    }

    // The pixel that a world point projects to.
    Rgb pixelAt(const SoPerspectiveCamera* camera, const SbVec3f& point) const {
        SbVec3f screen;
        // The projection yields 0 to 1 with y upwards, whereas framebuffer rows run from the top,
        // so y is flipped: 0.75 becomes row 12 of 48.
        camera->getViewVolume().projectToScreen(point, screen);
        const int col = static_cast<int>(screen[0] * WIDTH);
        const int row = static_cast<int>((1.0f - screen[1]) * HEIGHT);
        EXPECT_TRUE(col >= 0 && col < WIDTH && row >= 0 && row < HEIGHT);
        const std::vector<unsigned char>& fb = m_action.getFramebuffer();
        const std::size_t i = (static_cast<std::size_t>(row) * WIDTH + col) * 3;
        return {fb[i], fb[i + 1], fb[i + 2]};
    }

    std::vector<unsigned char> m_samples;
    Ref<SoSeparator> m_root;
    SoGLRenderAction m_action{SbViewportRegion(WIDTH, HEIGHT)};
};

::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance = 2) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(actual[c] - expected[c]) > tolerance)
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") is not ("
                   << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

TEST_F(RenderedProbeTest, ProbeShowsTheFacesTurnedToTheViewerOrInInsideModeTheOthers) {
    struct Case {
        SbVec3f eye;
        bool inside;
        std::array<bool, 6> shown;
    };
    const Case cases[] = {
        {SbVec3f(20, 16, 24), false, {false, true, false, true, false, true}},
        {SbVec3f(20, 16, 24), true, {true, false, true, false, true, false}},
        {SbVec3f(-12, -10, -14), false, {true, false, true, false, true, false}},
        {SbVec3f(-12, 18, 20), true, {false, true, true, false, true, false}},
    };
    const float h = EDGE * 0.5f;
    const SbVec3f centres[6] = {SbVec3f(0, h, h),    SbVec3f(EDGE, h, h), SbVec3f(h, 0, h),
                                SbVec3f(h, EDGE, h), SbVec3f(h, h, 0),    SbVec3f(h, h, EDGE)};
    SoPerspectiveCamera* camera = addCamera(cases[0].eye, SbVec3f(h, h, h));
    addMaterial(SbColor(0.8f, 0.8f, 0.8f), SbColor(1.0f, 1.0f, 1.0f));
    addVolume();
    OivVolumeProbe* probe = new OivVolumeProbe;
    m_root->addChild(probe);

    // The scene is built once; a case re-aims the camera and switches the mode, so the probe has
    // to pick its faces anew at the next apply.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "eye (" << c.eye[0] << ", " << c.eye[1] << ", "
                                          << c.eye[2] << ") inside " << c.inside);
        nodestest::aimCamera(camera, c.eye, SbVec3f(h, h, h) - c.eye);
        probe->setInside(c.inside);
        m_action.apply(m_root.get());
        // Each eye lies beyond the box on all three axes, so three faces turn towards it and three
        // away; either mode draws three.
        EXPECT_EQ(m_action.getRenderStats().slicesDrawn, 3);
        for (int face = 0; face < 6; ++face) {
            SCOPED_TRACE(face);
            // A face that is not drawn still has a centre pixel, which shows whatever else lies
            // there. Any two face codes differ by at least 80 in some channel, so a tolerance of
            // 20 cannot mistake one face for another.
            const Rgb seen = pixelAt(camera, centres[face]);
            if (c.shown[face])
                EXPECT_TRUE(near(seen, mapped(FACE_CODES[face])));
            else
                EXPECT_FALSE(near(seen, mapped(FACE_CODES[face]), 20));
        }
    }
}

TEST_F(RenderedProbeTest, ViewAngleShadingScalesTheSliceByItsBlendedEmissiveColour) {
    struct Case {
        bool shading;
        float degrees; // between the view direction and the slice normal
        int red;
    };
    // Emissive 1 blended towards diffuse 0.2 by the cosine: face-on 0.2, at 60 degrees 0.6.
    const Case cases[] = {
        {false, 0.0f, 255}, {false, 60.0f, 255}, {true, 0.0f, 51},
        {true, 60.0f, 153}, {true, -60.0f, 153},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.shading << " " << c.degrees);
        // The shading choice is a constructor argument of the slice, so the graph is emptied and
        // rebuilt for each case.
        m_root->removeAllChildren();
        const float h = EDGE * 0.5f;
        const float angle = c.degrees * 3.14159265f / 180.0f;
        // The eye circles the volume centre at radius 30 in the x-z plane: at 60 degrees it stands
        // at about (30, 4, 19), and -60 mirrors it, with the same cosine and so the same red.
        const SbVec3f eye(h + 30.0f * std::sin(angle), h, h + 30.0f * std::cos(angle));
        SoPerspectiveCamera* camera = addCamera(eye, SbVec3f(h, h, h));
        addMaterial(SbColor(0.2f, 0.2f, 0.2f), SbColor(1.0f, 1.0f, 1.0f));
        addVolume();
        // This replaces the face codes before the draw: with every sample at 255 the map gives
        // pure red, so the red channel reads back the emissive factor, 0.6 times 255 being 153.
        std::fill(m_samples.begin(), m_samples.end(), 255);
        OivOrthoSlice* slice = new OivOrthoSlice(c.shading);
        slice->axis.setValue(SoOrthoSlice::Z);
        slice->sliceNumber.setValue(4);
        m_root->addChild(slice);
        m_action.apply(m_root.get());
        // The slice's layer centre is z 4.5, the volume centre's pixel lies on it.
        EXPECT_TRUE(near(pixelAt(camera, SbVec3f(h, h, 4.5f)), {c.red, 0, 0}));
    }
}

} // namespace
