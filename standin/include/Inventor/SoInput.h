#pragma once

#include <Inventor/SbName.h>

#include <string>

// Text of a scene file, from a file or a memory buffer (copied either way), cut into
// tokens: single characters { } [ ] , and runs of anything else up to white space or one
// of them. '#' starts a comment up to the end of the line. The first line must be the
// header "#Inventor V2.1 ascii" (V2.0 is accepted too).
class INVENTOR_API SoInput {
public:
    SoInput();
    ~SoInput();
    SoInput(const SoInput&) = delete;
    SoInput& operator=(const SoInput&) = delete;

    // Loads the whole file; false if it cannot be read or exceeds getMaxFileSize.
    bool openFile(const char* fileName);
    void setBuffer(const void* buffer, std::size_t size);
    void closeFile();
    static std::size_t getMaxFileSize();

    // Checks and consumes the header the first time it is called; answers the first
    // result again afterwards.
    bool readHeader();
    bool isValidFile();

    // True when only white space and comments are left.
    bool eof();
    bool read(std::string& token);
    bool peek(std::string& token);
    // Numbers must fill a whole token and fit the type; floats must be finite.
    bool read(float& value);
    bool read(double& value);
    bool read(int32_t& value);
    bool read(uint32_t& value);
    bool read(short& value);
    // A name: a token of identifier characters that does not start with a digit.
    bool read(SbName& name);

private:
    void skipSpace();
    std::string m_text;
    std::size_t m_pos = 0;
    int m_header = -1; // -1 not checked, 0 bad, 1 good
};
