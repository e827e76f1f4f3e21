#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh, empty directory for the running test, removed again by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Full name of a file inside the directory.
    std::string file(const std::string& leaf) const;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// n bytes that differ from one place to the next and from one seed to another.
inline std::vector<std::uint8_t> patternBytes(std::size_t n, unsigned seed = 1) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 131u + seed * 29u + (i >> 9)) & 0xFF);
    }
    return bytes;
}

std::vector<std::uint8_t> readAll(const std::string& name);
void writeAll(const std::string& name, const std::vector<std::uint8_t>& bytes);

} // namespace testsupport
