/*
 * Registers the run-time types, hands out one process-wide lock and turns scene text into node
 * graphs. init() runs registerAll() under a once flag and sets the flag isInitialized() reads when
 * that is done. The four lock calls share one recursive mutex. read() and readAll() each drive a
 * SceneReader of their own and return a root whose reading reference has been dropped without
 * deleting it, so the caller should ref() it before use.
 */
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPath.h>
#include <Inventor/actions/SoAction.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/fields/SoSFBox3s.h>
#include <Inventor/fields/SoSFColor.h>
#include <Inventor/fields/SoSFEnum.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/fields/SoSFInt32.h>
#include <Inventor/fields/SoSFPlane.h>
#include <Inventor/fields/SoSFRotation.h>
#include <Inventor/fields/SoSFUInt32.h>
#include <Inventor/fields/SoSFVec3f.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>
#include <Inventor/nodes/SoSwitch.h>
#include <Inventor/nodes/SoTransform.h>
#include <Inventor/nodes/SoTransformSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include "SceneReader.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> g_initialized{false};

// Never destroyed: hosts may lock during static destruction.
std::recursive_mutex& dbMutex() {
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

// Bases come before the classes derived from them. SoPath::initClass, for one, takes SoBase's type
// id at the moment it runs, and SoType::createType records that parent for good.
void registerAll() {
    SoBase::initClass();
    SoFieldContainer::initClass();
    SoPath::initClass();

    SoField::initClass();
    SoSFEnum::initClass();
    SoSFUInt32::initClass();
    SoSFInt32::initClass();
    SoSFFloat::initClass();
    SoSFVec3f::initClass();
    SoSFColor::initClass();
    SoSFPlane::initClass();
    SoSFRotation::initClass();
    SoSFBox3s::initClass();

    SoNode::initClass();
    SoGroup::initClass();
    SoSeparator::initClass();
    SoTransformSeparator::initClass();
    SoSwitch::initClass();
    SoCallback::initClass();
    SoTranslation::initClass();
    SoTransform::initClass();
    SoMaterial::initClass();
    SoDrawStyle::initClass();
    SoShape::initClass();
    SoCamera::initClass();
    SoPerspectiveCamera::initClass();
    SoOrthographicCamera::initClass();

    SoAction::initClass();
    SoGLRenderAction::initClass();
    SoGetBoundingBoxAction::initClass();
    SoSearchAction::initClass();
    SoWriteAction::initClass();
}

} // namespace

void SoDB::init() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerAll();
        // Set after registerAll(), so a thread that reads true also sees the finished
        // registration. Threads that call init() meanwhile wait in call_once.
        g_initialized.store(true);
    });
}

bool SoDB::isInitialized() {
    return g_initialized.load();
}

const char* SoDB::getVersion() {
    return "Inventor stand-in 2.1";
}

void SoDB::writelock() {
    dbMutex().lock();
}

void SoDB::writeunlock() {
    dbMutex().unlock();
}

// Takes the same exclusive mutex as writelock(), so readers keep each other out too. The mutex is
// recursive: a thread that already holds it may lock again, but owes one unlock for each lock.
void SoDB::readlock() {
    dbMutex().lock();
}

void SoDB::readunlock() {
    dbMutex().unlock();
}

SoSeparator* SoDB::readAll(SoInput* in) {
    if (in == nullptr)
        return nullptr;
    standin::SceneReader reader(in);
    SoSeparator* root = new SoSeparator;
    root->ref();
    for (;;) {
        SoNode* node = reader.readTopLevel();
        if (node == nullptr)
            break;
        // The group takes its own reference before the reader's is given back; the other order
        // could delete the node.
        root->addChild(node);
        node->unref();
    }
    // Null ended the loop both at the end of the text and on an error. On an error the nodes read
    // so far are dropped with the root; input without nodes gives an empty separator.
    if (reader.failed()) {
        root->unref();
        return nullptr;
    }
    root->unrefNoDelete();
    return root;
}

// False covers the end of the input as well as an error, and rootNode is then null.
bool SoDB::read(SoInput* in, SoNode*& rootNode) {
    rootNode = nullptr;
    if (in == nullptr)
        return false;
    // DEF names do not carry over between calls.
    standin::SceneReader reader(in);
    SoNode* node = reader.readTopLevel();
    if (node == nullptr)
        return false;
    node->unrefNoDelete();
    rootNode = node;
    return true;
}
