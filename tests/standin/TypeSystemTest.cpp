/*
 * Tests the run-time type registry, the initialisation of the toolkit and its locks. Types are
 * looked up by name, compared with the class's own type, followed to their parents and used to
 * create nodes; an extra node class is registered with a factory and a dynamic type. The threaded
 * tests count the types after racing registrations, and use a flag set just before an unlock to
 * show that another thread had to wait. The registry is global, so tests that count types compare
 * with a count taken at their start.
 */
#include "StandinTestSupport.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoType.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/fields/SoFieldData.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>
#include <Inventor/nodes/SoSwitch.h>
#include <Inventor/nodes/SoTransform.h>
#include <Inventor/nodes/SoTransformSeparator.h>
#include <Inventor/nodes/SoTranslation.h>
#include <Inventor/threads/SbThreadRWMutex.h>
#include <VolumeViz/nodes/SoObliqueSlice.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>
#include <VolumeViz/nodes/SoROI.h>
#include <VolumeViz/nodes/SoVolumeData.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using standintest::Toolkit;

// A node class registered from outside the toolkit, the way extension libraries do it.
class ExtensionNode : public SoSeparator {
public:
    // Bad until the test that registers the class assigns it; before that, a node without a
    // dynamic type reports a bad type.
    static SoType classType;
    // Factory handed to SoType::createType(). The type it receives becomes the node's dynamic
    // type. The node is returned as void* and unreferenced, so the caller has to cast it back and
    // ref() it.
    static void* create(SoType* type) {
        ExtensionNode* node = new ExtensionNode;
        if (type != nullptr)
            node->setDynamicType(type);
        return node;
    }
    // The dynamic type wins; a node made with plain new has none and reports classType.
    SoType getTypeId() const override {
        return getDynamicType() != nullptr ? *getDynamicType() : classType;
    }
    const char* getFileFormatName() const override { return "Separator"; }
    bool builtIn() const { return isBuiltIn; }
    // Clears the flag that the base class sets; a subclass that leaves it alone reports true, as
    // BuiltInNodesAreMarkedBuiltIn checks.
    ExtensionNode() { isBuiltIn = false; }
};
SoType ExtensionNode::classType;

class TypeSystem : public Toolkit {};

TEST_F(TypeSystem, CoreAndVolumeTypesAreRegisteredUnderTheirFileNames) {
    struct Case {
        const char* name;
        SoType classType;
        SoType parent;
        bool creatable;
    };
    // Built inside the test, after the fixture has initialised the toolkit, so the
    // getClassTypeId() calls return registered types. The names lack the So prefix, and SoNode and
    // SoShape are the two that cannot be created.
    const Case cases[] = {
        {"Node", SoNode::getClassTypeId(), SoFieldContainer::getClassTypeId(), false},
        {"Group", SoGroup::getClassTypeId(), SoNode::getClassTypeId(), true},
        {"Separator", SoSeparator::getClassTypeId(), SoGroup::getClassTypeId(), true},
        {"TransformSeparator", SoTransformSeparator::getClassTypeId(), SoGroup::getClassTypeId(),
         true},
        {"Switch", SoSwitch::getClassTypeId(), SoGroup::getClassTypeId(), true},
        {"Callback", SoCallback::getClassTypeId(), SoNode::getClassTypeId(), true},
        {"Translation", SoTranslation::getClassTypeId(), SoNode::getClassTypeId(), true},
        {"Transform", SoTransform::getClassTypeId(), SoNode::getClassTypeId(), true},
        {"Material", SoMaterial::getClassTypeId(), SoNode::getClassTypeId(), true},
        {"DrawStyle", SoDrawStyle::getClassTypeId(), SoNode::getClassTypeId(), true},
        {"Shape", SoShape::getClassTypeId(), SoNode::getClassTypeId(), false},
        {"PerspectiveCamera", SoPerspectiveCamera::getClassTypeId(), SoCamera::getClassTypeId(),
         true},
        {"OrthographicCamera", SoOrthographicCamera::getClassTypeId(), SoCamera::getClassTypeId(),
         true},
        {"VolumeData", SoVolumeData::getClassTypeId(), SoNode::getClassTypeId(), true},
        {"OrthoSlice", SoOrthoSlice::getClassTypeId(), SoShape::getClassTypeId(), true},
        {"ObliqueSlice", SoObliqueSlice::getClassTypeId(), SoShape::getClassTypeId(), true},
        {"ROI", SoROI::getClassTypeId(), SoNode::getClassTypeId(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SoType found = SoType::fromName(c.name);
        ASSERT_FALSE(found.isBad());
        EXPECT_EQ(found, c.classType);
        EXPECT_EQ(found.getParent(), c.parent);
        EXPECT_STREQ(found.getName().getString(), c.name);
        EXPECT_TRUE(found.isDerivedFrom(SoNode::getClassTypeId()));
        EXPECT_EQ(found.canCreateInstance(), c.creatable);
        if (c.creatable) {
            // The new node has count 0. The ref() and unref() below take it to 1 and back to 0,
            // which deletes it.
            SoNode* node = static_cast<SoNode*>(found.createInstance());
            ASSERT_NE(node, nullptr);
            node->ref();
            EXPECT_EQ(node->getTypeId(), c.classType);
            EXPECT_STREQ(node->getFileFormatName(), c.name);
            node->unref();
        } else {
            EXPECT_EQ(found.createInstance(), nullptr);
        }
    }
}

TEST_F(TypeSystem, BadTypeAndUnknownNames) {
    const SoType bad = SoType::badType();
    EXPECT_TRUE(bad.isBad());
    EXPECT_TRUE(SoType().isBad());
    EXPECT_TRUE(SoType::fromName("NoSuchNodeAnywhere").isBad());
    EXPECT_TRUE(SoType::fromName("").isBad());
    // A bad type is not even derived from itself, unlike a registered one.
    EXPECT_FALSE(bad.isDerivedFrom(bad));
    EXPECT_FALSE(bad.isDerivedFrom(SoNode::getClassTypeId()));
    EXPECT_FALSE(SoGroup::getClassTypeId().isDerivedFrom(bad));
    EXPECT_FALSE(bad.canCreateInstance());
    EXPECT_EQ(bad.createInstance(), nullptr);
    EXPECT_TRUE(bad.getParent().isBad());
    EXPECT_TRUE(SoType::createType(SoNode::getClassTypeId(), SbName("")).isBad());
}

TEST_F(TypeSystem, DerivationFollowsTheParentChainOnly) {
    EXPECT_TRUE(SoSeparator::getClassTypeId().isDerivedFrom(SoSeparator::getClassTypeId()));
    EXPECT_TRUE(SoSeparator::getClassTypeId().isDerivedFrom(SoGroup::getClassTypeId()));
    // The chain is walked over several steps: Separator, Group, Node and on up to SoBase. The
    // opposite direction, or a step across to another branch such as from a slice to SoGroup,
    // gives false.
    EXPECT_TRUE(SoSeparator::getClassTypeId().isDerivedFrom(SoBase::getClassTypeId()));
    EXPECT_FALSE(SoGroup::getClassTypeId().isDerivedFrom(SoSeparator::getClassTypeId()));
    EXPECT_FALSE(SoOrthoSlice::getClassTypeId().isDerivedFrom(SoGroup::getClassTypeId()));
    EXPECT_TRUE(SoOrthoSlice::getClassTypeId().isDerivedFrom(SoShape::getClassTypeId()));
}

TEST_F(TypeSystem, ExtensionTypeUnderParentFoundByName) {
    // The index is read first, stored in the new type as its data and then advanced, so the next
    // class to register gets a different one.
    const int index = SoNode::getNextActionMethodIndex();
    ExtensionNode::classType =
        SoType::createType(SoType::fromName("Separator"), SbName("TestExtensionNode"),
                           &ExtensionNode::create, static_cast<uint16_t>(index));
    SoNode::incNextActionMethodIndex();
    EXPECT_EQ(SoNode::getNextActionMethodIndex(), index + 1);

    const SoType t = ExtensionNode::classType;
    ASSERT_FALSE(t.isBad());
    EXPECT_EQ(SoType::fromName("TestExtensionNode"), t);
    EXPECT_EQ(t.getParent(), SoSeparator::getClassTypeId());
    EXPECT_TRUE(t.isDerivedFrom(SoGroup::getClassTypeId()));
    EXPECT_EQ(t.getData(), static_cast<uint16_t>(index));
    EXPECT_TRUE(t.canCreateInstance());

    // The factory receives the type and records it as the node's dynamic type.
    ExtensionNode* made = static_cast<ExtensionNode*>(t.createInstance());
    ASSERT_NE(made, nullptr);
    made->ref();
    ASSERT_NE(made->getDynamicType(), nullptr);
    EXPECT_EQ(*made->getDynamicType(), t);
    EXPECT_TRUE(made->isOfType(SoSeparator::getClassTypeId()));
    EXPECT_FALSE(made->builtIn());
    EXPECT_STREQ(made->getFileFormatName(), "Separator");
    made->unref();

    ExtensionNode* plain = new ExtensionNode;
    plain->ref();
    EXPECT_EQ(plain->getDynamicType(), nullptr);
    plain->unref();

    // A second registration of the name changes nothing.
    const SoType again =
        SoType::createType(SoGroup::getClassTypeId(), SbName("TestExtensionNode"), nullptr, 7);
    // The second call asked for SoGroup as parent, no factory and data 7, yet the type keeps what
    // the first call gave it.
    EXPECT_EQ(again, t);
    EXPECT_EQ(again.getParent(), SoSeparator::getClassTypeId());
    EXPECT_EQ(again.getData(), static_cast<uint16_t>(index));
}

TEST_F(TypeSystem, BuiltInNodesAreMarkedBuiltIn) {
    // The flag is not public, so a local subclass exposes it without changing it.
    struct ExposedSeparator : SoSeparator {
        bool builtIn() const { return isBuiltIn; }
    };
    ExposedSeparator* node = new ExposedSeparator;
    node->ref();
    EXPECT_TRUE(node->builtIn());
    node->unref();
}

TEST_F(TypeSystem, InitialisationIsIdempotent) {
    // The fixture has already run init(), so this count includes the toolkit's types and a
    // repeated init() must add none.
    const int before = SoType::getNumTypes();
    SoDB::init();
    SoVolumeRendering::init();
    EXPECT_EQ(SoType::getNumTypes(), before);
    EXPECT_TRUE(SoDB::isInitialized());
    EXPECT_TRUE(SoVolumeRendering::isInitialized());
}

// Registers no type and does not override getTypeId(), so it passes as SoGLRenderAction itself.
class RenderSubclass : public SoGLRenderAction {
public:
    RenderSubclass() : SoGLRenderAction(SbViewportRegion(10, 10)) {}
};

class RegisteredRenderSubclass : public SoGLRenderAction {
public:
    static SoType type() {
        // Registered on the first call, not at program start, because the parent type has to exist
        // and the fixture registers it only before the suite's first test.
        static const SoType t = SoType::createType(SoGLRenderAction::getClassTypeId(),
                                                   SbName("TestRegisteredRenderAction"));
        return t;
    }
    RegisteredRenderSubclass() : SoGLRenderAction(SbViewportRegion(10, 10)) {}
    SoType getTypeId() const override { return type(); }
};

TEST_F(TypeSystem, ActionTypes) {
    const SbViewportRegion vp(100, 100);
    SoGLRenderAction render(vp);
    SoGetBoundingBoxAction box(vp);
    SoSearchAction search;
    SoWriteAction write;
    RenderSubclass sub;
    RegisteredRenderSubclass registered;

    EXPECT_TRUE(render.isOfType(SoGLRenderAction::getClassTypeId()));
    EXPECT_TRUE(render.isOfType(SoAction::getClassTypeId()));
    EXPECT_TRUE(sub.isOfType(SoGLRenderAction::getClassTypeId()));
    EXPECT_TRUE(registered.isOfType(SoGLRenderAction::getClassTypeId()));
    // The type differs from its parent's, so code that accepts such subclasses has to use
    // isOfType() and not compare for equality.
    EXPECT_NE(registered.getTypeId(), SoGLRenderAction::getClassTypeId());
    for (const SoAction* other :
         {static_cast<const SoAction*>(&box), static_cast<const SoAction*>(&search),
          static_cast<const SoAction*>(&write)}) {
        EXPECT_FALSE(other->isOfType(SoGLRenderAction::getClassTypeId()));
        EXPECT_TRUE(other->isOfType(SoAction::getClassTypeId()));
    }
    EXPECT_EQ(SoType::fromName("GLRenderAction"), SoGLRenderAction::getClassTypeId());
}

TEST_F(TypeSystem, ConcurrentRegistrationAndLookUp) {
    const int threads = 8;
    const int perThread = 50;
    const int before = SoType::getNumTypes();
    // One inner vector per thread, created before the threads start. Each thread appends only to
    // shared[t], so no lock is needed, and entry i belongs to common name i.
    std::vector<std::vector<SoType>> shared(threads);
    std::vector<std::thread> pool;
    // The lambda copies t, as the loop goes on changing it while the threads run.
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t, &shared] {
            for (int i = 0; i < perThread; ++i) {
                // Every thread also registers one name that all threads race for.
                const std::string own =
                    "ConcurrentType_" + std::to_string(t) + "_" + std::to_string(i);
                SoType::createType(SoNode::getClassTypeId(), SbName(own.c_str()));
                const std::string common = "ConcurrentCommon_" + std::to_string(i);
                shared[t].push_back(
                    SoType::createType(SoGroup::getClassTypeId(), SbName(common.c_str())));
                SoType::fromName("Separator").isDerivedFrom(SoNode::getClassTypeId());
            }
        });
    for (std::thread& th : pool)
        th.join();
    // 8 threads with 50 names of their own make 400 types. The 50 common names count once each,
    // whichever thread comes first, so 450 are added.
    EXPECT_EQ(SoType::getNumTypes(), before + threads * perThread + perThread);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i) {
            const std::string own = "ConcurrentType_" + std::to_string(t) + "_" + std::to_string(i);
            EXPECT_TRUE(SoType::fromName(own.c_str()).isDerivedFrom(SoNode::getClassTypeId()));
            EXPECT_EQ(shared[t][i], shared[0][i]);
        }
}

TEST_F(TypeSystem, NodesCreatedFromManyThreads) {
    std::vector<std::thread> pool;
    std::atomic<int> fieldCounts{0};
    for (int t = 0; t < 8; ++t)
        pool.emplace_back([&fieldCounts] {
            for (int i = 0; i < 20; ++i) {
                SoSeparator* root = new SoSeparator;
                // With this reference the unref() below deletes the separator and its three
                // children, so creation and destruction both run in parallel.
                root->ref();
                SoOrthoSlice* slice = new SoOrthoSlice;
                root->addChild(slice);
                root->addChild(new SoObliqueSlice);
                root->addChild(new SoROI);
                fieldCounts += slice->getFieldData()->getNumFields();
                slice->sliceNumber.setValue(static_cast<uint32_t>(i));
                root->unref();
            }
        });
    for (std::thread& th : pool)
        th.join();
    // SoOrthoSlice has 3 fields, so 8 threads with 20 slices each add up to 480. A field list seen
    // half-filled or filled twice would change the sum.
    EXPECT_EQ(fieldCounts.load(), 8 * 20 * 3);
}

// The lock pattern of class registration: the global lock, taken again by the same thread.
TEST_F(TypeSystem, DatabaseLockIsRecursiveAndExclusive) {
    SoDB::writelock();
    // A lock that did not count its nesting would block here for good. The first unlock below
    // undoes one level, and this thread keeps the lock.
    SoDB::writelock();
    SbThreadRWMutex* mutex = new SbThreadRWMutex;
    SoDB::writeunlock();

    std::atomic<bool> released{false};
    // launch::async forces a second thread; a deferred call would run inside get() on this one.
    auto other = std::async(std::launch::async, [&released] {
        SoDB::writelock();
        const bool sawRelease = released.load();
        SoDB::writeunlock();
        return sawRelease;
    });
    // Gives the other thread time to get to the lock. The flag is set before the last unlock, so a
    // working lock yields true however the threads are scheduled; too short a pause can hide a
    // failure but not cause one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    released = true;
    SoDB::writeunlock();
    EXPECT_TRUE(other.get());
    delete mutex;
}

TEST_F(TypeSystem, ReadWriteMutex) {
    SbThreadRWMutex mutex;
    // Unlocking a mutex that nobody holds is refused with -1; success is 0.
    EXPECT_EQ(mutex.writeunlock(), -1);
    EXPECT_EQ(mutex.readunlock(), -1);

    // The writer may lock again, for writing or reading.
    EXPECT_EQ(mutex.writelock(), 0);
    EXPECT_EQ(mutex.writelock(), 0);
    EXPECT_EQ(mutex.readlock(), 0);
    EXPECT_EQ(mutex.readunlock(), 0);
    // Two write locks less this one leave one, so the writer started below has to wait for the
    // unlock after the pause.
    EXPECT_EQ(mutex.writeunlock(), 0);

    std::atomic<bool> released{false};
    auto writer = std::async(std::launch::async, [&] {
        mutex.writelock();
        const bool saw = released.load();
        mutex.writeunlock();
        return saw;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    released = true;
    EXPECT_EQ(mutex.writeunlock(), 0);
    EXPECT_TRUE(writer.get());

    // Readers share the lock: a second reader gets in while the first holds it.
    mutex.readlock();
    auto reader = std::async(std::launch::async, [&] {
        mutex.readlock();
        mutex.readunlock();
        return true;
    });
    // This thread still holds its read lock, so the second reader can finish only if readers do
    // not exclude each other.
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(reader.get());
    mutex.readunlock();

    // A writer waits for the reader.
    mutex.readlock();
    // Still true from the writer's round above; without the reset the new writer would report true
    // even if it had not waited.
    released = false;
    auto blocked = std::async(std::launch::async, [&] {
        mutex.writelock();
        const bool saw = released.load();
        mutex.writeunlock();
        return saw;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    released = true;
    mutex.readunlock();
    EXPECT_TRUE(blocked.get());
}

} // namespace
