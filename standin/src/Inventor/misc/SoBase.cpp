/*
 * Supplies runtime type, name and reference counting to the classes below it. Objects start with a
 * count of zero and delete themselves when unref() drops the last reference.
 */
#include <Inventor/misc/SoBase.h>

SoType SoBase::s_classTypeId;

void SoBase::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoType::badType(), SbName("Base"));
}

SoType SoBase::getClassTypeId() {
    return s_classTypeId;
}

bool SoBase::isOfType(SoType type) const {
    return getTypeId().isDerivedFrom(type);
}

SoBase::SoBase() : m_refCount(0) {}

SoBase::~SoBase() = default;

void SoBase::ref() const {
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void SoBase::unref() const {
    // fetch_sub() returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier writes visible before destruction.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1)
        delete this;
}

void SoBase::unrefNoDelete() const {
    m_refCount.fetch_sub(1, std::memory_order_acq_rel);
}

int SoBase::getRefCount() const {
    return m_refCount.load(std::memory_order_acquire);
}

SbName SoBase::getName() const {
    return m_name;
}

void SoBase::setName(const SbName& name) {
    m_name = name;
}

const char* SoBase::getFileFormatName() const {
    return getTypeId().getName().getString();
}
