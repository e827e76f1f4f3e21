/*
 * Damages a valid bricked volume file in one place at a time and expects the library's open and
 * the tool's info and check commands to refuse it with the same first reason. A table pairs each
 * kind of damage with the status and the kind of reason it must give, and the parameterised test
 * runs once per row on a freshly written file. The damage goes to fixed byte offsets, so the table
 * holds only while the writer's layout stays as it is.
 */
#include "BvxTestSupport.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvFilePosition.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores v with its lowest byte first: 0x7FFFFFFF becomes FF FF FF 7F. The four bytes must already
// exist, since indexing does not grow the vector.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putPosition(Bytes& b, std::size_t at, std::uint64_t v) {
    vvFilePosition::fromValue(v).encode(&b[at]);
}

// The damage edits the whole file image in place and may shorten it. The name becomes part of the
// test's name, so it must be unique and hold only letters and digits.
struct Refusal {
    const char* name;
    std::function<void(Bytes&)> damage;
    int status;
    const char* kind;
};

// Every check of the store's open that a file on disk can fail; the writer's layout puts the
// info header at 40, so its sizes start at 40 and its sample format sits at 184.
const Refusal REFUSALS[] = {
    {"Truncated", [](Bytes& b) { b.resize(20); }, vvBrickStore::STATUS_READ_FAILED,
     "not a bricked volume file"},
    {"Magic", [](Bytes& b) { b[0] = 'X'; }, vvBrickStore::STATUS_BAD_FILE,
     "not a bricked volume file"},
    {"Version0", [](Bytes& b) { putU32(b, 4, 0); }, vvBrickStore::STATUS_NO_VERSION,
     "unsupported version"},
    {"Version2", [](Bytes& b) { putU32(b, 4, 2); }, vvBrickStore::STATUS_BAD_VERSION,
     "unsupported version"},
    {"NoInfoHeader", [](Bytes& b) { putPosition(b, 8, 0); }, vvBrickStore::STATUS_BAD_FILE,
     "no info header"},
    {"NoBrickDirectory", [](Bytes& b) { putPosition(b, 24, 0); }, vvBrickStore::STATUS_BAD_FILE,
     "no brick directory"},
    {"InfoPastTheEnd", [](Bytes& b) { putPosition(b, 8, b.size() - 100); },
     vvBrickStore::STATUS_READ_FAILED, "info header past the end of the file"},
    {"HistogramPastTheEnd", [](Bytes& b) { putPosition(b, 32, b.size()); },
     vvBrickStore::STATUS_READ_FAILED, "histogram record past the end of the file"},
    {"UnknownSampleFormat", [](Bytes& b) { b[184] = 49; }, vvBrickStore::STATUS_BAD_FILE,
     "unknown sample format"},
    {"NegativeSize", [](Bytes& b) { putU32(b, 44, 0xFFFFFFFFu); }, vvBrickStore::STATUS_BAD_FILE,
     "negative volume size"},
    {"TooLarge",
     [](Bytes& b) {
         // The largest positive 32-bit value: one more would read as negative and meet the refusal
         // of the row above instead.
         putU32(b, 40, 0x7FFFFFFF);
         putU32(b, 44, 0x7FFFFFFF);
     },
     vvBrickStore::STATUS_BAD_FILE, "volume too large"},
    {"BrickDirectoryPastTheEnd", [](Bytes& b) { putPosition(b, 24, b.size() - 8); },
     vvBrickStore::STATUS_BAD_FILE, "brick directory past the end of the file"},
    {"LargerThanTheFile", [](Bytes& b) { putU32(b, 48, 64 * 200000); },
     vvBrickStore::STATUS_BAD_FILE, "brick directory past the end of the file"},
};

class RefusedFile : public testing::TestWithParam<Refusal> {};

// The library's reason is the one every front end gives: bvx info and bvx check print it
// as the first problem, in one line, for the same file.
TEST_P(RefusedFile, ToolAndLibraryGiveTheSameFirstReason) {
    const Refusal& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("refused.bvx");
    bvxtest::writeSynth(path, SAMPLE_INT16, 70, 90, 100);
    Bytes bytes = testsupport::readAll(path);
    // Damaged in memory after a complete write, so offsets counted back from b.size() refer to the
    // real end of the file.
    c.damage(bytes);
    testsupport::writeAll(path, bytes);

    vvBrickStore store;
    vvBrickedSeismicInfo info;
    ASSERT_FALSE(store.open(path.c_str(), &info));
    EXPECT_EQ(store.status(), c.status);
    EXPECT_EQ(store.reasonKind(), c.kind);
    // The place is optional: without one the reason is the kind alone, with no trailing colon.
    EXPECT_EQ(store.reason(), store.reasonPlace().empty()
                                  ? store.reasonKind()
                                  : store.reasonKind() + ": " + store.reasonPlace());

    // info reports the refusal on the error stream after the path, while check lists it as a
    // finding on its normal output.
    const bvxtest::Outcome shown = bvxtest::bvx({"info", path});
    EXPECT_NE(shown.status, 0);
    EXPECT_NE(shown.err.find(path + ": " + store.reason()), std::string::npos) << shown.err;
    const bvxtest::Outcome checked = bvxtest::bvx({"check", path});
    EXPECT_NE(checked.status, 0);
    EXPECT_NE(checked.out.find("error: " + store.reason()), std::string::npos) << checked.out;
}

INSTANTIATE_TEST_SUITE_P(RefusalReason, RefusedFile, testing::ValuesIn(REFUSALS),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             // A failure then names its row, as in
                             // ToolAndLibraryGiveTheSameFirstReason/Magic, instead of an index.
                             return std::string(info.param.name);
                         });

} // namespace
