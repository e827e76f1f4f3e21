#include "util/AtomicOutput.h"

#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvFile.h"

#include <csignal>
#include <cstring>
#include <random>
#include <unistd.h>

namespace {

// The temporary file that an interrupt must remove: a fixed buffer, so the handler needs
// nothing but async-signal-safe calls.
char g_pending[4096];
volatile std::sig_atomic_t g_hasPending = 0;
bool g_handlersInstalled = false;

extern "C" void removePendingAndExit(int signal) {
    if (g_hasPending)
        ::unlink(g_pending);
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

std::string temporaryBeside(const std::string& target) {
    const std::size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device device;
    std::mt19937_64 rng((static_cast<std::uint64_t>(device()) << 32) ^ device());
    static const char digits[] = "0123456789abcdef";
    for (;;) {
        std::string suffix;
        std::uint64_t bits = rng();
        for (int i = 0; i < 8; ++i, bits >>= 4)
            suffix += digits[bits & 15];
        const std::string name = dir + "." + leaf + "." + suffix + ".partial";
        if (!vvFile::fileExists(name.c_str()))
            return name;
    }
}

} // namespace

AtomicOutput::AtomicOutput(const std::string& target)
    : m_target(target), m_temporary(temporaryBeside(target)), m_committed(false) {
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
    if (!vvFile::renameFile(m_temporary.c_str(), m_target.c_str(), true))
        throw BvxError("cannot move the finished output into place as " + m_target);
    m_committed = true;
    clearPending();
}
