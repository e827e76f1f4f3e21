// Fault injection: the brick store over a real file whose N-th operation fails, or moves only
// part of its bytes, swept over every operation that open and a run of reads, or create,
// the writes and close perform. Each run must end in the documented result; after the
// writes, the file must either be refused or deliver exactly what was written.
#include "BrickStoreTestSupport.h"
#include "FaultFile.h"
#include "TestSupport.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::FaultFile;
using Bytes = std::vector<std::uint8_t>;

// Both sweeps run once for each mode, so the number of paths a finished sweep prints is twice its
// number of operations.
const FaultFile::Mode MODES[] = {FaultFile::Mode::Fail, FaultFile::Mode::Short};

const char* modeName(FaultFile::Mode mode) {
    return mode == FaultFile::Mode::Fail ? "fail" : "short";
}

// The volume of both sweeps: 130 x 64 x 64 one-byte samples, three levels of 3, 2 and 1
// bricks along axis 0.
vvBrickedSeismicInfo sweepInfo() {
    // The brick counts 3, 2 and 1 that follow from this size are written out again in readSteps
    // and verifyWrittenFile; a change of size must change them there too.
    vvBrickedSeismicInfo info = testsupport::makeInfo(130, 64, 64, 1);
    info.m_start[2] = 8;
    info.m_increment[2] = 4;
    return info;
}

struct BrickId {
    int level, bx;
    // Orders by level first and then by bx, so that BrickId can be the key of the maps in
    // Expected: {0,2} comes before {1,0}. Two ids are the same key only when both numbers match.
    bool operator<(const BrickId& o) const {
        return level != o.level ? level < o.level : bx < o.bx;
    }
};

// Content of a brick as the writer means it: its own pattern, or constant (empty).
Bytes brickPattern(const BrickId& id, unsigned version) {
    // The seed differs for each brick and version the sweeps write: 1, 4 and 7 on level 0, 8 and
    // 11 on level 1, 15 on level 2, and 12 for version 1 of {0,0}. A new brick or version needs a
    // seed of its own, or a read that delivers another brick's payload could pass as right.
    return testsupport::patternBytes(vvBrickStore::BRICK_SAMPLES,
                                     1 + id.level * 7 + id.bx * 3 + version * 11);
}

Bytes maskPattern(int level, int bx) {
    Bytes mask(vvBrickStore::MASK_TILE_BYTES, 1);
    // The zeros start at level + bx and come every fifth byte: {0,0} clears 0, 5, 10 and {1,1}
    // clears 2, 7, 12. The two tiles of the write sweep therefore differ.
    for (std::size_t t = static_cast<std::size_t>(level + bx); t < mask.size(); t += 5) {
        mask[t] = 0;
    }
    return mask;
}

// ---------------------------------------------------------------------------------------
// Reads

// What one read step saw.
struct Observation {
    bool ok = false;
    Bytes bytes;
    // Compares the buffer even when both reads failed, so a failed read that changes its buffer in
    // one run and not in the other counts as a difference.
    bool operator==(const Observation& o) const { return ok == o.ok && bytes == o.bytes; }
};

enum class StepKind { Brick, Mask, Histogram };

struct ReadStep {
    StepKind kind;
    int level, bx, part; // part < 0: whole
};

// The order is fixed, because the position in this list ties a step to its entries in
// ReadRun::observations and ReadRun::fired, and ties one run to another. Six bricks with five
// steps each and the histogram make 31 steps; step 5 is the whole brick {0,1}.
std::vector<ReadStep> readSteps() {
    std::vector<ReadStep> steps;
    const int bricks[3] = {3, 2, 1};
    for (int level = 0; level < 3; ++level) {
        for (int bx = 0; bx < bricks[level]; ++bx) {
            steps.push_back({StepKind::Brick, level, bx, -1});
            steps.push_back({StepKind::Brick, level, bx, 0});
            steps.push_back({StepKind::Brick, level, bx, 37});
            steps.push_back({StepKind::Mask, level, bx, -1});
            steps.push_back({StepKind::Mask, level, bx, 63});
        }
    }
    // runReadStep looks only at the kind here; level, bx and part are fillers.
    steps.push_back({StepKind::Histogram, 0, 0, 0});
    return steps;
}

// Fills each brick and mask buffer before the read, so that untouched() can tell whether a failed
// read wrote into it.
const std::uint8_t CANARY = 0xC3;

// Performs one step and keeps both the result and the whole buffer, whether or not the read
// succeeded. The buffer is sized to exactly what the step asks for, a whole brick or tile or a
// single block of it.
Observation runReadStep(vvBrickStore& store, const ReadStep& step) {
    Observation o;
    switch (step.kind) {
    case StepKind::Brick:
        o.bytes.assign(step.part < 0 ? vvBrickStore::BRICK_SAMPLES : vvBrickStore::BLOCK_SAMPLES,
                       CANARY);
        o.ok = store.readBrick(step.bx, 0, 0, step.level, o.bytes.data(), step.part);
        break;
    case StepKind::Mask:
        o.bytes.assign(
            step.part < 0 ? vvBrickStore::MASK_TILE_BYTES : vvBrickStore::MASK_BLOCK_BYTES, CANARY);
        o.ok = store.readTraceMaskTile(step.bx, 0, step.level, o.bytes.data(), step.part);
        break;
    case StepKind::Histogram: {
        // The sweep file stores 12.5 and -2, so -7 in both values can only mean that getHistogram
        // left them alone.
        float values[2] = {-7.0f, -7.0f};
        unsigned bins[256];
        // Gives the bins known bytes, since they are copied into the observation and compared even
        // if the call fails.
        std::memset(bins, CANARY, sizeof bins);
        o.ok = store.getHistogram(&values[0], &values[1], bins);
        o.bytes.resize(sizeof values + sizeof bins);
        std::memcpy(o.bytes.data(), values, sizeof values);
        std::memcpy(o.bytes.data() + sizeof values, bins, sizeof bins);
        break;
    }
    }
    return o;
}

// Tells a histogram observation from the others by its size alone: two floats and 256 bins, 1032
// bytes with four-byte types. A brick or mask buffer must not have that size. For a histogram only
// the two values are checked, not the bins.
bool untouched(const Observation& o) {
    if (o.bytes.size() == 2 * sizeof(float) + 256 * sizeof(unsigned)) {
        float values[2];
        std::memcpy(values, o.bytes.data(), sizeof values);
        return values[0] == -7.0f && values[1] == -7.0f;
    }
    for (std::uint8_t b : o.bytes) {
        if (b != CANARY) {
            return false;
        }
    }
    return true;
}

// A file with data, constant and missing bricks on every level, masks on some columns and
// a histogram.
void writeReadSweepFile(const std::string& name) {
    // Uses a store without a FaultFile, because this file is the sound input that each run of the
    // read sweep opens again.
    vvBrickStore store;
    const vvBrickedSeismicInfo info = sweepInfo();
    ASSERT_TRUE(store.create(name.c_str(), &info));
    const unsigned bins[256] = {3, 1, 4, 1, 5, 9, 2, 6};
    ASSERT_TRUE(store.setHistogram(12.5f, -2.0f, bins));
    for (const BrickId& id : {BrickId{0, 0}, BrickId{1, 0}, BrickId{2, 0}}) {
        ASSERT_TRUE(store.writeBrick(id.bx, 0, 0, id.level, brickPattern(id, 0).data()));
    }
    // The level comes last here, while BrickId puts it first: these are brick 1 of level 0 and
    // brick 1 of level 1. Brick {0,2} gets neither data nor a mark and stays missing. The
    // reference check in the read test repeats this layout and must change with it.
    store.markBrickConstant(1, 0, 0, 0);
    store.markBrickConstant(1, 0, 0, 1);
    for (const BrickId& id : {BrickId{0, 0}, BrickId{0, 1}, BrickId{1, 1}, BrickId{2, 0}}) {
        ASSERT_TRUE(
            store.writeTraceMaskTile(id.bx, 0, id.level, maskPattern(id.level, id.bx).data()));
    }
    store.close();
}

struct ReadRun {
    bool opened = false;
    int status = 0;
    // Taken right after open, so it separates a fault inside open from one inside a later read.
    bool openFired = false;
    std::vector<Observation> observations;
    std::vector<bool> fired; // per step: the fault happened inside it
    long operations = 0;
};

// Arms the fault before the store exists, so operation 1 is the first one open performs. A target
// of 0 matches no operation and gives the clean run. The steps run even when open failed, since
// each of them must then fail and leave its buffer alone.
ReadRun runReads(FaultFile& file, const std::string& name, long target, FaultFile::Mode mode) {
    ReadRun run;
    file.arm(target, mode);
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info;
    run.opened = store.open(name.c_str(), &info);
    run.status = store.status();
    run.openFired = file.fired();
    for (const ReadStep& step : readSteps()) {
        const bool before = file.fired();
        run.observations.push_back(runReadStep(store, step));
        // The flag stays set once the fault has happened, so only the step during which it changed
        // is charged with it.
        run.fired.push_back(file.fired() && !before);
    }
    store.close();
    // Read after close, so that operations made by close are numbered and swept as well.
    run.operations = file.operations();
    EXPECT_FALSE(file.isOpen());
    return run;
}

TEST(vvFaultInjection, EveryFaultInOpenAndTheReadsEndsInTheDocumentedResult) {
    testsupport::TempDir dir;
    const std::string name = dir.file("reads.vbs");
    writeReadSweepFile(name);

    FaultFile file;
    const ReadRun clean = runReads(file, name, 0, FaultFile::Mode::Fail);
    ASSERT_TRUE(clean.opened);
    // The clean run is the reference: check it against what was written.
    const std::vector<ReadStep> steps = readSteps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const ReadStep& s = steps[i];
        const Observation& o = clean.observations[i];
        if (s.kind == StepKind::Brick) {
            // Repeats the layout of writeReadSweepFile: bx 0 has data on all three levels, bx 1 is
            // constant on levels 0 and 1, and {0,2} is missing, so its read must fail.
            const bool data = s.bx == 0;
            const bool constant = s.bx == 1 && s.level < 2;
            EXPECT_EQ(data || constant, o.ok) << i;
            if (data) {
                const Bytes whole = brickPattern({s.level, s.bx}, 0);
                // Block n of a brick starts n * 4096 samples into the whole one: part 37 is
                // compared from sample 151552.
                const std::size_t from = s.part < 0 ? 0 : std::size_t(s.part) * 4096;
                EXPECT_TRUE(std::equal(o.bytes.begin(), o.bytes.end(), whole.begin() + from)) << i;
            }
        } else if (s.kind == StepKind::Mask) {
            const bool present =
                (s.level == 0 && s.bx < 2) || (s.level == 1 && s.bx == 1) || s.level == 2;
            EXPECT_EQ(present, o.ok) << i;
        } else {
            EXPECT_TRUE(o.ok);
        }
    }
    const std::set<std::string> used = file.kinds();
    EXPECT_TRUE(used.count("open") && used.count("read") && used.count("readAt") &&
                used.count("seekToBegin"))
        << "the sweep must reach every kind of operation that open and the reads use";

    long paths = 0;
    for (const FaultFile::Mode mode : MODES) {
        // Up to its fault a run repeats the operations of the clean run, so number n strikes what
        // the clean run did as its n-th, and the clean count bounds the sweep.
        for (long n = 1; n <= clean.operations; ++n, ++paths) {
            SCOPED_TRACE(std::string(modeName(mode)) + " operation " + std::to_string(n));
            const ReadRun run = runReads(file, name, n, mode);
            if (!run.opened) {
                ASSERT_TRUE(run.openFired) << "only a fault can make a good file fail to open";
                // The documented codes of a failed open: it could not open (4), a record
                // read failed (5), a directory read failed (0), or the file's size could not
                // be learnt, so the directories seemed not to fit (3).
                EXPECT_TRUE(run.status == vvBrickStore::STATUS_OPEN_FAILED ||
                            run.status == vvBrickStore::STATUS_READ_FAILED ||
                            run.status == vvBrickStore::STATUS_OK ||
                            run.status == vvBrickStore::STATUS_BAD_FILE)
                    << run.status;
                for (const Observation& o : run.observations) {
                    EXPECT_FALSE(o.ok);
                    EXPECT_TRUE(untouched(o));
                }
                continue;
            }
            // Holds even when the fault struck inside open: an open that succeeds in spite of it
            // reports no error.
            EXPECT_EQ(vvBrickStore::STATUS_OK, run.status);
            for (std::size_t i = 0; i < steps.size(); ++i) {
                SCOPED_TRACE(i);
                const Observation& o = run.observations[i];
                const Observation& reference = clean.observations[i];
                if (run.fired[i]) {
                    // The faulted read reports failure; what it delivered is not promised.
                    EXPECT_FALSE(o.ok);
                    if (steps[i].kind == StepKind::Histogram) {
                        EXPECT_TRUE(untouched(o));
                    }
                } else if (run.openFired && steps[i].kind == StepKind::Mask && !o.ok) {
                    // A mask directory that could not be read leaves every tile absent.
                    EXPECT_TRUE(untouched(o));
                } else {
                    EXPECT_TRUE(o == reference) << "a read away from the fault must not change";
                }
            }
        }
    }
    std::printf("fault sweep of open and reads: %ld operations, %ld paths\n", clean.operations,
                paths);
}

// ---------------------------------------------------------------------------------------
// Writes

// The writer's intent, updated only by writes that report success.
struct Expected {
    // A brick has three states here: no entry means never written, an empty vector means constant,
    // and anything else is the payload of the last successful write.
    std::map<BrickId, Bytes> bricks; // empty bytes: constant
    std::map<BrickId, Bytes> masks;
    bool histogram = false;
};

struct WriteRun {
    // Also true when the first create failed and the second one succeeded.
    bool created = false;
    long operations = 0;
    bool closeFired = false; // the fault hit close, which stores the directories and header
    Expected expected;
};

const unsigned WRITE_BINS[256] = {10, 20, 30};

// Runs a fixed series of writes with one fault armed and repeats at once a create, write or
// histogram call that fails. The fault strikes once, so the repeat must succeed, and the file
// should end up with the same content whichever operation before close was struck.
WriteRun runWrites(FaultFile& file, const std::string& name, long target, FaultFile::Mode mode) {
    WriteRun run;
    file.arm(target, mode);
    // Gives access to the directory entries and the append position, which the lambdas below
    // compare before and after a write.
    storetest::ExposedStore store(&file);
    const vvBrickedSeismicInfo info = sweepInfo();
    run.created = store.create(name.c_str(), &info);
    if (!run.created) {
        EXPECT_TRUE(file.fired());
        EXPECT_TRUE(store.status() == vvBrickStore::STATUS_BAD_FILE ||
                    store.status() == vvBrickStore::STATUS_WRITE_FAILED)
            << store.status();
        EXPECT_FALSE(file.isOpen());
        // The fault is spent: a second create starts the file afresh.
        run.created = store.create(name.c_str(), &info);
        EXPECT_TRUE(run.created);
        if (!run.created) {
            return run;
        }
    }
    Expected& expected = run.expected;

    // A failed data write leaves the directory entry and the append position alone, so
    // that its retry lands at the same place.
    auto writeBrick = [&](const BrickId& id, unsigned version) {
        const Bytes bytes = brickPattern(id, version);
        // The directory counts levels from the other end than the write calls do: level 0, with
        // three bricks, has directory level 2, and level 2 has directory level 0.
        const std::int64_t index = store.brickIndex(id.bx, 0, 0, 2 - id.level);
        const vvFilePosition entryBefore = store.brickEntry(index);
        const vvFilePosition endBefore = store.endPosition();
        const int statusBefore = store.status();
        if (!store.writeBrick(id.bx, 0, 0, id.level, bytes.data())) {
            EXPECT_TRUE(file.fired());
            EXPECT_EQ(entryBefore, store.brickEntry(index));
            EXPECT_EQ(endBefore, store.endPosition());
            EXPECT_EQ(statusBefore, store.status()) << "data writes leave the status alone";
            // A fatal failure in a lambda leaves only the lambda, before expected is updated. The
            // test looks for it with HasFatalFailure after runWrites returns.
            ASSERT_TRUE(store.writeBrick(id.bx, 0, 0, id.level, bytes.data()));
        }
        // A zero entry or a constant marker has no payload to overwrite, so the brick must land at
        // the former append position; otherwise its entry must not move. Both values have to be
        // taken before the write for this comparison.
        const bool fresh = entryBefore.isZero() || entryBefore.isConstantMarker();
        EXPECT_EQ(fresh ? endBefore : entryBefore, store.brickEntry(index));
        expected.bricks[id] = bytes;
    };
    auto writeMask = [&](const BrickId& id) {
        const Bytes bytes = maskPattern(id.level, id.bx);
        const std::int64_t index = store.maskIndex(id.bx, 0, 2 - id.level);
        const vvFilePosition entryBefore = store.maskEntry(index);
        const vvFilePosition endBefore = store.endPosition();
        if (!store.writeTraceMaskTile(id.bx, 0, id.level, bytes.data())) {
            EXPECT_TRUE(file.fired());
            EXPECT_EQ(entryBefore, store.maskEntry(index));
            EXPECT_EQ(endBefore, store.endPosition());
            ASSERT_TRUE(store.writeTraceMaskTile(id.bx, 0, id.level, bytes.data()));
        }
        // A tile has only the zero entry as its fresh state; there is no constant marker to allow
        // for as with bricks.
        EXPECT_EQ(entryBefore.isZero() ? endBefore : entryBefore, store.maskEntry(index));
        expected.masks[id] = bytes;
    };
    auto markConstant = [&](const BrickId& id) {
        // There is no retry here: marking must succeed in each run, whichever operation is struck.
        EXPECT_TRUE(store.markBrickConstant(id.bx, 0, 0, id.level));
        expected.bricks[id] = Bytes();
    };

    // The pairs are {level, bx}. The series takes a brick through each change of state: {0,0} from
    // missing to data and to newer data, {0,1} from missing to constant, {1,1} from constant to
    // data. In the end all six bricks have an entry in expected, but only two mask tiles do.
    writeMask({0, 0});
    writeBrick({0, 0}, 0);
    writeBrick({1, 0}, 0);
    markConstant({0, 1});
    writeBrick({2, 0}, 0);
    // A failed histogram write does set the status, while a failed brick write leaves it as it
    // was.
    if (!store.setHistogram(12.5f, -2.0f, WRITE_BINS)) {
        EXPECT_TRUE(file.fired());
        EXPECT_EQ(vvBrickStore::STATUS_WRITE_FAILED, store.status());
        EXPECT_TRUE(store.setHistogram(12.5f, -2.0f, WRITE_BINS));
    }
    expected.histogram = true;
    writeBrick({0, 0}, 1); // overwritten in place
    writeMask({1, 1});
    markConstant({1, 1});
    writeBrick({1, 1}, 0); // a constant brick gets a new place
    writeBrick({0, 2}, 0);
    // Taken just before close, so that a fault already spent on a write is not charged to close.
    const bool firedBefore = file.fired();
    store.close();
    run.closeFired = file.fired() && !firedBefore;
    run.operations = file.operations();
    EXPECT_FALSE(file.isOpen());
    return run;
}

// Reopened with a sound file object: refused, or every brick, tile and histogram that it
// delivers is exactly what was last written (constant bricks as the fill, missing ones
// absent) - no entry points at a half-written payload or at another brick's.
void verifyWrittenFile(const std::string& name, const Expected& expected, bool mustOpen) {
    vvBrickStore store;
    vvBrickedSeismicInfo info;
    if (!store.open(name.c_str(), &info)) {
        EXPECT_FALSE(mustOpen);
        return;
    }
    const int counts[3] = {3, 2, 1};
    for (int level = 0; level < 3; ++level) {
        for (int bx = 0; bx < counts[level]; ++bx) {
            SCOPED_TRACE("level " + std::to_string(level) + " brick " + std::to_string(bx));
            const BrickId id{level, bx};
            const auto want = expected.bricks.find(id);
            // The whole brick, its first block and its last one; block 63 starts at sample 258048.
            for (const int part : {-1, 0, 63}) {
                Bytes bytes(part < 0 ? vvBrickStore::BRICK_SAMPLES : vvBrickStore::BLOCK_SAMPLES,
                            CANARY);
                const bool ok = store.readBrick(bx, 0, 0, level, bytes.data(), part);
                if (mustOpen) {
                    EXPECT_EQ(want != expected.bricks.end(), ok);
                }
                if (!ok) {
                    continue;
                }
                // Must be fatal, because the next line dereferences the iterator.
                ASSERT_NE(want, expected.bricks.end()) << "a brick that was never written";
                if (want->second.empty()) {
                    EXPECT_EQ(Bytes(bytes.size(), 0), bytes) << "constant: the fill value 0";
                } else {
                    const std::size_t from = part < 0 ? 0 : std::size_t(part) * 4096;
                    EXPECT_TRUE(
                        std::equal(bytes.begin(), bytes.end(), want->second.begin() + from));
                }
            }
            Bytes mask(vvBrickStore::MASK_TILE_BYTES, CANARY);
            const auto wantMask = expected.masks.find(id);
            const bool ok = store.readTraceMaskTile(bx, 0, level, mask.data());
            if (mustOpen) {
                EXPECT_EQ(wantMask != expected.masks.end(), ok);
            }
            if (ok) {
                ASSERT_NE(wantMask, expected.masks.end());
                EXPECT_EQ(wantMask->second, mask);
            }
        }
    }
    float maxValue = 0, minValue = 0;
    unsigned bins[256];
    if (store.getHistogram(&maxValue, &minValue, bins)) {
        EXPECT_TRUE(expected.histogram);
        EXPECT_EQ(12.5f, maxValue);
        EXPECT_EQ(-2.0f, minValue);
        EXPECT_EQ(0, std::memcmp(bins, WRITE_BINS, sizeof bins));
    } else if (mustOpen) {
        ADD_FAILURE() << "the histogram was written";
    }
}

TEST(vvFaultInjection, EveryFaultInCreateTheWritesAndCloseLeavesAFileRefusedOrTrue) {
    testsupport::TempDir dir;
    const std::string name = dir.file("writes.vbs");

    FaultFile file;
    const WriteRun clean = runWrites(file, name, 0, FaultFile::Mode::Fail);
    ASSERT_TRUE(clean.created);
    verifyWrittenFile(name, clean.expected, true);
    // Guards against a sweep that passes because it never reached some kind of operation.
    const std::set<std::string> used = file.kinds();
    EXPECT_TRUE(used.count("create") && used.count("write") && used.count("writeAt") &&
                used.count("seekToBegin") && used.count("seekToEnd"))
        << "the sweep must reach every kind of operation that the writer uses";

    long paths = 0;
    for (const FaultFile::Mode mode : MODES) {
        for (long n = 1; n <= clean.operations; ++n, ++paths) {
            SCOPED_TRACE(std::string(modeName(mode)) + " operation " + std::to_string(n));
            const WriteRun run = runWrites(file, name, n, mode);
            // Stops at the first broken run, whose expected content may be incomplete, instead of
            // verifying it and repeating the failure for the operations that follow.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            // Writes that failed were retried, so only a fault in close may leave the
            // file short of what was written.
            verifyWrittenFile(name, run.expected, !run.closeFired);
        }
    }
    std::printf("fault sweep of create, writes and close: %ld operations, %ld paths\n",
                clean.operations, paths);
}

} // namespace
