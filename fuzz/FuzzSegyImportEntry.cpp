/*
 * Runs one SEG-Y import on arbitrary bytes and tests what comes of it. The bytes go to a file in a
 * folder private to the process, a single-threaded import turns that file into an output file, and
 * the full checker then reads the output. A refusal ends the run early, once its message and the
 * absence of an output have been verified. The two file names are reused from run to run, so a run
 * first clears the output of the one before.
 */
#include "FuzzSegyImportEntry.h"

#include "FuzzEntries.h"

#include "commands/FileChecker.h"
#include "segy/SegyImporter.h"
#include "util/BvxError.h"
#include "util/ProgressBar.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace oivvnfuzz {

namespace {

// Beyond this the import refuses to start; libFuzzer's own limit is far above it.
constexpr std::uint64_t MEMORY_CAP = std::uint64_t(256) << 20;

// Prints the reason before the handler gets it. Callers in the body return or go on afterwards,
// because an installed handler need not abort.
void failWith(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    reportFailure(what.c_str(), __FILE__, __LINE__);
}

} // namespace

// Removes the folder when the process ends normally.
struct WorkFolder {
    std::string path;
    ~WorkFolder() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::string& segyWorkFolder() {
    // A function-local static is built on the first call and destroyed at normal exit, which
    // triggers the removal.
    static const WorkFolder folder{[] {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path base;
        if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
            base = tmp;
        else if (fs::is_directory("/dev/shm", ec))
            base = "/dev/shm"; // the importer syncs what it writes: free in memory
        else
            base = fs::temp_directory_path(ec);
        // The process id keeps fuzzers that run side by side out of each other's files.
        const fs::path dir = base / ("oivvn-fuzz-segy-" + std::to_string(getpid()));
        fs::create_directories(dir, ec);
        return dir.string();
    }()};
    return folder.path;
}

int fuzzSegyImport(const std::uint8_t* data, std::size_t size) {
    const std::string in = segyWorkFolder() + "/in.sgy";
    const std::string out = segyWorkFolder() + "/out.bvx";
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!file) {
            failWith("cannot write the input to " + in);
            return 0;
        }
    }
    std::error_code ec;
    // An output left by an earlier run would otherwise look like one that a refused import left
    // behind.
    std::filesystem::remove(out, ec);
    std::ostringstream quiet;
    ProgressBar progress(quiet, false);
    SegyImporter::Options options;
    options.threads = 1;
    options.memoryLimit = MEMORY_CAP;
    SegyImporter::Result result;
    try {
        result = SegyImporter(options, progress).import(in, out);
    } catch (const BvxError& refused) {
        // The tool's own refusal: one line, and nothing under the output's name.
        const std::string why = refused.what();
        if (why.empty() || why.find('\n') != std::string::npos)
            failWith("a refusal that is not one line: " + why);
        if (std::filesystem::exists(out, ec))
            failWith("a refused import left " + out);
        return 0;
    } catch (const std::exception& e) {
        failWith(std::string("import threw other than its refusal: ") + e.what());
        return 0;
    }
    const FileChecker::Result checked = FileChecker(progress).check(out);
    if (checked.problems.hasErrors()) {
        std::string lines;
        for (const std::string& line : checked.problems.lines())
            lines += line + "; ";
        failWith("the file import wrote fails the check: " + lines);
    }
    const vvSurveyGeometry& g = result.geometry;
    // A survey of 3 by 4 positions with 10 traces read must report 2 missing. The factors are
    // widened first so that the product is formed in 64 bits.
    OIVVN_FUZZ_CHECK(result.traces + result.missingTraces ==
                     static_cast<std::uint64_t>(g.size[0]) * static_cast<std::uint64_t>(g.size[1]));
    OIVVN_FUZZ_CHECK(result.deadTraces <= result.traces);
    return 0;
}

} // namespace oivvnfuzz
