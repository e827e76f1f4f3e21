/*
 * Gives each test a directory of its own under the system's temporary path, and whole-file binary
 * reads and writes to fill and check it.
 */
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace testsupport {

namespace {
std::atomic<unsigned> g_counter{0};

// Test processes run in parallel, so every process gets a random tag of its own.
const std::string& processTag() {
    // Built once per process, then reused; 64 bits print as 16 hex digits, which with the
    // terminator fill buf exactly.
    static const std::string tag = [] {
        std::random_device rd;
        std::uint64_t v =
            (std::uint64_t(rd()) << 32) ^ rd() ^
            std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
        return std::string(buf);
    }();
    return tag;
}
} // namespace

TempDir::TempDir() {
    // Unique across the test processes that run at once and within each.
    const std::string leaf = "oivvn-" + processTag() + "-" + std::to_string(g_counter++);
    fs::path p = fs::temp_directory_path() / leaf;
    std::error_code ec;
    fs::remove_all(p, ec);
    // This overload throws, so a test can't start without its directory; a failed removal above is
    // ignored.
    fs::create_directories(p);
    m_path = p.string();
}

TempDir::~TempDir() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& leaf) const {
    return (fs::path(m_path) / leaf).string();
}

std::vector<std::uint8_t> readAll(const std::string& name) {
    // A file that can't be opened gives an empty vector, just like an empty file.
    std::ifstream in(name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace testsupport
