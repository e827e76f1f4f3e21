/*
 * Holds a whole scene file in memory and cuts it into tokens and typed values. openFile() or
 * setBuffer() fills m_text, and the readers share one cursor, m_pos. A typed read takes a token
 * and must convert all of it; on failure the token is used up but the output is left alone.
 * isValidFile() moves the cursor behind the header line when first called, so it belongs before
 * the first read.
 */
#include <Inventor/SoInput.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isPunct(char c) {
    return c == '{' || c == '}' || c == '[' || c == ']' || c == ',';
}

// Accepts a token only if the whole of it is a decimal number within lo and hi: "12x" fails
// because end stops at the x. The strlen test refuses a token with a zero byte inside, where
// strtoll would stop early.
bool parseInteger(const std::string& token, long long lo, long long hi, long long& value) {
    if (token.empty() || std::strlen(token.c_str()) != token.size())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(token.c_str(), &end, 10);
    if (errno != 0 || end != token.c_str() + token.size() || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

} // namespace

SoInput::SoInput() = default;

SoInput::~SoInput() = default;

std::size_t SoInput::getMaxFileSize() {
    return std::size_t(64) << 20;
}

bool SoInput::openFile(const char* fileName) {
    closeFile();
    if (fileName == nullptr)
        return false;
    std::FILE* f = std::fopen(fileName, "rb");
    if (f == nullptr)
        return false;
    // Read in chunks up to the cap: no size is taken from the file system.
    std::string text;
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof(chunk), f);
        // Checked before appending, so text never grows past the cap. A file of exactly the cap's
        // size still passes.
        if (text.size() + n > getMaxFileSize()) {
            ok = false;
            break;
        }
        text.append(chunk, n);
        // A short read means the end of the file or an error, and ferror tells them apart.
        if (n < sizeof(chunk)) {
            ok = std::ferror(f) == 0;
            break;
        }
    }
    std::fclose(f);
    if (!ok)
        return false;
    // Reached only after a complete read. On a failure the input stays empty, since closeFile()
    // ran first.
    m_text.swap(text);
    return true;
}

void SoInput::setBuffer(const void* buffer, std::size_t size) {
    closeFile();
    if (buffer != nullptr && size > 0)
        m_text.assign(static_cast<const char*>(buffer), size);
}

void SoInput::closeFile() {
    m_text.clear();
    m_pos = 0;
    // -1 means the header has not been looked at; readHeader() stores 1 or 0.
    m_header = -1;
}

bool SoInput::readHeader() {
    if (m_header >= 0)
        return m_header == 1;
    // The first line, up to its end.
    const std::size_t eol = m_text.find('\n');
    std::string line = m_text.substr(0, eol);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    while (!line.empty() && isSpace(line.back()))
        line.pop_back();
    m_header = (line == "#Inventor V2.1 ascii" || line == "#Inventor V2.0 ascii") ? 1 : 0;
    // The cursor moves only past a recognised header. Otherwise it stays where it was.
    if (m_header == 1)
        m_pos = eol == std::string::npos ? m_text.size() : eol + 1;
    return m_header == 1;
}

bool SoInput::isValidFile() {
    return readHeader();
}

void SoInput::skipSpace() {
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (isSpace(c)) {
            ++m_pos;
        } else if (c == '#') {
            const std::size_t eol = m_text.find('\n', m_pos);
            m_pos = eol == std::string::npos ? m_text.size() : eol + 1;
        } else {
            break;
        }
    }
}

// Blanks and comments are skipped first, so text that ends in a comment counts as finished.
bool SoInput::eof() {
    skipSpace();
    return m_pos >= m_text.size();
}

bool SoInput::peek(std::string& token) {
    const std::size_t saved = m_pos;
    const bool ok = read(token);
    m_pos = saved;
    return ok;
}

// Punctuation is a token by itself even without blanks around it: "Cone{}" reads as "Cone", "{"
// and "}". A word also ends at '#'. After skipSpace() the cursor is on neither a blank nor '#', so
// a word has at least one character.
bool SoInput::read(std::string& token) {
    skipSpace();
    token.clear();
    if (m_pos >= m_text.size())
        return false;
    if (isPunct(m_text[m_pos])) {
        token.assign(1, m_text[m_pos++]);
        return true;
    }
    const std::size_t start = m_pos;
    while (m_pos < m_text.size() && !isSpace(m_text[m_pos]) && !isPunct(m_text[m_pos]) &&
           m_text[m_pos] != '#')
        ++m_pos;
    token.assign(m_text, start, m_pos - start);
    return true;
}

bool SoInput::read(double& value) {
    std::string token;
    if (!read(token) || token.empty() || std::strlen(token.c_str()) != token.size())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    // strtod accepts "inf" and "nan" as text; isfinite refuses them.
    if (errno != 0 || end != token.c_str() + token.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool SoInput::read(float& value) {
    double v = 0.0;
    // The range is tested before the cast, because converting a double beyond float's range is
    // undefined.
    if (!read(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    value = static_cast<float>(v);
    return true;
}

bool SoInput::read(int32_t& value) {
    std::string token;
    long long v = 0;
    if (!read(token) || !parseInteger(token, std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max(), v))
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool SoInput::read(uint32_t& value) {
    std::string token;
    long long v = 0;
    // Parsing as signed lets "-1" fail against the lower bound of 0; an unsigned parse would wrap
    // it round to a large value.
    if (!read(token) || !parseInteger(token, 0, std::numeric_limits<uint32_t>::max(), v))
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool SoInput::read(short& value) {
    std::string token;
    long long v = 0;
    if (!read(token) || !parseInteger(token, std::numeric_limits<short>::min(),
                                      std::numeric_limits<short>::max(), v))
        return false;
    value = static_cast<short>(v);
    return true;
}

bool SoInput::read(SbName& name) {
    std::string token;
    if (!read(token) || token.empty() || !SbName::isIdentStartChar(token[0]))
        return false;
    for (char c : token)
        if (!SbName::isIdentChar(c))
            return false;
    name = SbName(token.c_str());
    return true;
}
