// What a run that cannot write its output says: one line, naming the output as the user gave
// it (never the temporary file), with the system's reason; and nothing is left behind. Any
// name the file system accepts can be written.
#include "BvxTestSupport.h"
#include "TestSupport.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bvxtest::bvx;
using bvxtest::Outcome;

// Files of this process may not grow past `bytes` while it lives: writes beyond fail with
// EFBIG ("File too large"), as on a full disk, and the signal that would end the process
// is ignored.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved;
    void (*m_handler)(int);
};

// What the process writes to its real standard error (file descriptor 2) meanwhile: the
// libraries the tool uses print there, past the tool's own error stream.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) : m_path(path) {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        restore();
        const std::vector<std::uint8_t> bytes = testsupport::readAll(m_path);
        fs::remove(m_path);
        return std::string(bytes.begin(), bytes.end());
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

private:
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    std::string m_path;
    int m_saved = -1;
};

TEST(OutputMessages, AFailedWriteSaysWhyInOneLineNamingTheOutput) {
    testsupport::TempDir dir;
    const std::string in = dir.file("in.bvx");
    bvxtest::writeSynth(in, SAMPLE_INT16, 64, 64, 64);
    const std::string missing = dir.file("no/such/dir/");
    struct Case {
        const char* what;
        std::vector<std::string> args; // OUT stands for the output
        std::string out;
        bool limited; // under a file-size limit; else the directory is missing
        const char* reason;
    };
    const std::vector<Case> cases =
    { {"picture, too large",
       {"slice", in, "--inline", "1210", "-o", "OUT"},
       dir.file("s.png"),
       true,
       "File too large"},
      {"raw, too large",
       {"slice", in, "--inline", "1210", "-o", "OUT"},
       dir.file("s.raw"),
       true,
       "File too large"},
#if OIVVN_BVX_RENDER
      {"render, too large",
       {"render", in, "-o", "OUT", "--size", "64x48"},
       dir.file("r.png"),
       true,
       "File too large"},
#endif
      {"SEG-Y, too large", {"export", in, "OUT", "-q"}, dir.file("e.sgy"), true, "File too large"},
      {"picture, no directory",
       {"slice", in, "--inline", "1210", "-o", "OUT"},
       missing + "s.png",
       false,
       "No such file or directory"},
      {"raw, no directory",
       {"slice", in, "--inline", "1210", "-o", "OUT"},
       missing + "s.raw",
       false,
       "No such file or directory"},
#if OIVVN_BVX_RENDER
      {"render, no directory",
       {"render", in, "-o", "OUT", "--size", "8x8"},
       missing + "r.png",
       false,
       "No such file or directory"},
#endif
      {"SEG-Y, no directory",
       {"export", in, "OUT", "-q"},
       missing + "e.sgy",
       false,
       "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        std::replace(args.begin(), args.end(), std::string("OUT"), c.out);
        Outcome r;
        std::string printedElsewhere;
        {
            testsupport::TempDir side;
            StderrCapture capture(side.file("stderr.txt"));
            {
                std::unique_ptr<FileSizeLimit> limit;
                if (c.limited)
                    limit = std::make_unique<FileSizeLimit>(512);
                r = bvx(args);
            }
            printedElsewhere = capture.text();
        }
        EXPECT_EQ(printedElsewhere, "") << "a library printed a line of its own";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("bvx: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.out), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(".tmp"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("libpng"), std::string::npos) << r.err;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.path()))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"in.bvx"});
    }
}

// The temporary name does not grow with the target's, so the longest leaf names the file
// system takes (255 bytes here) are written like any other.
TEST(OutputMessages, TheLongestNamesAreWritten) {
    testsupport::TempDir dir;
    const std::string in = dir.file("in.bvx");
    bvxtest::writeSynth(in, SAMPLE_INT8, 20, 20, 20);
    struct Case {
        std::vector<std::string> args; // OUT stands for the output
        const char* extension;
    };
    const Case cases[] = {
        {{"slice", in, "--inline", "1210", "-o", "OUT"}, ".raw"},
        {{"slice", in, "--inline", "1210", "-o", "OUT"}, ".png"},
#if OIVVN_BVX_RENDER
        {{"render", in, "-o", "OUT", "--size", "8x8"}, ".png"},
#endif
        {{"export", in, "OUT", "-q"}, ".sgy"},
        {{"synth", "OUT", "--size", "8,8,8", "-q"}, ".bvx"},
    };
    for (const std::size_t length : {std::size_t(238), std::size_t(255)}) {
        for (const Case& c : cases) {
            const std::string leaf = std::string(length - 4, 'n') + c.extension;
            const std::string out = dir.file(leaf);
            std::vector<std::string> args = c.args;
            std::replace(args.begin(), args.end(), std::string("OUT"), out);
            const Outcome r = bvx(args);
            EXPECT_EQ(r.status, 0) << args[0] << " " << length << ": " << r.err;
            EXPECT_TRUE(fs::exists(out)) << args[0] << " " << length;
            fs::remove(out);
        }
    }
}

} // namespace
