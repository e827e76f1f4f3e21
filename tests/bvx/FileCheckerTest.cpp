#include "BvxTestSupport.h"

#include "OivVolumeNodes/vv/vvFileChecker.h"
#include "commands/FileChecker.h"

#include "OivVolumeNodes/vv/vvFileHeader.h"
#include "OivVolumeNodes/vv/vvFilePosition.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The sound file every damage starts from: int16, 70 x 90 x 100, two levels.
class CheckedFile {
public:
    explicit CheckedFile(const testsupport::TempDir& dir) : path(dir.file("survey.bvx")) {
        bvxtest::writeSynth(path, SAMPLE_INT16, 70, 90, 100);
        bytes = testsupport::readAll(path);
        header.decode(bytes.data());
    }

    std::uint64_t directoryIndex(int level, int bx, int by, int bz) const {
        const vvFileChecker layout(path);
        return static_cast<std::uint64_t>(
            layout.levels().brickIndex(bx, by, bz, layout.levels().slotOfLevel(level)));
    }
    std::uint64_t entryAt(std::uint64_t dir, std::uint64_t index) const {
        vvFilePosition p;
        p.decode(&bytes[dir + index * 8]);
        return p.value();
    }
    void setEntry(std::uint64_t dir, std::uint64_t index, std::uint64_t value) {
        vvFilePosition::fromValue(value).encode(&bytes[dir + index * 8]);
    }
    std::uint64_t brickDir() const { return header.brickDirectoryPosition.value(); }
    std::uint64_t maskDir() const { return header.traceMaskDirectoryPosition.value(); }
    std::uint64_t payload(int level, int bx, int by, int bz) const {
        return entryAt(brickDir(), directoryIndex(level, bx, by, bz));
    }

    std::string path;
    Bytes bytes;
    vvFileHeader header;
};

FileChecker::Result checkFile(const std::string& path) {
    return FileChecker(bvxtest::silentProgress()).check(path);
}

bool mentions(const FileChecker::Result& r, const std::string& text) {
    for (const std::string& line : r.problems.lines())
        if (line.compare(0, 7, "error: ") == 0 && line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(FileChecker, ASoundFileHasNoErrors) {
    testsupport::TempDir dir;
    const CheckedFile f(dir);
    const FileChecker::Result r = checkFile(f.path);
    EXPECT_FALSE(r.problems.hasErrors()) << r.problems.firstError();
    EXPECT_TRUE(r.writtenByBvx);
    const vvFileChecker layout(f.path);
    EXPECT_EQ(r.bricksRead, layout.countsOf(0).present + layout.countsOf(0).constant +
                                layout.countsOf(1).present + layout.countsOf(1).constant);
    EXPECT_EQ(r.tilesRead, 4u + 1u);
    EXPECT_EQ(r.levelBricksCompared, 1u);
}

struct Damage {
    const char* name;
    const char* expected; // part of an error line
    std::function<void(CheckedFile&)> apply;
};

class FileCheckerFinds : public ::testing::TestWithParam<Damage> {};

TEST_P(FileCheckerFinds, TheDamage) {
    testsupport::TempDir dir;
    CheckedFile f(dir);
    GetParam().apply(f);
    testsupport::writeAll(f.path, f.bytes);
    const FileChecker::Result r = checkFile(f.path);
    EXPECT_TRUE(r.problems.hasErrors());
    EXPECT_TRUE(mentions(r, GetParam().expected)) << r.problems.firstError();
}

INSTANTIATE_TEST_SUITE_P(
    Damages, FileCheckerFinds,
    ::testing::Values(
        Damage{"Empty", "not a bricked volume file", [](CheckedFile& f) { f.bytes.clear(); }},
        Damage{"BadMagic", "no \"VBS\" magic", [](CheckedFile& f) { f.bytes[1] = 'X'; }},
        Damage{"Version2", "unsupported version", [](CheckedFile& f) { f.bytes[4] = 2; }},
        Damage{"Truncated", "past the end of the file",
               [](CheckedFile& f) { f.bytes.resize(f.bytes.size() * 6 / 10); }},
        Damage{"HugeSizes", "",
               [](CheckedFile& f) {
                   // size[0] of the info header at 40: 2^30 samples along axis 0.
                   f.bytes[40 + 3] = 0x40;
               }},
        Damage{"EntryPastTheEnd", "brick past the end of the file",
               [](CheckedFile& f) {
                   f.setEntry(f.brickDir(), f.directoryIndex(0, 0, 0, 1), f.bytes.size() - 100);
               }},
        Damage{"SharedPayload", "overlapping records",
               [](CheckedFile& f) {
                   f.setEntry(f.brickDir(), f.directoryIndex(0, 1, 0, 1), f.payload(0, 0, 0, 1));
               }},
        Damage{"EntryInsideTheHeader", "overlapping records",
               [](CheckedFile& f) { f.setEntry(f.brickDir(), f.directoryIndex(0, 0, 0, 1), 8); }},
        Damage{"MissingBrick", "missing brick",
               [](CheckedFile& f) { f.setEntry(f.brickDir(), f.directoryIndex(0, 0, 1, 1), 0); }},
        Damage{"MissingMaskTile", "missing mask tile",
               [](CheckedFile& f) { f.setEntry(f.maskDir(), 0, 0); }},
        Damage{"CoarseSampleChanged", "coarser level differs",
               [](CheckedFile& f) { f.bytes[f.payload(1, 0, 0, 0) + 2 * 40] ^= 0x01; }},
        Damage{"FineSampleChanged", "histogram differs",
               [](CheckedFile& f) { f.bytes[f.payload(0, 0, 0, 1) + 2 * 10 + 1] ^= 0x40; }},
        Damage{"HistogramBinChanged", "histogram differs",
               [](CheckedFile& f) {
                   const std::uint64_t at = f.header.histogramPosition.value();
                   f.bytes[at + 8 + 4 * 128] ^= 0x10;
               }},
        Damage{"CoarseMaskChanged", "coarser trace mask differs",
               [](CheckedFile& f) {
                   // Level 1 lives in directory slot 0: the first mask entry.
                   const std::uint64_t tile = f.entryAt(f.maskDir(), 0);
                   f.bytes[tile + 100] ^= 1;
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(FileChecker, FilesOfOtherWritersAreNotHeldToBvxRules) {
    testsupport::TempDir dir;
    CheckedFile f(dir);
    // Without the signature, a changed coarse sample is no error: the level rule is ours.
    f.bytes[40 + 36] ^= 0xFF;
    f.bytes[f.payload(1, 0, 0, 0) + 2 * 40] ^= 0x01;
    testsupport::writeAll(f.path, f.bytes);
    const FileChecker::Result r = checkFile(f.path);
    EXPECT_FALSE(r.writtenByBvx);
    EXPECT_FALSE(r.problems.hasErrors()) << r.problems.firstError();
    EXPECT_EQ(r.levelBricksCompared, 0u);
}

} // namespace
