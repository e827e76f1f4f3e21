#pragma once

#include <Inventor/SbBasic.h>

#include <cstdio>
#include <string>

// Where a write action puts its text: a memory buffer (the default) or a file.
class INVENTOR_API SoOutput {
public:
    SoOutput();
    ~SoOutput();
    SoOutput(const SoOutput&) = delete;
    SoOutput& operator=(const SoOutput&) = delete;

    bool openFile(const char* fileName);
    void closeFile();
    bool isToFile() const { return m_file != nullptr; }
    // The text written to memory so far; false while writing to a file.
    bool getBuffer(void*& buffer, std::size_t& size) const;
    void resetBuffer();

    void write(const char* text);
    void write(char c);
    void indent();
    void incrementIndent() { ++m_indent; }
    void decrementIndent() {
        if (m_indent > 0)
            --m_indent;
    }
    bool isHeaderWritten() const { return m_headerWritten; }
    void setHeaderWritten(bool written) { m_headerWritten = written; }

private:
    std::FILE* m_file = nullptr;
    std::string m_buffer;
    int m_indent = 0;
    bool m_headerWritten = false;
};
