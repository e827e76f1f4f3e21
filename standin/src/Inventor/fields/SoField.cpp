/*
 * Implements what all fields share: text conversion, change tracking and master-slave connections.
 * Connections are pulled, not pushed: evaluate() walks up to the master and copies its value only
 * when version counters show a change. Master and slave hold plain pointers to each other, which
 * disconnect() and the destructor keep consistent.
 */
#include <Inventor/SoInput.h>
#include <Inventor/fields/SoField.h>
#include <Inventor/fields/SoFieldContainer.h>

#include <algorithm>
#include <cstring>

SoType SoField::s_classTypeId;

void SoField::initClass() {
    if (s_classTypeId.isBad())
        s_classTypeId = SoType::createType(SoType::badType(), SbName("Field"));
}

SoType SoField::getClassTypeId() {
    return s_classTypeId;
}

bool SoField::isOfType(SoType type) const {
    return getTypeId().isDerivedFrom(type);
}

SoField::SoField() = default;

SoField::~SoField() {
    disconnect();
    // Slaves keep the value they last pulled.
    for (SoField* slave : m_slaves)
        slave->m_master = nullptr;
}

bool SoField::connectFrom(SoField* master) {
    if (master == nullptr || master == this)
        return false;
    const SoType type = getTypeId();
    // Only fields of exactly the same type connect, as pullValue() takes the value over without
    // conversion.
    if (type.isBad() || master->getTypeId() != type)
        return false;
    // Walks up the chain of masters to refuse a loop, in which evaluate() would recurse without
    // end.
    for (const SoField* f = master; f != nullptr; f = f->m_master)
        if (f == this)
            return false;
    // Done after all checks, so a refused connection leaves the old one in place.
    disconnect();
    m_master = master;
    master->m_slaves.push_back(this);
    m_needPull = true;
    return true;
}

void SoField::disconnect() {
    if (m_master == nullptr)
        return;
    std::vector<SoField*>& list = m_master->m_slaves;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    m_master = nullptr;
}

bool SoField::getConnectedField(SoField*& master) const {
    master = m_master;
    return m_master != nullptr;
}

void SoField::evaluate() const {
    if (m_master == nullptr)
        return;
    // The master goes first, so changes travel down a chain. With A feeding B and B feeding C,
    // evaluating C refreshes B from A; B's version rises, and C then sees the difference and
    // pulls.
    m_master->evaluate();
    if (m_needPull || m_master->m_version != m_masterVersionSeen) {
        pullValue(*m_master);
        m_masterVersionSeen = m_master->m_version;
        m_needPull = false;
        ++m_version;
    }
}

bool SoField::copyFrom(const SoField& other) {
    if (&other == this)
        return true;
    const SoType type = getTypeId();
    if (type.isBad() || other.getTypeId() != type)
        return false;
    // A connected source may be out of date, so it is brought up to date before its value is
    // taken.
    other.evaluate();
    pullValue(other);
    valueChanged();
    return true;
}

bool SoField::set(const char* valueString) {
    if (valueString == nullptr)
        return false;
    SoInput in;
    in.setBuffer(valueString, std::strlen(valueString));
    // Succeeds only if the value uses up the whole string.
    return readValue(&in) && in.eof();
}

void SoField::get(std::string& valueString) const {
    valueString.clear();
    writeValue(valueString);
}

void SoField::valueChanged() {
    ++m_version;
    m_default = false;
    if (m_container != nullptr)
        m_container->notifyChanged(this);
}
