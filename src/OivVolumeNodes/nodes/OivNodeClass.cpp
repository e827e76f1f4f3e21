/*
 * Shared registration, field-table and shading steps for node classes that pass in their own
 * statics by reference. registerType comes first: it makes the class mutex, creates the type and
 * stores the parent's field-table slot, which makeFieldData later reads when a constructor runs.
 * Access to those statics is serialised by the class mutex through ClassWriteLock. shadeEmissive
 * stands apart from this: it works on the traversal state and changes the emissive colour there.
 */
#include "OivVolumeNodes/nodes/OivNodeClass.h"

#include <Inventor/SbLinear.h>
#include <Inventor/SoDB.h>
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/fields/SoFieldData.h>
#include <Inventor/nodes/SoNode.h>
#include <Inventor/threads/SbThreadRWMutex.h>

#include <cmath>
#include <new>

namespace {

// Holds a class mutex's write lock for a scope. A class that was never registered has no
// mutex; its statics are then used unguarded, as a single-threaded host would.
class ClassWriteLock {
public:
    explicit ClassWriteLock(SbThreadRWMutex* mutex) : m_mutex(mutex) {
        if (m_mutex)
            m_mutex->writelock();
    }
    ~ClassWriteLock() {
        if (m_mutex)
            m_mutex->writeunlock();
    }
    ClassWriteLock(const ClassWriteLock&) = delete;
    ClassWriteLock& operator=(const ClassWriteLock&) = delete;

private:
    SbThreadRWMutex* m_mutex;
};

} // namespace

void OivNodeClass::registerType(SbThreadRWMutex*& classMutex, SoType& classTypeId,
                                const char* parentName, const char* className,
                                SoType::instantiationMethod factory,
                                const SoFieldData**& parentFieldData, FieldDataSlotFn parentSlot) {
    SoDB::writelock();
    // Tested under the database lock so that two threads registering one class can't both make a
    // mutex. A failed allocation leaves it null, and the lock below then does nothing.
    if (!classMutex)
        classMutex = new (std::nothrow) SbThreadRWMutex;
    SoDB::writeunlock();

    ClassWriteLock lock(classMutex);
    // The parent is looked up by name, so it must be registered before. The method index is read
    // here and advanced afterwards, which gives the next type a different one.
    classTypeId =
        SoType::createType(SoType::fromName(SbName(parentName)), SbName(className), factory,
                           static_cast<uint16_t>(SoNode::getNextActionMethodIndex()));
    SoNode::incNextActionMethodIndex();
    parentFieldData = parentSlot();
}

void OivNodeClass::makeFieldData(SbThreadRWMutex* classMutex, const SoFieldData*& fieldData,
                                 const SoFieldData** parentFieldData, int& firstInstance) {
    ClassWriteLock lock(classMutex);
    // A failed allocation leaves the table null, so the next constructor tries again.
    // firstInstance keeps its value while the table is made and drops to 0 once a later node finds
    // it there.
    if (!fieldData)
        fieldData = new (std::nothrow) SoFieldData(parentFieldData ? *parentFieldData : nullptr);
    else
        firstInstance = 0;
}

const SoFieldData* OivNodeClass::readFieldData(SbThreadRWMutex* classMutex,
                                               const SoFieldData* const& fieldData) {
    ClassWriteLock lock(classMutex);
    return fieldData;
}

void OivNodeClass::syncWithClass(SbThreadRWMutex* classMutex) {
    ClassWriteLock lock(classMutex);
}

void OivNodeClass::shadeEmissive(SoState* state, const SbVec3f& normal) {
    const SbColor diffuse = SoLazyElement::getDiffuse(state, 0);
    const SbColor emissive = SoLazyElement::getEmissive(state);
    const SbVec3f delta = diffuse - emissive;

    // The viewing direction in the node's own coordinates.
    const SbVec3f viewDirection = SoViewVolumeElement::get(state).getProjectionDirection();
    SbVec3f w;
    // Scaling in the model matrix changes the direction's length; without normalising, the dot
    // product would no longer be the cosine of the angle.
    SoModelMatrixElement::get(state).inverse().multDirMatrix(viewDirection, w);
    w.normalize();

    // Either side counts alike.
    const float facing = std::fabs(w.dot(normal));
    // With emissive 0.2 and diffuse 0.8 in a channel, a facing of 0.5 gives 0.2 + 0.6 * 0.5 = 0.5.
    // Edge-on (0) keeps the emissive colour, square-on (1) gives the diffuse one.
    const SbColor shaded(emissive + delta * facing);
    SoLazyElement::setEmissive(state, &shaded);
}
