#pragma once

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

std::vector<std::uint8_t> readAll(const std::string& name);
void writeAll(const std::string& name, const std::vector<std::uint8_t>& bytes);

} // namespace testsupport
