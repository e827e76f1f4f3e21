// Puts a bricked volume file into a scene and draws it: the library's volume reader feeds
// a volume data node, and a volume probe shows the faces of the volume that are turned to
// the viewer. The stand-in's render action rasterises the scene into memory, written here
// as a PPM picture (a real toolkit draws into its viewer's window instead).
//
//   probe_scene FILE.bvx OUT.ppm
#include <OivVolumeNodes/nodes/OivVolumeProbe.h>
#include <OivVolumeNodes/toolkit/OivVRBvxFileReader.h>
#include <OivVolumeNodes/toolkit/OivVolumeNodes.h>

#include <Inventor/SbLinear.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <VolumeViz/nodes/SoVolumeData.h>
#include <VolumeViz/nodes/SoVolumeRendering.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: probe_scene FILE.bvx OUT.ppm\n");
        return 2;
    }
    // The toolkit first, then the library, which registers its node classes with it.
    SoDB::init();
    SoVolumeRendering::init();
    OivVolumeNodes::init();

    // The reader borrows the name; the volume data node borrows the reader, so both
    // outlive the scene. The volume fills the box from -1 to 1.
    OivVRBvxFileReader reader;
    reader.setBVXFileName(argv[1]);
    SoSeparator* root = new SoSeparator;
    root->ref();
    SoPerspectiveCamera* camera = new SoPerspectiveCamera;
    camera->position.setValue(SbVec3f(3.0f, 2.5f, 4.0f));
    camera->pointAt(SbVec3f(0.0f, 0.0f, 0.0f));
    root->addChild(camera);
    // The slices show the colour map times the emissive colour, tinted by the angle at
    // which the viewer sees them: white keeps the map's own colours.
    SoMaterial* material = new SoMaterial;
    material->emissiveColor.setValue(SbColor(1.0f, 1.0f, 1.0f));
    root->addChild(material);
    SoVolumeData* volume = new SoVolumeData;
    volume->setReader(&reader);
    root->addChild(volume);
    root->addChild(new OivVolumeProbe);

    SoGLRenderAction render(SbViewportRegion(320, 240));
    render.setRasterizing(true);
    render.apply(root);
    const int slices = render.getRenderStats().slicesDrawn;
    const int pixels = render.getRenderStats().pixelsDrawn;
    root->unref();

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    const std::vector<unsigned char>& rgb = render.getFramebuffer();
    std::fprintf(out, "P6\n320 240\n255\n");
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
    if (std::fclose(out) != 0 || !written || rgb.size() != 320 * 240 * 3) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    // Seen from outside, a corner on: three faces.
    std::printf("drew %d probe faces, %d pixels, into %s\n", slices, pixels, argv[2]);
    return slices == 3 && pixels > 0 ? 0 : 1;
}
