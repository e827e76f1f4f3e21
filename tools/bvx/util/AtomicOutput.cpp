#include "util/AtomicOutput.h"

#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvFile.h"
#include "OivVolumeNodes/vv/vvSystem.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace {

// The temporary file that an interrupt must remove: a fixed buffer, so the handler needs
// nothing but async-signal-safe calls.
char g_pending[4096];
volatile std::sig_atomic_t g_hasPending = 0;
bool g_handlersInstalled = false;

extern "C" void removePendingAndExit(int signal) {
    if (g_hasPending)
        std::remove(g_pending); // an unlink of a plain file
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void setPending(const std::string& name) {
    if (name.size() >= sizeof g_pending)
        return;
    g_hasPending = 0;
    std::memcpy(g_pending, name.c_str(), name.size() + 1);
    g_hasPending = 1;
    if (!g_handlersInstalled) {
        std::signal(SIGINT, removePendingAndExit);
        std::signal(SIGTERM, removePendingAndExit);
        g_handlersInstalled = true;
    }
}

void clearPending() {
    g_hasPending = 0;
}

constexpr char HEX[] = "0123456789abcdef";
constexpr const char* SUFFIX = ".tmp";

std::string hex(std::uint64_t bits, int digits) {
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, bits >>= 4)
        out[static_cast<std::size_t>(i)] = HEX[bits & 15];
    return out;
}

// FNV-1a: a fixed hash of the leaf name, the same in every run.
std::uint32_t leafHash(const std::string& leaf) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : leaf) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string directoryOf(const std::string& target) {
    const std::size_t slash = target.find_last_of('/');
    return slash == std::string::npos ? "" : target.substr(0, slash + 1);
}

std::string leafOf(const std::string& target) {
    const std::size_t slash = target.find_last_of('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

// Temporary files of this target left by runs that were killed: PREFIX + id + "-" +
// random + SUFFIX, whose process is no longer running. Nothing else is touched.
void removeStaleTemporaries(const std::string& target) {
    const std::string prefix = AtomicOutput::temporaryPrefix(target);
    const std::string dir = directoryOf(target);
    const std::uint32_t self = vvSystem::currentProcessId();
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + std::strlen(SUFFIX) ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - std::strlen(SUFFIX), std::string::npos, SUFFIX) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || dash > 10)
            continue;
        std::uint64_t id = 0;
        bool digits = true;
        for (std::size_t i = 0; i < dash; ++i) {
            digits = digits && rest[i] >= '0' && rest[i] <= '9';
            id = id * 10 + static_cast<std::uint64_t>(rest[i] - '0');
        }
        if (!digits || id > 0xFFFFFFFFu || id == self ||
            vvSystem::processIsRunning(static_cast<std::uint32_t>(id)))
            continue;
        vvFile::deleteFile((dir + name).c_str());
    }
}

std::string temporaryBeside(const std::string& target) {
    const std::string base = directoryOf(target) + AtomicOutput::temporaryPrefix(target) +
                             std::to_string(vvSystem::currentProcessId()) + "-";
    std::random_device device;
    std::mt19937_64 rng((static_cast<std::uint64_t>(device()) << 32) ^ device());
    for (;;) {
        const std::string name = base + hex(rng(), 8) + SUFFIX;
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec)))
            return name;
    }
}

} // namespace

std::string AtomicOutput::temporaryPrefix(const std::string& target) {
    return ".bvx-" + hex(leafHash(leafOf(target)), 8) + "-";
}

AtomicOutput::AtomicOutput(const std::string& target) : m_target(target), m_committed(false) {
    removeStaleTemporaries(target);
    m_temporary = temporaryBeside(target);
    setPending(m_temporary);
}

AtomicOutput::~AtomicOutput() {
    if (!m_committed) {
        clearPending();
        vvFile::deleteFile(m_temporary.c_str());
    }
}

void AtomicOutput::commit() {
    if (m_committed)
        return;
    // Durable before the rename: otherwise a power cut could leave the new name on an
    // empty or partial file.
    if (!vvFile::flushFile(m_temporary.c_str()))
        throw BvxError("cannot write " + m_target + ": " + BvxError::systemReason());
    if (!vvFile::renameFile(m_temporary.c_str(), m_target.c_str(), true))
        throw BvxError("cannot replace " + m_target + ": " + BvxError::systemReason());
    m_committed = true;
    clearPending();
    if (!vvFile::flushDirectoryOf(m_target.c_str()))
        throw BvxError("cannot write " + m_target + ": " + BvxError::systemReason() +
                       " (the directory was not synced)");
}
