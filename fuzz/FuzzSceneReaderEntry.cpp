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

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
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

// Two scene texts agree when their tokens do, numbers within a relative 1e-4: values such
// as a plane's normal are normalised on every read, which moves their last digits.
bool sameScene(const std::string& a, const std::string& b) {
    std::istringstream left(a), right(b);
    std::string x, y;
    for (;;) {
        const bool moreLeft = static_cast<bool>(left >> x);
        const bool moreRight = static_cast<bool>(right >> y);
        if (moreLeft != moreRight) {
            return false;
        }
        if (!moreLeft) {
            return true;
        }
        if (x == y) {
            continue;
        }
        char* endX = nullptr;
        char* endY = nullptr;
        const double u = std::strtod(x.c_str(), &endX);
        const double v = std::strtod(y.c_str(), &endY);
        if (*endX != '\0' || *endY != '\0' || endX == x.c_str() || endY == y.c_str()) {
            return false;
        }
        const double scale = std::max({1.0, std::fabs(u), std::fabs(v)});
        if (!(std::fabs(u - v) <= 1e-4 * scale)) {
            return false;
        }
    }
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

    // What was read is written as a scene that reads back, and from there on a write of
    // what was read gives the same scene again. (The first round may drop what the text
    // cannot carry back: the writer tells apart two nodes of one name as "a" and "a+0",
    // and the reader does not take "a+0" for a name.)
    const std::string first = write(root);
    SoSeparator* once = read(first.data(), first.size());
    OIVVN_FUZZ_CHECK(once != nullptr);
    // readAll wraps the written top-level separator in one more.
    if (once && once->getNumChildren() == 1) {
        const std::string second = write(once->getChild(0));
        SoSeparator* twice = read(second.data(), second.size());
        OIVVN_FUZZ_CHECK(twice != nullptr && twice->getNumChildren() == 1);
        if (twice && twice->getNumChildren() == 1) {
            OIVVN_FUZZ_CHECK(sameScene(write(twice->getChild(0)), second));
        }
        if (twice) {
            twice->unref();
        }
    } else {
        OIVVN_FUZZ_CHECK(!once);
    }
    if (once) {
        once->unref();
    }
    root->unref();
    return 0;
}

} // namespace oivvnfuzz
