#pragma once

#include <string>

// An output file that appears under its final name only when complete. Work goes to a
// temporary file beside the target (same directory, so the rename stays on one file
// system); commit() makes the temporary file durable, replaces the target by it in one
// step (the name holds either the whole old file or the whole new one, even after a crash)
// and makes the directory entry durable. A destructor without commit deletes it. While it
// exists, an interrupt (SIGINT, SIGTERM) removes the temporary file before the process ends.
//
// The temporary name is short and bounded whatever the target's ("." + "bvx-" + a hash of
// the target's leaf name + the writing process's id + a random part + ".tmp"), so any name
// the system accepts can be written. A run that is killed outright leaves its temporary
// file behind; the next run for the same target removes those whose process has gone.
class AtomicOutput {
public:
    explicit AtomicOutput(const std::string& target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    const std::string& target() const { return m_target; }
    const std::string& temporary() const { return m_temporary; }
    // Replaces the target by the finished temporary file; throws BvxError naming the
    // target (never the temporary file) and the system's reason on failure.
    void commit();

    // The prefix of every temporary name of `target` within its directory.
    static std::string temporaryPrefix(const std::string& target);

private:
    std::string m_target;
    std::string m_temporary;
    bool m_committed;
};
