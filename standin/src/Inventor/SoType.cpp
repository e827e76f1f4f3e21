/*
 * Keeps the table of run-time types behind SoType, which is itself just a key into it.
 * createType() adds entries under an exclusive lock and the queries take a shared one. Entries are
 * not removed, so a key stays valid once given out. Key 0 is the bad type, and parent chains end
 * there.
 */
#include <Inventor/SoType.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace {

struct TypeEntry {
    SbName name;
    uint32_t parent;
    SoType::instantiationMethod factory;
    uint16_t data;
};

// Never destroyed, so types stay valid during static destruction.
struct Registry {
    std::shared_mutex mutex;
    std::vector<TypeEntry> entries{TypeEntry{SbName(""), 0, nullptr, 0}}; // key 0: bad
    // Compares the pointers, not the characters, so it relies on SbName giving equal names the
    // same string.
    std::unordered_map<const char*, uint32_t> byName;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

} // namespace

SoType SoType::createType(SoType parent, SbName name, instantiationMethod createMethod,
                          uint16_t data) {
    if (!name)
        return SoType();
    Registry& r = registry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    const auto found = r.byName.find(name.getString());
    // Registering a name again returns the first type; the new parent, factory and data are
    // ignored.
    if (found != r.byName.end())
        return SoType(found->second);
    // The key is the index the entry is about to get: the first type registered gets 1, as entry 0
    // is taken.
    const uint32_t key = static_cast<uint32_t>(r.entries.size());
    // Parents always precede their children, so parent chains end.
    const uint32_t parentKey = parent.m_key < key ? parent.m_key : 0;
    r.entries.push_back(TypeEntry{name, parentKey, createMethod, data});
    r.byName.emplace(name.getString(), key);
    return SoType(key);
}

SoType SoType::fromName(SbName name) {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    const auto found = r.byName.find(name.getString());
    return found == r.byName.end() ? SoType() : SoType(found->second);
}

int SoType::getNumTypes() {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    // Leaves out the bad type at key 0.
    return static_cast<int>(r.entries.size()) - 1;
}

SbName SoType::getName() const {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    return m_key < r.entries.size() ? r.entries[m_key].name : SbName();
}

SoType SoType::getParent() const {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    return m_key < r.entries.size() ? SoType(r.entries[m_key].parent) : SoType();
}

bool SoType::isDerivedFrom(SoType t) const {
    if (t.isBad())
        return false;
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    uint32_t key = m_key;
    // A type counts as derived from itself. Each step goes to a smaller key, so the walk ends at 0
    // at the latest.
    while (key != 0 && key < r.entries.size()) {
        if (key == t.m_key)
            return true;
        key = r.entries[key].parent;
    }
    return false;
}

bool SoType::canCreateInstance() const {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    return m_key != 0 && m_key < r.entries.size() && r.entries[m_key].factory != nullptr;
}

void* SoType::createInstance() const {
    instantiationMethod factory = nullptr;
    {
        Registry& r = registry();
        std::shared_lock<std::shared_mutex> lock(r.mutex);
        if (m_key != 0 && m_key < r.entries.size())
            factory = r.entries[m_key].factory;
    }
    // Outside the lock: a factory may register or look up types itself.
    if (factory == nullptr)
        return nullptr;
    // The factory takes a pointer to a non-const type, so it gets a copy.
    SoType self(*this);
    return factory(&self);
}

uint16_t SoType::getData() const {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    return m_key < r.entries.size() ? r.entries[m_key].data : 0;
}
