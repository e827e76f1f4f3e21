/*
 * Sends text to a file or to a memory buffer, with m_file deciding: while it is null, text is
 * appended to m_buffer. The character and indent writers go through the string writer, so that
 * choice is made in one place.
 */
#include <Inventor/SoOutput.h>

#include <cstring>

SoOutput::SoOutput() = default;

SoOutput::~SoOutput() {
    closeFile();
}

bool SoOutput::openFile(const char* fileName) {
    closeFile();
    if (fileName == nullptr)
        return false;
    m_file = std::fopen(fileName, "wb");
    m_headerWritten = false;
    return m_file != nullptr;
}

void SoOutput::closeFile() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

// The pointer is m_buffer's own storage, so a later write or resetBuffer() can invalidate it.
bool SoOutput::getBuffer(void*& buffer, std::size_t& size) const {
    if (m_file != nullptr)
        return false;
    buffer = const_cast<char*>(m_buffer.data());
    size = m_buffer.size();
    return true;
}

void SoOutput::resetBuffer() {
    m_buffer.clear();
    m_headerWritten = false;
}

void SoOutput::write(const char* text) {
    if (text == nullptr)
        return;
    if (m_file != nullptr)
        std::fwrite(text, 1, std::strlen(text), m_file);
    else
        m_buffer += text;
}

void SoOutput::write(char c) {
    const char text[2] = {c, '\0'};
    write(text);
}

void SoOutput::indent() {
    for (int i = 0; i < m_indent; ++i)
        write("    ");
}
