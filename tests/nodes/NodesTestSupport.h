#pragma once

#include <Inventor/SbBox3f.h>
#include <Inventor/SbColor.h>
#include <Inventor/SbVec3f.h>
#include <Inventor/SbVec3s.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/fields/SoFieldData.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransform.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <gtest/gtest.h>

#include <vector>

namespace nodestest {

// Reaches a node class's protected field-table slot and built-in flag the way a subclass
// would.
template <class Base> struct Exposed : Base {
    using Base::Base;
    static const SoFieldData** slot() { return Base::getFieldDataPtr(); }
    bool builtIn() const { return this->isBuiltIn; }
};

// What the process-wide first call of OivVolumeNodes::init did, recorded by the test
// environment (types can be registered only once per process).
struct FirstInit {
    bool initializedBefore = true;
    bool initializedAfter = false;
    int typesBefore = 0;
    int typesAfter = 0;
    int actionIndexBefore = 0;
    int actionIndexAfter = 0;
};
const FirstInit& firstInit();

// Holds one reference on a node for the scope.
template <class T> class Ref {
public:
    explicit Ref(T* node) : m_node(node) { m_node->ref(); }
    ~Ref() { m_node->unref(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return m_node; }
    T* operator->() const { return m_node; }

private:
    T* m_node;
};

// A perspective camera at position looking along direction.
SoPerspectiveCamera* makeCamera(const SbVec3f& position, const SbVec3f& direction);
void aimCamera(SoPerspectiveCamera* camera, const SbVec3f& position, const SbVec3f& direction);

// A volume over box whose samples live in the caller's buffer (resized here), which must
// outlive the node.
SoVolumeData* makeVolume(std::vector<unsigned char>& samples, const SbVec3s& dimension,
                         const SbBox3f& box);

// One render traversal of the graph; the slices it drew and the state's push counters.
struct RenderResult {
    std::vector<SoGLRenderAction::SliceDraw> draws;
    int pushes = 0;
    int pops = 0;
    int depthAfter = 0;
};
RenderResult render(SoNode* root);

// camera, material, volume, transform, then the slice under test followed by a plain slice
// of type Witness that shows the colours in force after it.
template <class Witness> class SliceScene : public ::testing::Test {
protected:
    SliceScene()
        : root(new SoSeparator), camera(makeCamera(SbVec3f(0, 0, 5), SbVec3f(0, 0, -1))),
          material(new SoMaterial), transform(new SoTransform), witness(new Witness) {
        root->addChild(camera);
        root->addChild(material);
        root->addChild(makeVolume(samples, SbVec3s(8, 8, 8), SbBox3f(-1, -1, -1, 1, 1, 1)));
        root->addChild(transform);
    }

    void setColours(const SbColor& diffuse, const SbColor& emissive) {
        material->diffuseColor.setValue(diffuse);
        material->emissiveColor.setValue(emissive);
    }
    void look(const SbVec3f& direction) {
        SbVec3f d = direction;
        d.normalize();
        aimCamera(camera, d * -5.0f, d);
    }
    // Renders with the slice in place; expects it and the witness drawn, in that order.
    RenderResult renderWith(SoNode* slice) {
        const int at = root->getNumChildren();
        root->addChild(slice);
        root->addChild(witness.get());
        RenderResult result = render(root.get());
        root->removeChild(at + 1);
        root->removeChild(at);
        return result;
    }

    std::vector<unsigned char> samples;
    Ref<SoSeparator> root;
    SoPerspectiveCamera* camera;
    SoMaterial* material;
    SoTransform* transform;
    Ref<Witness> witness;
};

::testing::AssertionResult nearVec(const SbVec3f& actual, const SbVec3f& expected,
                                   float tolerance = 1e-5f);

} // namespace nodestest
