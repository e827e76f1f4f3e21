#pragma once

#include <ostream>
#include <string>

// An output named "-": standard output. The writers replace files by name (AtomicOutput),
// so the output is made in full under a private directory of the system's temporary
// directory and copied to the stream only when complete; a run that fails writes nothing
// to standard output. The directory goes when the spool does.
class StdoutSpool {
public:
    static bool names(const std::string& output) { return output == "-"; }

    StdoutSpool();
    ~StdoutSpool();
    StdoutSpool(const StdoutSpool&) = delete;
    StdoutSpool& operator=(const StdoutSpool&) = delete;

    // Where the writer puts the output.
    const std::string& path() const { return m_path; }
    // Copies the finished output to `out`; throws BvxError when it cannot.
    void copyTo(std::ostream& out) const;

private:
    std::string m_directory;
    std::string m_path;
};
