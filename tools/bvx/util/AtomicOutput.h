#pragma once

#include "OivVolumeNodes/vv/vvAtomicOutput.h"

#include <string>

// The library's atomic output (vvAtomicOutput: a temporary beside the target that replaces
// it, synced, only on commit) with the tool's part: failures as BvxError naming the target,
// and while it exists an interrupt (SIGINT, SIGTERM) removes the temporary file before the
// process ends.
class AtomicOutput {
public:
    explicit AtomicOutput(const std::string& target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    const std::string& target() const { return m_output.target(); }
    const std::string& temporary() const { return m_output.temporary(); }
    // Replaces the target by the finished temporary file; throws BvxError naming the
    // target (never the temporary file) and the system's reason on failure.
    void commit();

    // The prefix of every temporary name of `target` within its directory.
    static std::string temporaryPrefix(const std::string& target) {
        return vvAtomicOutput::temporaryPrefix(target);
    }

private:
    vvAtomicOutput m_output;
};
