/*
 * Stored SEG-Y inputs, and damaged variants of one of them, are run through the fuzz target's body
 * as ordinary tests. A handler installed for the length of each test collects broken promises in a
 * shared list, which is cleared before every input and must be empty after it.
 */
#include "FuzzEntries.h"
#include "FuzzSegyImportEntry.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> failures;

// Recording instead of aborting lets the remaining inputs run after one has failed.
void recordFailure(const char* condition, const char* file, int line) {
    failures.push_back(std::string(file) + ":" + std::to_string(line) + ": " + condition);
}

std::vector<std::filesystem::path> inputs() {
    std::vector<std::filesystem::path> paths;
    for (const char* dir : {BVX_TEST_DATA_DIR "/segy", OIVVN_SEGY_REGRESSIONS_DIR}) {
        std::error_code ec;
        // A directory that does not exist is skipped without an error; the minimum count in the
        // test catches a wrong path.
        if (!std::filesystem::is_directory(dir, ec))
            continue;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() != ".md")
                paths.push_back(e.path());
    }
    return paths;
}

// The fuzz target's seeds and once-failing inputs keep every promise of its body: import
// refuses in one line or writes a file that passes the check.
TEST(FuzzSegyImport, SeedsAndRegressionsKeepTheirPromises) {
    oivvnfuzz::setFailureHandler(recordFailure);
    const std::vector<std::filesystem::path> paths = inputs();
    ASSERT_GE(paths.size(), 7u);
    for (const std::filesystem::path& p : paths) {
        failures.clear();
        const std::vector<std::uint8_t> bytes = testsupport::readAll(p.string());
        oivvnfuzz::fuzzSegyImport(bytes.data(), bytes.size());
        // The message is evaluated only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(failures.empty()) << p.filename() << ": " << failures.front();
    }
    oivvnfuzz::setFailureHandler(nullptr);
}

// The body does see a damaged file: a refusal is fine, and the promises hold either way.
TEST(FuzzSegyImport, CutAndFlippedSeedsKeepTheirPromises) {
    oivvnfuzz::setFailureHandler(recordFailure);
    const std::vector<std::uint8_t> seed =
        testsupport::readAll(BVX_TEST_DATA_DIR "/segy/rotated-small-rev2.sgy");
    // Offset 3224 lies in the binary header, which follows 3200 bytes of text; the last offset is
    // the file's final byte. Each is tried twice: flipped with the size kept, then with the file
    // cut just before it.
    for (std::size_t at : {std::size_t(3224), std::size_t(3506), std::size_t(3600 + 188),
                           std::size_t(3600 + 480 + 3), seed.size() - 1}) {
        for (int change = 0; change < 2; ++change) {
            std::vector<std::uint8_t> bytes = seed;
            if (change == 0)
                bytes[at] ^= 0x41;
            else
                bytes.resize(at);
            failures.clear();
            oivvnfuzz::fuzzSegyImport(bytes.data(), bytes.size());
            EXPECT_TRUE(failures.empty()) << "byte " << at << ": " << failures.front();
        }
    }
    oivvnfuzz::setFailureHandler(nullptr);
}

} // namespace
