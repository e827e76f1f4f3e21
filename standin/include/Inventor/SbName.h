#pragma once

#include <Inventor/SbBasic.h>

// An interned string: equal names share one character array, so comparison is a pointer
// test. The strings live until the process ends and may be used from any thread.
class INVENTOR_API SbName {
public:
    SbName();
    SbName(const char* text);

    const char* getString() const { return m_string; }
    int getLength() const;
    bool operator!() const { return m_string[0] == '\0'; }

    friend bool operator==(const SbName& a, const SbName& b) { return a.m_string == b.m_string; }
    friend bool operator!=(const SbName& a, const SbName& b) { return a.m_string != b.m_string; }
    friend INVENTOR_API bool operator==(const SbName& a, const char* b);
    friend bool operator==(const char* a, const SbName& b) { return b == a; }
    friend bool operator!=(const SbName& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const SbName& b) { return !(b == a); }

    // Character classes of names in scene files.
    static bool isIdentStartChar(char c);
    static bool isIdentChar(char c);

private:
    const char* m_string;
};
