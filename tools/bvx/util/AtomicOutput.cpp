#include "util/AtomicOutput.h"

#include "util/BvxError.h"

#include <csignal>
#include <cstdio>
#include <cstring>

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
    // The flag is down while the buffer changes, so that an interrupt during the copy does not
    // unlink a half-written name.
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

} // namespace

AtomicOutput::AtomicOutput(const std::string& target) : m_output(target) {
    setPending(m_output.temporary());
}

AtomicOutput::~AtomicOutput() {
    clearPending(); // before the library's output deletes the temporary file
}

void AtomicOutput::commit() {
    const bool ok = m_output.commit();
    if (m_output.committed())
        clearPending();
    if (ok)
        return;
    if (m_output.committed())
        throw BvxError("cannot write " + target() + ": " + BvxError::systemReason() +
                       " (the directory was not synced)");
    if (m_output.status() == vvAtomicOutput::STATUS_REPLACE_FAILED)
        throw BvxError("cannot replace " + target() + ": " + BvxError::systemReason());
    throw BvxError("cannot write " + target() + ": " + BvxError::systemReason());
}
