// Puts a bricked volume file into a scene and draws it: the library's volume reader feeds a
// volume data node, and a volume probe shows the faces of the volume turned to the viewer.
// The stand-in's render action rasterises the scene into memory, written here as a PPM
// picture; a real toolkit draws into its viewer's window instead.
//
//   probe_scene FILE.bvx OUT.ppm
#include <OivVolumeNodes/nodes/OivVolumeProbe.h>
#include <OivVolumeNodes/toolkit/OivVRBvxFileReader.h>
#include <OivVolumeNodes/toolkit/OivVolumeNodes.h>
#include <OivVolumeNodes/vv/vvAtomicOutput.h>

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

    // The reader borrows the name and the volume data node borrows the reader, so both
    // outlive the scene. The volume fills the box from -1 to 1.
    OivVRBvxFileReader reader;
    reader.setBVXFileName(argv[1]);
    SoSeparator* root = new SoSeparator;
    root->ref();
    SoPerspectiveCamera* camera = new SoPerspectiveCamera;
    camera->position.setValue(SbVec3f(3.0f, 2.5f, 4.0f));
    camera->pointAt(SbVec3f(0.0f, 0.0f, 0.0f));
    root->addChild(camera);
    // Slices show the colour map times the emissive colour (and, shaded, the angle at
    // which they are seen): white keeps the map's own colours.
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
    root->unref();

    // Seen from outside, a corner on, the probe shows three faces.
    const SoGLRenderAction::RenderStats& drawn = render.getRenderStats();
    const std::vector<unsigned char>& rgb = render.getFramebuffer();
    // Written beside the picture's name, which it replaces only when complete.
    vvAtomicOutput output(argv[2]);
    std::FILE* out = std::fopen(output.temporary().c_str(), "wb");
    bool ok = out && std::fprintf(out, "P6\n320 240\n255\n") > 0 &&
              std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
    ok = (out && std::fclose(out) == 0) && ok;
    ok = ok && output.commit();
    std::printf("drew %d probe faces, %d pixels, into %s\n", drawn.slicesDrawn, drawn.pixelsDrawn,
                argv[2]);
    return ok && drawn.slicesDrawn == 3 && drawn.pixelsDrawn > 0 ? 0 : 1;
}
