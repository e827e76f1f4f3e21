/*
 * Creates a fresh temporary directory for a writer to fill, then streams the finished file out and
 * deletes the directory. The writer must have flushed its data to path() before copyTo() runs.
 * Where the early removal succeeds, copyTo() works only once: a second call finds no file and
 * throws.
 */
#include "util/StdoutSpool.h"

#include "util/BvxError.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

StdoutSpool::StdoutSpool() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error)
        throw BvxError("cannot write to standard output: no temporary directory (" +
                       error.message() + ")");
    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path dir = base / ("bvx-stdout-" + std::to_string(random() & 0xffffffffu));
        // False with no error means the name already exists, so another is drawn; a real error
        // ends the loop. After 16 taken names `error` is clear, and the message carries no reason.
        if (fs::create_directory(dir, error)) {
            m_directory = dir.string();
            m_path = (dir / "out").string();
            return;
        }
        if (error)
            break;
    }
    throw BvxError("cannot write to standard output: cannot make a directory in " + base.string() +
                   (error ? " (" + error.message() + ")" : std::string()));
}

StdoutSpool::~StdoutSpool() {
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

void StdoutSpool::copyTo(std::ostream& out) const {
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        throw BvxError("cannot write to standard output: the finished output did not open");
    // Gone from the folder before the copy starts, so that a reader that closes the pipe
    // (SIGPIPE ends the run) leaves nothing behind; where an open file cannot be removed
    // (Windows) the destructor removes it.
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read is usually short and sets eof, so gcount() matters: 70000 bytes go out as
        // 65536, then 4464.
        out.write(buffer, in.gcount());
    }
    out.flush();
    if (!in.eof() || !out)
        throw BvxError("cannot write to standard output: " +
                       std::string(in.eof() ? "the stream refused the bytes"
                                            : "the finished output did not read back"));
}
