#include "FuzzEntries.h"

#include "OivVolumeNodes/toolkit/OivVolumeNodes.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <VolumeViz/nodes/SoVolumeRendering.h>

#include <string>

namespace oivvnfuzz {

namespace {

// The toolkit and the library are initialised once per process, as a host does it.
void initialiseOnce() {
    static const bool initialised = [] {
        SoDB::init();
        SoVolumeRendering::init();
        OivVolumeNodes::init();
        return true;
    }();
    (void)initialised;
}

std::string write(SoNode* root) {
    SoWriteAction action;
    action.apply(root);
    void* buffer = nullptr;
    std::size_t size = 0;
    if (!action.getOutput()->getBuffer(buffer, size) || !buffer) {
        return std::string();
    }
    return std::string(static_cast<const char*>(buffer), size);
}

SoSeparator* read(const void* data, std::size_t size) {
    SoInput in;
    in.setBuffer(data, size);
    SoSeparator* root = SoDB::readAll(&in);
    if (root) {
        root->ref();
    }
    return root;
}

} // namespace

int fuzzSceneReader(const std::uint8_t* data, std::size_t size) {
    initialiseOnce();
    SoSeparator* root = read(data, size);
    if (!root) {
        return 0;
    }
    // Traversals of whatever the text built: no node may trip over field values it read.
    const SbViewportRegion viewport(64, 48);
    SoGetBoundingBoxAction bounds(viewport);
    bounds.apply(root);
    SoGLRenderAction render(viewport);
    render.apply(root);

    // What was read is written as a scene that reads back to the same text.
    const std::string text = write(root);
    SoSeparator* again = read(text.data(), text.size());
    OIVVN_FUZZ_CHECK(again != nullptr);
    if (again) {
        // readAll wraps the written top-level separator in one more.
        OIVVN_FUZZ_CHECK(again->getNumChildren() == 1);
        if (again->getNumChildren() == 1) {
            OIVVN_FUZZ_CHECK(write(again->getChild(0)) == text);
        }
        again->unref();
    }
    root->unref();
    return 0;
}

} // namespace oivvnfuzz
