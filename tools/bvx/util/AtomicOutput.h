#pragma once

#include <string>

// An output file that appears under its final name only when complete. Work goes to a
// temporary file beside the target (same directory, so the rename stays on one file
// system); commit() renames it into place with the library's renameFile, and a destructor
// without commit deletes it. While it exists, an interrupt (SIGINT, SIGTERM) removes the
// temporary file before the process ends, so an interrupted run leaves nothing behind.
class AtomicOutput {
public:
    explicit AtomicOutput(const std::string& target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    const std::string& target() const { return m_target; }
    const std::string& temporary() const { return m_temporary; }
    // Replaces the target by the finished temporary file; throws BvxError on failure.
    void commit();

private:
    std::string m_target;
    std::string m_temporary;
    bool m_committed;
};
