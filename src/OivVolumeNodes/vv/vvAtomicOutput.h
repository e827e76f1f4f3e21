#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <cstdint>
#include <string>

// An output file that appears under its final name only when complete. The work goes to a
// temporary file beside the target (same folder, so the replace stays on one file system);
// commit() puts the temporary file on the disk, replaces the target by it in one step (the
// name holds the whole old file or the whole new one, even after a crash) and puts the
// folder's entry on the disk. Without commit, the destructor deletes the temporary file.
//
// The temporary name is short and bounded whatever the target's, so any name the system
// accepts can be written: "." + "bvx-" + a hash of the target's leaf name + "-" + the
// writing process's id + "-" + a random part + ".tmp". A process killed outright leaves its
// temporary file behind; every later output into that folder removes the temporaries of
// processes that are no longer running (never those of a live one).
//
// A read-only target is refused at commit, as vvFile::renameFile refuses it; an output that
// would replace its own input is the caller's to refuse first (vvFile::isSameFile).
class OIVVN_API vvAtomicOutput {
public:
    // The step of commit that failed; vvFile::lastError() holds the system's reason.
    enum Status {
        STATUS_OK = 0,
        STATUS_SYNC_FAILED = 1,        // the temporary file could not be put on the disk
        STATUS_REPLACE_FAILED = 2,     // the target could not be replaced (read-only, ...)
        STATUS_FOLDER_SYNC_FAILED = 3, // replaced, but the folder could not be synced
    };

    explicit vvAtomicOutput(const std::string& target);
    ~vvAtomicOutput();
    vvAtomicOutput(const vvAtomicOutput&) = delete;
    vvAtomicOutput& operator=(const vvAtomicOutput&) = delete;

    const std::string& target() const { return m_target; }
    // Where to write: a name in the target's folder that no file had when it was chosen.
    const std::string& temporary() const { return m_temporary; }
    // False with status() when a step failed; a failure before the replace leaves the
    // target as it was. True at once when already committed.
    bool commit();
    bool committed() const { return m_committed; }
    int status() const { return m_status; }
    // Deletes the temporary file now, unless committed (the destructor does the same).
    void discard();

    // The start of every temporary name of `target` within its folder.
    static std::string temporaryPrefix(const std::string& target);
    // Deletes the temporary files in `folder` (empty: the current one) whose process is no
    // longer running; the number deleted.
    static int removeAbandoned(const std::string& folder);

private:
    std::string m_target;
    std::string m_temporary;
    bool m_committed;
    int m_status;
};
