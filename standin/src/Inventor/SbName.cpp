#include <Inventor/SbName.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {

// Never destroyed: names may be compared during static destruction elsewhere.
struct NameTable {
    std::mutex mutex;
    std::unordered_set<std::string> strings;
};

NameTable& table() {
    static NameTable* t = new NameTable;
    return *t;
}

const char* intern(const char* text) {
    static const char empty[] = "";
    if (text == nullptr || text[0] == '\0')
        return empty;
    NameTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Set elements are nodes that never move, so their characters stay put.
    return t.strings.insert(std::string(text)).first->c_str();
}

} // namespace

SbName::SbName() : m_string(intern(nullptr)) {}

SbName::SbName(const char* text) : m_string(intern(text)) {}

int SbName::getLength() const {
    return static_cast<int>(std::strlen(m_string));
}

bool operator==(const SbName& a, const char* b) {
    return std::strcmp(a.m_string, b == nullptr ? "" : b) == 0;
}

bool SbName::isIdentStartChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool SbName::isIdentChar(char c) {
    return isIdentStartChar(c) || (c >= '0' && c <= '9');
}
