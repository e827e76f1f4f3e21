/*
 * A synthetic survey is written to disk, its bytes are damaged in memory and saved back over it,
 * and the checker then has to report an error containing the expected text. Damage is described by
 * table rows that share one parameterized test body, so a new case is a row with a name, a text
 * and a function that alters the bytes. Those functions find their targets through the sound
 * file's header, directories and brick layout. Two further tests fix the opposite side: a sound
 * file gives no errors, and a file without the bvx signature is spared the rules that only bvx
 * files follow.
 */
#include "BvxTestSupport.h"

#include "OivVolumeNodes/vv/vvFileChecker.h"
#include "commands/FileChecker.h"

#include "OivVolumeNodes/vv/vvBrickLayout.h"
#include "OivVolumeNodes/vv/vvFileHeader.h"
#include "OivVolumeNodes/vv/vvFilePosition.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The sound file every damage starts from: int16, 70 x 90 x 100, two levels.
class CheckedFile {
public:
    // The header is decoded once, from the sound bytes. Later changes to the byte image do not
    // reach it, so the directory and histogram positions stay usable after the image has been
    // damaged.
    explicit CheckedFile(const testsupport::TempDir& dir) : path(dir.file("survey.bvx")) {
        bvxtest::writeSynth(path, SAMPLE_INT16, 70, 90, 100);
        bytes = testsupport::readAll(path);
        header.decode(bytes.data());
    }

    // The layout comes from the file on disk, not from the byte image. It is therefore valid while
    // the damaged image is not yet saved, and stays right when earlier steps of a damage have
    // altered the image.
    std::uint64_t directoryIndex(int level, int bx, int by, int bz) const {
        const vvFileChecker layout(path);
        return static_cast<std::uint64_t>(
            layout.levels().brickIndex(bx, by, bz, layout.levels().slotOfLevel(level)));
    }
    // Entries are 8 bytes each, so entry 3 starts 24 bytes after the directory's start. Neither
    // the position nor the index is range-checked; callers pass indices that exist in the sound
    // file.
    std::uint64_t entryAt(std::uint64_t dir, std::uint64_t index) const {
        vvFilePosition p;
        p.decode(&bytes[dir + index * 8]);
        return p.value();
    }
    // Alters the byte image only; the checker sees the change once the test has written the image
    // out. A value of 0 is how the table's cases make a brick or mask tile missing.
    void setEntry(std::uint64_t dir, std::uint64_t index, std::uint64_t value) {
        vvFilePosition::fromValue(value).encode(&bytes[dir + index * 8]);
    }
    // Both directory starts come from the header decoded at construction, and serve as the first
    // argument of entryAt and setEntry.
    std::uint64_t brickDir() const { return header.brickDirectoryPosition.value(); }
    std::uint64_t maskDir() const { return header.traceMaskDirectoryPosition.value(); }
    // The entry is read from the current image, so after setEntry on the same brick this returns
    // the new position instead of the original one.
    std::uint64_t payload(int level, int bx, int by, int bz) const {
        return entryAt(brickDir(), directoryIndex(level, bx, by, bz));
    }

    std::string path;
    Bytes bytes;
    vvFileHeader header;
};

// Each call builds its own checker, so no result carries over from one file to the next.
FileChecker::Result checkFile(const std::string& path) {
    return FileChecker(bvxtest::silentProgress()).check(path);
}

// Only lines starting with the seven characters "error: " count. A note holding the same words
// does not satisfy a damage case.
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
    // Constant bricks count as read along with the present ones, and both levels contribute to the
    // sum.
    EXPECT_EQ(r.bricksRead, layout.countsOf(0).present + layout.countsOf(0).constant +
                                layout.countsOf(1).present + layout.countsOf(1).constant);
    // A tile covers a column of 64 x 64 traces. Level 0 has 70 x 90 traces, which takes 2 x 2 = 4
    // tiles; level 1 fits in a single one.
    EXPECT_EQ(r.tilesRead, 4u + 1u);
    // Only the coarser level can be compared with a finer one, and it consists of one brick.
    EXPECT_EQ(r.levelBricksCompared, 1u);
}

// One row of a damage table. The function gets the whole CheckedFile, so it can look up positions
// as well as patch bytes.
struct Damage {
    const char* name;
    const char* expected; // part of an error line
    std::function<void(CheckedFile&)> apply;
};

// Two tables instantiate this fixture, one for structure and samples, the other for the survey
// description, signature and padding.
class FileCheckerFinds : public ::testing::TestWithParam<Damage> {};

// The damage must be applied before the image is saved: directoryIndex reads its layout from the
// file at this path, which has to be sound at that moment.
TEST_P(FileCheckerFinds, TheDamage) {
    testsupport::TempDir dir;
    CheckedFile f(dir);
    GetParam().apply(f);
    testsupport::writeAll(f.path, f.bytes);
    const FileChecker::Result r = checkFile(f.path);
    EXPECT_TRUE(r.problems.hasErrors());
    // On a mismatch the first error is printed, which shows what the checker reported instead of
    // the expected text.
    EXPECT_TRUE(mentions(r, GetParam().expected)) << r.problems.firstError();
}

// The lambda at the end turns each row's name into part of the test name. GoogleTest accepts only
// letters, digits and underscores there, and the names must be unique within the suite.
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
                   // The entry itself points inside the file, but only 100 bytes follow it, while
                   // a brick of 64 x 64 x 64 int16 samples takes 524288. So the end of the brick
                   // has to be checked, not just its start.
                   f.setEntry(f.brickDir(), f.directoryIndex(0, 0, 0, 1), f.bytes.size() - 100);
               }},
        Damage{"SharedPayload", "overlapping records",
               [](CheckedFile& f) {
                   // Bricks (1, 0, 1) and (0, 0, 1) now name the same position. Each is valid
                   // alone; only comparing the records with one another shows the overlap.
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
                   // Changes one byte 8 + 4 * 128 = 520 bytes into the histogram. The samples stay
                   // as they were, so it is the stored histogram that disagrees with them.
                   f.bytes[at + 8 + 4 * 128] ^= 0x10;
               }},
        Damage{"CoarseMaskChanged", "coarser trace mask differs",
               [](CheckedFile& f) {
                   // Level 1 lives in directory slot 0: the first mask entry.
                   const std::uint64_t tile = f.entryAt(f.maskDir(), 0);
                   // Toggles the lowest bit of one mask byte at the coarse level, leaving the
                   // finer masks it is checked against untouched.
                   f.bytes[tile + 100] ^= 1;
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// How much of the mark is changed matters: here all eight bits of its first byte flip and the file
// counts as another writer's, while the single flipped bits of SignatureMarkBit and
// SignatureMarkAndFormat must be reported as a damaged signature.
TEST(FileChecker, FilesOfOtherWritersAreNotHeldToBvxRules) {
    testsupport::TempDir dir;
    CheckedFile f(dir);
    // Without the signature, a changed coarse sample is no error: the level rule is ours.
    f.bytes[40 + 36] ^= 0xFF;
    // The same change as in CoarseSampleChanged, which is an error as long as the signature is
    // intact.
    f.bytes[f.payload(1, 0, 0, 0) + 2 * 40] ^= 0x01;
    testsupport::writeAll(f.path, f.bytes);
    const FileChecker::Result r = checkFile(f.path);
    EXPECT_FALSE(r.writtenByBvx);
    EXPECT_FALSE(r.problems.hasErrors()) << r.problems.firstError();
    // Zero shows that the level comparison was skipped, not that it ran and found nothing.
    EXPECT_EQ(r.levelBricksCompared, 0u);
    // The check says which of its rules it could not apply.
    const std::vector<std::string> lines = r.problems.lines();
    EXPECT_NE(std::find_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) {
                      // rfind with position 0 tests whether the line starts with the text; the
                      // second condition requires the padding rule to be named in that same note.
                      return l.rfind("note: rules of the files bvx writes not applied", 0) == 0 &&
                             l.find("fill code in padding and dead traces") != std::string::npos;
                  }),
              lines.end());
}

// Byte offsets of the info header's fields (the writer puts the header at 40).
constexpr std::size_t INFO = 40, START = INFO + 12, RESERVED = INFO + 36, ANN0 = INFO + 48,
                      ANN1 = INFO + 64, CORNER_X = INFO + 80, CORNER_Y = INFO + 112,
                      FORMAT = INFO + 144, UNIT = INFO + 145;

// Copying bytes avoids any demand on alignment, since the target is an arbitrary offset in a byte
// vector. The four bytes from that offset must exist.
void putFloat(Bytes& b, std::size_t at, float v) {
    std::memcpy(&b[at], &v, 4); // little-endian hosts only, as the tests' other patches
}

// Used for corner coordinates, including NaN and infinity, which flipping a single bit would not
// reliably produce.
void putDouble(Bytes& b, std::size_t at, double v) {
    std::memcpy(&b[at], &v, 8);
}

// Where sample (u, v, w) of a stored brick of the int16 file lies.
std::uint64_t sampleAt(const CheckedFile& f, int level, int bx, int by, int bz, int u, int v,
                       int w) {
    // A trace's 64 samples lie together, two bytes each, and traceIndex gives the trace's place in
    // the brick. Sample 40 of the trace with index t is thus at 128 * t + 80 from the payload. The
    // factor 2 holds for 16-bit samples only.
    return f.payload(level, bx, by, bz) +
           2 * (std::uint64_t(vvBrickLayout::traceIndex(u, v)) * 64 + w);
}

// A damaged survey description or signature, or samples where bvx writes only the fill code:
// never sound. The file is 70 x 90 x 100, so brick (1, 0, 0) of level 0 holds 6 inlines and
// brick (0, 0, 1) 36 samples of each trace.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, FileCheckerFinds,
    ::testing::Values(
        Damage{"Corner3InlineBitFlip", "corner annotation does not fit the axes",
               [](CheckedFile& f) { f.bytes[ANN0 + 12 + 3] ^= 0x04; }},
        Damage{"Corner1Crossline", "corner annotation does not fit the axes",
               [](CheckedFile& f) { f.bytes[ANN1 + 4] ^= 0x01; }},
        Damage{"Corner0Inline", "corner annotation does not fit the axes",
               [](CheckedFile& f) { f.bytes[ANN0] ^= 0x02; }},
        Damage{"StartDiffersFromCorner0", "axis starts differ from corner 0",
               [](CheckedFile& f) { f.bytes[START] ^= 0x01; }},
        Damage{"CornerXNotFinite", "corner coordinates not finite",
               [](CheckedFile& f) { putDouble(f.bytes, CORNER_X + 16, std::nan("")); }},
        Damage{"CornerYInfinite", "corner coordinates not finite",
               [](CheckedFile& f) { putDouble(f.bytes, CORNER_Y, HUGE_VAL); }},
        Damage{"Corner3XBitFlip", "corner 3 does not close the survey's parallelogram",
               [](CheckedFile& f) { f.bytes[CORNER_X + 24 + 3] ^= 0x10; }},
        Damage{"Corner0YBitFlip", "corner 3 does not close the survey's parallelogram",
               [](CheckedFile& f) { f.bytes[CORNER_Y + 6] ^= 0x01; }},
        Damage{"UnknownUnit", "unknown coordinate unit", [](CheckedFile& f) { f.bytes[UNIT] = 3; }},
        Damage{"SignatureRuleVersion", "damaged bvx signature",
               [](CheckedFile& f) { putFloat(f.bytes, RESERVED + 4, 2.0f); }},
        Damage{"SignatureStepUnit", "damaged bvx signature",
               [](CheckedFile& f) { putFloat(f.bytes, RESERVED + 8, 7.0f); }},
        Damage{"SignatureMarkBit", "damaged bvx signature",
               [](CheckedFile& f) { f.bytes[RESERVED + 1] ^= 0x08; }},
        Damage{"SignatureMarkAndFormat", "damaged bvx signature",
               [](CheckedFile& f) {
                   // Mark and sample format are damaged together, at bytes 76 and 184; the
                   // signature must still be reported as damaged, not taken for another writer's.
                   f.bytes[RESERVED] ^= 0x01;
                   f.bytes[FORMAT] = SAMPLE_UINT16;
               }},
        Damage{"FormatFlippedInASignedFile", "",
               [](CheckedFile& f) { f.bytes[FORMAT] = SAMPLE_UINT16; }},
        Damage{"PaddingOutsideTheGrid", "padding or dead trace without the fill code",
               [](CheckedFile& f) { f.bytes[sampleAt(f, 0, 1, 0, 0, 10, 0, 0)] ^= 0x01; }},
        Damage{"PaddingPastTheTraceEnd", "padding or dead trace without the fill code",
               [](CheckedFile& f) { f.bytes[sampleAt(f, 0, 0, 0, 1, 0, 0, 40)] ^= 0x01; }},
        Damage{"CoarsePadding", "padding or dead trace without the fill code",
               [](CheckedFile& f) { f.bytes[sampleAt(f, 1, 0, 0, 0, 63, 63, 63)] ^= 0x01; }},
        Damage{"DeadTrace", "padding or dead trace without the fill code",
               [](CheckedFile& f) {
                   // Trace (3, 4) of column (0, 0) of level 0 declared dead.
                   const std::uint64_t tile = f.entryAt(f.maskDir(), 1);
                   // Mask bytes are ordered by the same traceIndex as the traces in a brick. Entry
                   // 1 is used because the single level 1 tile takes entry 0. The trace keeps its
                   // samples, which a dead trace may not have.
                   f.bytes[tile + vvBrickLayout::traceIndex(3, 4)] = 0;
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

} // namespace
