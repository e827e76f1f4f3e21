/*
 * Tests how actions walk a scene graph: reference counting, the scoping of state elements,
 * switches, callbacks, cameras, searches and bounding boxes. Many tests build a small graph, place
 * callback nodes in it as probes and apply an action; recordCB copies the traversal state at that
 * moment into m_seen, which the test reads afterwards. Copying is needed because a separator has
 * popped its state by the time apply() returns. Graphs handed to root() are released in TearDown,
 * after the test body has ended, so data that their nodes still use then must outlive the body.
 */
#include "StandinTestSupport.h"

#include <Inventor/SoPath.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/elements/SoDrawStyleElement.h>
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSwitch.h>
#include <Inventor/nodes/SoTransform.h>
#include <Inventor/nodes/SoTransformSeparator.h>
#include <Inventor/nodes/SoTranslation.h>
#include <VolumeViz/elements/SoROIElement.h>
#include <VolumeViz/elements/SoVolumeDataElement.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>
#include <VolumeViz/nodes/SoROI.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <string>
#include <vector>

namespace {

using standintest::closeTo;
using standintest::Toolkit;

// Counts its destruction, so tests can see when reference counting deletes it.
class TrackedNode : public SoNode {
public:
    // The destructor writes through this pointer, so the counter has to outlive the node. Tests
    // keep it in a local variable and therefore must see their tracked nodes deleted before they
    // return.
    explicit TrackedNode(int* destroyed) : m_destroyed(destroyed) {}

protected:
    ~TrackedNode() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

// What a callback node saw at each call.
struct Seen {
    // The vectors run in parallel: each call adds one entry to each, so labels[i] and depth[i]
    // describe the same call as long as the vectors are cleared together.
    std::vector<std::string> labels;
    std::vector<SoType> actionTypes;
    std::vector<SbColor> emissive;
    std::vector<SbMatrix> model;
    std::vector<int> depth;
};

struct Probe {
    Seen* seen;
    std::string label;
};

// Reads go through the action's own state, which must not be null. The entries are copies and stay
// valid after the state is popped.
void recordCB(void* userData, SoAction* action) {
    Probe* p = static_cast<Probe*>(userData);
    SoState* state = action->getState();
    p->seen->labels.push_back(p->label);
    p->seen->actionTypes.push_back(action->getTypeId());
    p->seen->emissive.push_back(SoLazyElement::getEmissive(state));
    p->seen->model.push_back(SoModelMatrixElement::get(state));
    p->seen->depth.push_back(state->getDepth());
}

class Traversal : public Toolkit {
protected:
    // Runs before the fixture's members are destroyed, so the probes still exist while the graphs
    // are released.
    void TearDown() override {
        for (SoNode* n : m_roots)
            n->unref();
    }
    // Takes the one reference that keeps a graph alive through apply() and the checks; children
    // need none, since their group references them.
    template <class T> T* root(T* node) {
        node->ref();
        m_roots.push_back(node);
        return node;
    }
    SoCallback* probe(const std::string& label) {
        // Each Probe has its own heap allocation because the callback keeps its address: stored
        // directly in the vector, it could move at the next push_back.
        m_probes.push_back(std::unique_ptr<Probe>(new Probe{&m_seen, label}));
        SoCallback* cb = new SoCallback;
        cb->setCallback(&recordCB, m_probes.back().get());
        return cb;
    }
    static SoMaterial* emissive(float r, float g, float b) {
        SoMaterial* m = new SoMaterial;
        m->emissiveColor.setValue(r, g, b);
        return m;
    }

    Seen m_seen;
    std::vector<std::unique_ptr<Probe>> m_probes;
    std::vector<SoNode*> m_roots;
    SbViewportRegion m_vp{100, 100};
};

TEST_F(Traversal, ReferenceCountingDeletesAtZero) {
    int destroyed = 0;
    TrackedNode* node = new TrackedNode(&destroyed);
    EXPECT_EQ(node->getRefCount(), 0);
    node->ref();
    node->ref();
    EXPECT_EQ(node->getRefCount(), 2);
    node->unref();
    EXPECT_EQ(destroyed, 0);
    // Takes the count from 1 to 0 without deleting. The node stays usable, and the next ref() and
    // unref() go 0, 1, 0 and this time delete it.
    node->unrefNoDelete();
    EXPECT_EQ(node->getRefCount(), 0);
    EXPECT_EQ(destroyed, 0);
    node->ref();
    node->unref();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Traversal, GroupsReferenceTheirChildren) {
    int destroyed = 0;
    SoGroup* group = root(new SoGroup);
    TrackedNode* a = new TrackedNode(&destroyed);
    TrackedNode* b = new TrackedNode(&destroyed);
    TrackedNode* c = new TrackedNode(&destroyed);
    group->addChild(a);
    group->addChild(b);
    // The order is now c, a, b; the null child below is not added, which leaves three.
    group->insertChild(c, 0);
    group->addChild(nullptr);
    EXPECT_EQ(a->getRefCount(), 1);
    ASSERT_EQ(group->getNumChildren(), 3);
    EXPECT_EQ(group->getChild(0), c);
    EXPECT_EQ(group->getChild(2), b);
    EXPECT_EQ(group->getChild(3), nullptr);
    EXPECT_EQ(group->getChild(-1), nullptr);
    EXPECT_EQ(group->findChild(b), 2);
    EXPECT_EQ(group->findChild(group), -1);

    group->removeChild(c); // by node
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(group->findChild(a), 0);
    // a has count 1 here, so releasing the old child before referencing the new one would delete
    // it.
    group->replaceChild(0, a); // the same node survives its own replacement
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(a->getRefCount(), 1);

    TrackedNode* d = new TrackedNode(&destroyed);
    group->replaceChild(a, d);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(group->getChild(0), d);
    group->removeChild(7);
    group->replaceChild(9, d);
    group->replaceChild(0, nullptr);
    EXPECT_EQ(group->getNumChildren(), 2);

    group->insertChild(new TrackedNode(&destroyed), 99); // clamped to the end
    EXPECT_EQ(group->getNumChildren(), 3);
    group->removeChild(0);
    EXPECT_EQ(destroyed, 3);
    // The group itself lives until TearDown, when destroyed is out of scope. Emptying it here lets
    // the last two of the five tracked nodes count themselves while the variable still exists.
    group->removeAllChildren();
    EXPECT_EQ(destroyed, 5);
}

TEST_F(Traversal, DestroyingAGroupReleasesItsChildren) {
    int destroyed = 0;
    SoSeparator* sep = new SoSeparator;
    sep->ref();
    TrackedNode* shared = new TrackedNode(&destroyed);
    // With this extra reference shared has count 2 once added. Destroying the separator brings it
    // to 1, while the other child falls to 0 and is deleted.
    shared->ref();
    sep->addChild(shared);
    sep->addChild(new TrackedNode(&destroyed));
    sep->unref();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(shared->getRefCount(), 1);
    shared->unref();
    EXPECT_EQ(destroyed, 2);
}

TEST_F(Traversal, ApplyDoesNotDeleteAnUnreferencedRoot) {
    int destroyed = 0;
    SoSeparator* sep = new SoSeparator;
    sep->addChild(new TrackedNode(&destroyed));
    SoGLRenderAction render(m_vp);
    // The root has count 0 here. A traversal that referenced it and let go with a plain unref()
    // would delete it on the way out.
    render.apply(sep);
    EXPECT_EQ(sep->getRefCount(), 0);
    EXPECT_EQ(destroyed, 0);
    sep->ref();
    sep->unref();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Traversal, StatePushAndPopScopeTheElements) {
    SoGLRenderAction action(m_vp);
    SoState* state = action.getState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getDepth(), 0);
    EXPECT_EQ(SoLazyElement::getDiffuse(state, 0), SbColor(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(SoLazyElement::getEmissive(state), SbColor(0, 0, 0));

    const SbColor red(1, 0, 0), green(0, 1, 0);
    SoLazyElement::setEmissive(state, &red);
    // What is set from here to the pop belongs to level 1. Red was set at level 0 and has to
    // reappear, while diffuse, model matrix and draw style return to their defaults.
    state->push();
    EXPECT_EQ(state->getDepth(), 1);
    EXPECT_EQ(SoLazyElement::getEmissive(state), red); // copied into the new level
    SoLazyElement::setEmissive(state, &green);
    SoLazyElement::setDiffuse(state, nullptr, 1, &green);
    SoModelMatrixElement::translateBy(state, nullptr, SbVec3f(1, 2, 3));
    SoDrawStyleElement::set(state, SoDrawStyleElement::INVISIBLE);
    EXPECT_EQ(SoLazyElement::getDiffuse(state, 0), green);
    EXPECT_EQ(SoLazyElement::getDiffuse(state, 3), green);
    state->pop();
    EXPECT_EQ(SoLazyElement::getEmissive(state), red);
    EXPECT_EQ(SoLazyElement::getDiffuse(state, 0), SbColor(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(SoModelMatrixElement::get(state), SbMatrix::identity());
    EXPECT_EQ(SoDrawStyleElement::get(state), SoDrawStyleElement::FILLED);

    // A pop with nothing pushed is counted but keeps the base level.
    state->pop();
    EXPECT_EQ(state->getDepth(), 0);
    EXPECT_EQ(state->getPushCount(), 1);
    EXPECT_EQ(state->getPopCount(), 2);
    EXPECT_EQ(SoLazyElement::getEmissive(state), red);

    // Null pointers are ignored; a null state reads the defaults.
    SoLazyElement::setEmissive(state, nullptr);
    SoLazyElement::setDiffuse(state, nullptr, 0, &green);
    EXPECT_EQ(SoLazyElement::getEmissive(state), red);
    EXPECT_EQ(SoLazyElement::getEmissive(nullptr), SbColor(0, 0, 0));
    EXPECT_EQ(SoVolumeDataElement::get(nullptr), nullptr);
    EXPECT_EQ(SoROIElement::get(nullptr), nullptr);
}

TEST_F(Traversal, SeparatorKeepsItsChildrensStateToItself) {
    SoSeparator* top = root(new SoSeparator);
    SoSeparator* inner = new SoSeparator;
    inner->addChild(emissive(1, 0, 0));
    SoTranslation* t = new SoTranslation;
    t->translation.setValue(5, 0, 0);
    inner->addChild(t);
    inner->addChild(probe("inside"));
    top->addChild(inner);
    top->addChild(probe("after"));

    SoGLRenderAction render(m_vp);
    render.apply(top);
    ASSERT_EQ(m_seen.labels, (std::vector<std::string>{"inside", "after"}));
    EXPECT_EQ(m_seen.emissive[0], SbColor(1, 0, 0));
    EXPECT_EQ(m_seen.emissive[1], SbColor(0, 0, 0));
    // Row 3 of the matrix holds the translation, as points are multiplied as row vectors.
    EXPECT_EQ(m_seen.model[0][3][0], 5.0f);
    EXPECT_EQ(m_seen.model[1], SbMatrix::identity());
    // Each separator pushes once: top gives depth 1, inner depth 2. The probe after inner runs at
    // depth 1 again.
    EXPECT_EQ(m_seen.depth[0], 2);
    EXPECT_EQ(m_seen.depth[1], 1);
    EXPECT_EQ(render.getState()->getPushCount(), 2);
    EXPECT_EQ(render.getState()->getPopCount(), 2);
    EXPECT_EQ(render.getState()->getDepth(), 0);

    // A fresh apply starts from a fresh state.
    render.apply(top);
    EXPECT_EQ(render.getState()->getPushCount(), 2);
}

TEST_F(Traversal, TransformSeparatorRestoresOnlyTheModelMatrix) {
    // A plain group pushes nothing, so the push count of 0 at the end shows that
    // SoTransformSeparator restores the matrix without a state push. That is why the blue set
    // inside it reaches the probe.
    SoGroup* top = root(new SoGroup);
    SoTransformSeparator* ts = new SoTransformSeparator;
    SoTranslation* t = new SoTranslation;
    t->translation.setValue(0, 0, 7);
    ts->addChild(t);
    ts->addChild(emissive(0, 0, 1));
    top->addChild(ts);
    top->addChild(probe("after"));

    SoGLRenderAction render(m_vp);
    render.apply(top);
    ASSERT_EQ(m_seen.labels.size(), 1u);
    EXPECT_EQ(m_seen.model[0], SbMatrix::identity());
    EXPECT_EQ(m_seen.emissive[0], SbColor(0, 0, 1));
    EXPECT_EQ(render.getState()->getPushCount(), 0);
}

TEST_F(Traversal, TransformsStackOntoTheModelMatrix) {
    SoSeparator* top = root(new SoSeparator);
    SoTranslation* t = new SoTranslation;
    t->translation.setValue(1, 0, 0);
    SoTransform* xf = new SoTransform;
    xf->scaleFactor.setValue(2, 2, 2);
    xf->rotation.setValue(SbVec3f(0, 0, 1), 3.14159265f / 2);
    // The node nearest the leaf acts on the point first. With the two swapped, (1, 0, 0) would be
    // moved to (2, 0, 0), scaled to (4, 0, 0) and turned to (0, 4, 0).
    top->addChild(t);
    top->addChild(xf);
    top->addChild(probe("leaf"));

    SoGLRenderAction render(m_vp);
    render.apply(top);
    ASSERT_EQ(m_seen.model.size(), 1u);
    // Local (1, 0, 0): scaled to (2, 0, 0), turned to (0, 2, 0), then moved by (1, 0, 0).
    SbVec3f p;
    m_seen.model[0].multVecMatrix(SbVec3f(1, 0, 0), p);
    EXPECT_TRUE(closeTo(p, SbVec3f(1, 2, 0)));
}

TEST_F(Traversal, SwitchTraversesTheChosenChild) {
    struct Case {
        int32_t which;
        std::vector<std::string> expected;
    };
    // Index 3 is one past the last child, and -7 matches neither a child nor a special constant.
    // SO_SWITCH_INHERIT selects nothing here, as the switch is the root and has no outer switch to
    // take a value from.
    const Case cases[] = {
        {SO_SWITCH_NONE, {}},    {0, {"c0"}}, {2, {"c2"}}, {SO_SWITCH_ALL, {"c0", "c1", "c2"}},
        {SO_SWITCH_INHERIT, {}}, {3, {}},     {-7, {}},
    };
    SoSwitch* sw = root(new SoSwitch);
    EXPECT_EQ(sw->whichChild.getValue(), SO_SWITCH_NONE);
    sw->addChild(probe("c0"));
    sw->addChild(probe("c1"));
    sw->addChild(probe("c2"));
    SoGLRenderAction render(m_vp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        m_seen.labels.clear();
        sw->whichChild.setValue(c.which);
        render.apply(sw);
        EXPECT_EQ(m_seen.labels, c.expected);
    }
    EXPECT_EQ(render.getState()->getPushCount(), 0);
}

TEST_F(Traversal, CallbackIsCalledForEveryAction) {
    SoSeparator* top = root(new SoSeparator);
    top->addChild(probe("cb"));

    // Has no type of its own, so getTypeId() reports that of SoAction, which the last type check
    // expects.
    class PlainAction : public SoAction {};
    SoGLRenderAction render(m_vp);
    SoGetBoundingBoxAction box(m_vp);
    SoSearchAction search;
    // The graph holds no camera, so the search cannot end early on a match and gets to the
    // callback.
    search.setType(SoPerspectiveCamera::getClassTypeId());
    SoWriteAction write;
    PlainAction plain;
    for (SoAction* a : std::vector<SoAction*>{&render, &box, &search, &write, &plain})
        a->apply(top);
    ASSERT_EQ(m_seen.actionTypes.size(), 5u);
    EXPECT_EQ(m_seen.actionTypes[0], SoGLRenderAction::getClassTypeId());
    EXPECT_EQ(m_seen.actionTypes[1], SoGetBoundingBoxAction::getClassTypeId());
    EXPECT_EQ(m_seen.actionTypes[2], SoSearchAction::getClassTypeId());
    EXPECT_EQ(m_seen.actionTypes[3], SoWriteAction::getClassTypeId());
    EXPECT_EQ(m_seen.actionTypes[4], SoAction::getClassTypeId());

    // Without a function the node does nothing.
    SoCallback* silent = root(new SoCallback);
    render.apply(silent);
    EXPECT_EQ(m_seen.actionTypes.size(), 5u);
}

// The tail of the current path is the callback node itself, and the group given as user data holds
// the only reference the test made to it. The traversal has to cope with a node and a child list
// that change under it.
void removeSelfCB(void* userData, SoAction* action) {
    SoGroup* parent = static_cast<SoGroup*>(userData);
    parent->removeChild(action->getCurPathTail());
}

TEST_F(Traversal, ChildRemovedDuringItsOwnTraversal) {
    int destroyed = 0;
    SoSeparator* top = new SoSeparator;
    // Held by hand rather than by root(), so the graph can be destroyed while the counter is still
    // in scope.
    top->ref();
    SoCallback* cb = new SoCallback;
    cb->setCallback(&removeSelfCB, top);
    top->addChild(cb);
    top->addChild(new TrackedNode(&destroyed));
    top->addChild(probe("last"));
    SoGLRenderAction render(m_vp);
    render.apply(top);
    EXPECT_EQ(top->getNumChildren(), 2);
    EXPECT_EQ(m_seen.labels, (std::vector<std::string>{"last"}));
    top->unref();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Traversal, CycleIsCutOff) {
    SoGroup* loop = root(new SoGroup);
    loop->addChild(probe("p"));
    // The group now references itself and has count 2. Without the removal at the end, TearDown
    // would only bring it to 1 and never delete it.
    loop->addChild(loop);
    SoGLRenderAction render(m_vp);
    render.apply(loop);
    // Each nested visit of loop calls the probe once, so the number of labels measures how deep
    // the traversal went.
    EXPECT_EQ(static_cast<int>(m_seen.labels.size()), SoAction::MAX_TRAVERSAL_DEPTH - 1);
    loop->removeChild(loop); // break the reference cycle again
}

TEST_F(Traversal, CameraSetsTheViewVolume) {
    SoSeparator* top = root(new SoSeparator);
    SoPerspectiveCamera* cam = new SoPerspectiveCamera;
    cam->position.setValue(50, 25, 1000);
    top->addChild(cam);
    // Receives a copy during the traversal. A lambda without captures converts to a plain function
    // pointer, so the target has to come in through the user data.
    SbViewVolume seen;
    SoCallback* cb = new SoCallback;
    cb->setCallback(
        [](void* data, SoAction* action) {
            *static_cast<SbViewVolume*>(data) = SoViewVolumeElement::get(action->getState());
        },
        &seen);
    top->addChild(cb);
    SoGLRenderAction render(m_vp);
    render.apply(top);
    EXPECT_TRUE(closeTo(seen.getProjectionPoint(), SbVec3f(50, 25, 1000)));
    EXPECT_TRUE(closeTo(seen.getProjectionDirection(), SbVec3f(0, 0, -1)));
    EXPECT_EQ(seen.getProjectionType(), SbViewVolume::PERSPECTIVE);
}

TEST_F(Traversal, VolumeElementsAreScopedBySeparators) {
    SoSeparator* top = root(new SoSeparator);
    SoSeparator* inner = new SoSeparator;
    SoVolumeData* data = new SoVolumeData;
    SoROI* roi = new SoROI;
    inner->addChild(data);
    inner->addChild(roi);
    struct Capture {
        std::vector<SoVolumeData*> data;
        std::vector<SoROI*> roi;
    } capture;
    // Stores node pointers, null where the element is not set. The callback in comes after both
    // nodes within inner and sees them; out runs after inner has popped its state and sees
    // neither.
    SoCallbackCB* grab = [](void* user, SoAction* action) {
        Capture* c = static_cast<Capture*>(user);
        c->data.push_back(SoVolumeDataElement::get(action->getState()));
        c->roi.push_back(SoROIElement::get(action->getState()));
    };
    SoCallback* in = new SoCallback;
    in->setCallback(grab, &capture);
    SoCallback* out = new SoCallback;
    out->setCallback(grab, &capture);
    inner->addChild(in);
    top->addChild(inner);
    top->addChild(out);
    SoGLRenderAction render(m_vp);
    render.apply(top);
    ASSERT_EQ(capture.data.size(), 2u);
    EXPECT_EQ(capture.data[0], data);
    EXPECT_EQ(capture.roi[0], roi);
    EXPECT_EQ(capture.data[1], nullptr);
    EXPECT_EQ(capture.roi[1], nullptr);
}

TEST_F(Traversal, SearchByTypeNameAndNode) {
    SoSeparator* top = root(new SoSeparator);
    // whichChild keeps its default, SO_SWITCH_NONE, so a normal traversal does not get to hidden.
    // In graph order the slices are hidden, visible and the unnamed one.
    SoSwitch* sw = new SoSwitch;
    SoOrthoSlice* hidden = new SoOrthoSlice;
    sw->addChild(hidden);
    SoOrthoSlice* visible = new SoOrthoSlice;
    visible->setName("Visible");
    SoGroup* group = new SoGroup;
    group->addChild(visible);
    top->addChild(sw);
    top->addChild(group);
    top->addChild(new SoOrthoSlice);

    SoSearchAction search;
    search.setType(SoOrthoSlice::getClassTypeId());
    search.apply(top);
    ASSERT_NE(search.getPath(), nullptr);
    EXPECT_EQ(search.getPath()->getTail(), visible); // the switch hides the other one
    EXPECT_EQ(search.getPath()->getHead(), top);
    EXPECT_EQ(search.getPath()->getLength(), 3);
    EXPECT_EQ(search.getPath()->getNode(1), group);

    // The type set above is still in force: two slices are reachable, and searching all children
    // adds the one below the switch. That setting also stays on for the LAST search.
    search.setInterest(SoSearchAction::ALL);
    search.apply(top);
    EXPECT_EQ(search.getPaths().getLength(), 2);
    search.setSearchingAll(true);
    search.apply(top);
    EXPECT_EQ(search.getPaths().getLength(), 3);
    search.setInterest(SoSearchAction::LAST);
    search.apply(top);
    ASSERT_EQ(search.getPaths().getLength(), 1);
    EXPECT_EQ(search.getPath()->getTail(), top->getChild(2));

    // Derived types count only when allowed.
    search.reset();
    // No node here has exactly the type SoShape; the slices derive from it and match only when the
    // second argument is true.
    search.setType(SoShape::getClassTypeId(), false);
    search.apply(top);
    EXPECT_EQ(search.getPath(), nullptr);
    search.setType(SoShape::getClassTypeId(), true);
    search.apply(top);
    EXPECT_NE(search.getPath(), nullptr);

    search.reset();
    search.setName("Visible");
    search.apply(top);
    ASSERT_NE(search.getPath(), nullptr);
    EXPECT_EQ(search.getPath()->getTail(), visible);

    search.reset();
    search.setNode(hidden);
    search.setSearchingAll(true);
    search.apply(top);
    ASSERT_NE(search.getPath(), nullptr);
    EXPECT_EQ(search.getPath()->getNode(1), sw);

    search.reset();
    search.apply(top); // no criterion: nothing matches
    EXPECT_EQ(search.getPath(), nullptr);
}

TEST_F(Traversal, BoundingBoxOfVolumeAndSlice) {
    SoSeparator* top = root(new SoSeparator);
    SoTranslation* t = new SoTranslation;
    t->translation.setValue(10, 0, 0);
    SoVolumeData* data = new SoVolumeData;
    // Static, so the buffer still exists when TearDown releases the volume node after the test
    // body.
    static unsigned char samples[4 * 4 * 4] = {};
    data->setVolumeData(SbVec3s(4, 4, 4), samples, SoVolumeData::UNSIGNED_BYTE);
    data->setVolumeSize(SbBox3f(0, 0, 0, 4, 8, 2));
    top->addChild(t);
    top->addChild(data);

    SoGetBoundingBoxAction box(m_vp);
    box.apply(top);
    EXPECT_EQ(box.getBoundingBox(), SbBox3f(10, 0, 0, 14, 8, 2));

    // A slice spans one voxel layer of the current volume, at the layer's centres.
    SoOrthoSlice* slice = root(new SoOrthoSlice);
    slice->axis = SoOrthoSlice::Y;
    // The volume is 8 units high in y with 4 voxels, so a layer is 2 thick; layer 1 covers 2 to 4
    // and its centre is 3. The box is flat there and spans the full x and z range.
    slice->sliceNumber.setValue(1u);
    SoGetBoundingBoxAction sliceBox(m_vp);
    // The volume is put into the state by hand and traverse() is used, since apply() would begin
    // with a fresh state and lose it. The translation takes no part, so x starts at 0.
    SoVolumeDataElement::set(sliceBox.getState(), data);
    sliceBox.traverse(slice);
    EXPECT_EQ(sliceBox.getBoundingBox(), SbBox3f(0, 3, 0, 4, 3, 2));

    // Without volume data a slice has no box.
    SoGetBoundingBoxAction none(m_vp);
    none.apply(slice);
    EXPECT_TRUE(none.getBoundingBox().isEmpty());
}

} // namespace
