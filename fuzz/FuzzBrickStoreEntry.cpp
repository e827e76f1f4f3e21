#include "FuzzBuffer.h"
#include "FuzzControl.h"
#include "FuzzEntries.h"
#include "vvMemoryFile.h"

#include "OivVolumeNodes/vv/vvBrickStore.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace oivvnfuzz {

namespace {

const char* const FILE_NAME = "fuzz.vbs";
const std::uint8_t CANARY = 0xA5;

// Whole-brick reads cost up to a MiB each; a few per input keep a run fast while the
// fuzzer still chooses which bricks they are.
struct Budget {
    int wholeBricks = 3;
    int parts = 48;
    int maskTiles = 48;
};

// Fill values worth trying beside the fuzzer's own bits.
const float SPECIAL_FILLS[] = {0.0f,    -0.0f,   2.5f,     3.5f,     -200.0f,   1.0e6f, -1e6f,
                               127.49f, -128.5f, 32767.5f, INFINITY, -INFINITY, NAN};

// The bytes every sample of a constant brick must hold; false where the format leaves
// them open (a NaN fill in an integer width).
bool fillBytes(float fill, int bytesPerSample, std::uint8_t out[4]) {
    if (bytesPerSample == 4) {
        std::uint32_t bits;
        std::memcpy(&bits, &fill, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
        return true;
    }
    if (std::isnan(fill)) {
        return false;
    }
    const double lo = bytesPerSample == 1 ? -128.0 : -32768.0;
    const double hi = bytesPerSample == 1 ? 127.0 : 32767.0;
    // nearbyint in the default mode rounds ties to even.
    const double rounded = std::min(hi, std::max(lo, std::nearbyint(static_cast<double>(fill))));
    const auto code = static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded));
    out[0] = static_cast<std::uint8_t>(code);
    out[1] = static_cast<std::uint8_t>(code >> 8);
    return true;
}

// Every sample of bytes equals sample: the first does, and the bytes repeat with the
// sample's period (one memcmp instead of a loop: whole bricks are a MiB).
bool allSamplesAre(const std::vector<std::uint8_t>& bytes, const std::uint8_t* sample,
                   int bytesPerSample) {
    const std::size_t period = static_cast<std::size_t>(bytesPerSample);
    if (bytes.size() < period) {
        return bytes.empty();
    }
    return std::memcmp(bytes.data(), sample, period) == 0 &&
           std::memcmp(bytes.data(), bytes.data() + period, bytes.size() - period) == 0;
}

bool untouched(const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t canary[1] = {CANARY};
    return allSamplesAre(bytes, canary, 1);
}

class StoreRun {
public:
    StoreRun(vvBrickStore& store, FuzzControl& control) : m_store(store), m_control(control) {
        m_bytesPerSample = store.bytesPerSample();
        m_blockBytes = static_cast<std::size_t>(m_bytesPerSample) * vvBrickStore::BLOCK_SAMPLES;
        const int choice = control.below(static_cast<int>(std::size(SPECIAL_FILLS)) + 1);
        m_store.m_fillValue = choice == 0 ? control.f32() : SPECIAL_FILLS[choice - 1];
        m_haveFill = fillBytes(m_store.m_fillValue, m_bytesPerSample, m_fill);
    }

    void levels() {
        const int count = m_store.m_levelCount;
        OIVVN_FUZZ_CHECK(count >= 1 && count == m_store.levelGeometry().levelCount());
        // Every level of a small file; the finest and coarsest few of a deep one.
        for (int level = 0; level < count; ++level) {
            if (level < 4 || level >= count - 3) {
                visitLevel(level);
            }
        }
        // Levels the file does not have are refused, whatever the brick.
        for (const int level : {-1, count, -1000000}) {
            std::vector<std::uint8_t> dest(m_blockBytes, CANARY);
            OIVVN_FUZZ_CHECK(!m_store.readBrick(0, 0, 0, level, dest.data(), 0));
            OIVVN_FUZZ_CHECK(!m_store.readTraceMaskTile(0, 0, level, dest.data(), 0));
            OIVVN_FUZZ_CHECK(untouched(dest));
        }
    }

    void histogram() {
        float max1 = 0, min1 = 0, max2 = 0, min2 = 0;
        unsigned bins1[256], bins2[256];
        const bool first = m_store.getHistogram(&max1, &min1, bins1);
        const bool second = m_store.getHistogram(&max2, &min2, bins2);
        OIVVN_FUZZ_CHECK(first == second);
        if (m_store.header().histogramPosition.isZero()) {
            OIVVN_FUZZ_CHECK(!first);
        }
        if (first && second) {
            OIVVN_FUZZ_CHECK(std::memcmp(&max1, &max2, sizeof max1) == 0);
            OIVVN_FUZZ_CHECK(std::memcmp(&min1, &min2, sizeof min1) == 0);
            OIVVN_FUZZ_CHECK(std::memcmp(bins1, bins2, sizeof bins1) == 0);
        }
    }

private:
    void visitLevel(int level) {
        int n[3];
        for (int a = 0; a < 3; ++a) {
            n[a] = m_store.levelBricks(level, a);
            OIVVN_FUZZ_CHECK(n[a] >= 0);
        }
        // A 2 x 2 x 2 window of the grid where the fuzzer puts it, and bricks just outside
        // the grid: the store checks only that an index falls inside the directory.
        int first[3];
        for (int a = 0; a < 3; ++a) {
            first[a] = m_control.below(n[a]);
        }
        for (int dz = 0; dz < 2; ++dz) {
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    brick(first[0] + dx, first[1] + dy, first[2] + dz, level);
                }
            }
        }
        brick(-1, 0, 0, level);
        brick(n[0], 0, 0, level);
        brick(0, n[1], n[2], level);
        for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
                maskTile(first[0] + dx, first[1] + dy, level);
            }
        }
        maskTile(n[0], 0, level);
        maskTile(-1, -1, level);
    }

    void brick(int bx, int by, int bz, int level) {
        const int slot = m_store.m_levelCount - 1 - level;
        const vvFilePosition entry = m_store.brickEntry(m_store.brickIndex(bx, by, bz, slot));
        const std::size_t brickBytes = m_blockBytes * vvBrickStore::BLOCKS_PER_BRICK;

        FuzzBuffer whole;
        bool wholeRead = false;
        if (m_budget.wholeBricks > 0) {
            --m_budget.wholeBricks;
            whole = FuzzBuffer(brickBytes, CANARY);
            wholeRead = m_store.readBrick(bx, by, bz, level, whole.data(), -1);
            expectBrick(entry, wholeRead, whole.bytes());
        }
        const int chosen = m_control.below(64);
        for (const int part : {chosen, 0, 63, -7}) {
            if (m_budget.parts <= 0) {
                break;
            }
            --m_budget.parts;
            const bool isWhole = part < 0;
            FuzzBuffer dest(isWhole ? brickBytes : m_blockBytes, CANARY);
            const bool ok = m_store.readBrick(bx, by, bz, level, dest.data(), part);
            expectBrick(entry, ok, dest.bytes());
            // The file does not change between reads: a column block is its share of the
            // whole brick.
            if (ok && wholeRead) {
                const std::size_t offset =
                    isWhole ? 0 : static_cast<std::size_t>(part) * m_blockBytes;
                OIVVN_FUZZ_CHECK(std::memcmp(whole.data() + offset, dest.data(), dest.size()) == 0);
            }
        }
        std::vector<std::uint8_t> dest(m_blockBytes, CANARY);
        OIVVN_FUZZ_CHECK(!m_store.readBrick(bx, by, bz, level, dest.data(), 64));
        OIVVN_FUZZ_CHECK(untouched(dest));
    }

    void expectBrick(const vvFilePosition& entry, bool ok, const std::vector<std::uint8_t>& dest) {
        if (entry.isZero()) {
            OIVVN_FUZZ_CHECK(!ok);
            OIVVN_FUZZ_CHECK(untouched(dest));
        } else if (entry.isConstantMarker()) {
            OIVVN_FUZZ_CHECK(ok);
            if (m_haveFill) {
                OIVVN_FUZZ_CHECK(allSamplesAre(dest, m_fill, m_bytesPerSample));
            }
        }
    }

    void maskTile(int bx, int by, int level) {
        if (m_budget.maskTiles <= 0) {
            return;
        }
        --m_budget.maskTiles;
        const int slot = m_store.m_levelCount - 1 - level;
        const vvFilePosition entry = m_store.maskEntry(m_store.maskIndex(bx, by, slot));
        std::vector<std::uint8_t> whole(vvBrickStore::MASK_TILE_BYTES, CANARY);
        const bool wholeRead = m_store.readTraceMaskTile(bx, by, level, whole.data(), -1);
        if (entry.isZero()) {
            OIVVN_FUZZ_CHECK(!wholeRead && untouched(whole));
        }
        const int part = m_control.below(64);
        std::vector<std::uint8_t> block(vvBrickStore::MASK_BLOCK_BYTES, CANARY);
        const bool blockRead = m_store.readTraceMaskTile(bx, by, level, block.data(), part);
        if (entry.isZero()) {
            OIVVN_FUZZ_CHECK(!blockRead && untouched(block));
        }
        if (wholeRead && blockRead) {
            OIVVN_FUZZ_CHECK(std::memcmp(whole.data() + part * vvBrickStore::MASK_BLOCK_BYTES,
                                         block.data(), block.size()) == 0);
        }
        OIVVN_FUZZ_CHECK(!m_store.readTraceMaskTile(bx, by, level, block.data(), 64));
    }

    vvBrickStore& m_store;
    FuzzControl& m_control;
    Budget m_budget;
    int m_bytesPerSample = 1;
    std::size_t m_blockBytes = 0;
    std::uint8_t m_fill[4] = {0, 0, 0, 0};
    bool m_haveFill = false;
};

// What open promises about the description it filled.
void checkDescription(const vvBrickStore& store, const vvBrickedSeismicInfo& info) {
    const vvInfoHeader& header = store.infoHeader();
    OIVVN_FUZZ_CHECK(info.m_sampleFormat == header.sampleFormat);
    OIVVN_FUZZ_CHECK(info.m_coordinateUnit == header.coordinateUnit);
    for (int a = 0; a < 3; ++a) {
        OIVVN_FUZZ_CHECK(info.m_size[a] == header.size[a]);
        OIVVN_FUZZ_CHECK(info.m_start[a] == header.start[a]);
        OIVVN_FUZZ_CHECK(info.m_increment[a] == header.increment[a]);
    }
    OIVVN_FUZZ_CHECK(store.bytesPerSample() == vvBrickStore::sampleFormatSize(header.sampleFormat));
    OIVVN_FUZZ_CHECK(store.endPosition().isZero());
}

} // namespace

int fuzzBrickStore(const std::uint8_t* data, std::size_t size) {
    FuzzFileInput input(data, size);
    vvMemoryFile file;
    file.setView(input.file, input.fileSize, input.minimumSize);
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info;

    const bool opened = store.open(FILE_NAME, &info);
    OIVVN_FUZZ_CHECK(store.status() >= vvBrickStore::STATUS_OK &&
                     store.status() <= vvBrickStore::STATUS_WRITE_FAILED);
    OIVVN_FUZZ_CHECK(opened == file.isOpen());
    if (!opened) {
        // A refused file leaves the store closed: nothing can be read from it.
        std::vector<std::uint8_t> dest(4096, CANARY);
        OIVVN_FUZZ_CHECK(!store.readBrick(0, 0, 0, 0, dest.data(), 0));
        OIVVN_FUZZ_CHECK(!store.readTraceMaskTile(0, 0, 0, dest.data(), -1));
        OIVVN_FUZZ_CHECK(untouched(dest));
        return 0;
    }
    OIVVN_FUZZ_CHECK(store.status() == vvBrickStore::STATUS_OK);
    checkDescription(store, info);

    StoreRun run(store, input.control);
    run.histogram();
    run.levels();

    // A second open of the same bytes closes the first and comes to the same result.
    if (input.flags & 1) {
        vvBrickedSeismicInfo again;
        OIVVN_FUZZ_CHECK(store.open(FILE_NAME, &again));
        OIVVN_FUZZ_CHECK(store.m_levelCount == store.levelGeometry().levelCount());
    }
    // The file is open read-only: writes fail and leave the append position alone.
    const std::vector<std::uint8_t> src(vvBrickStore::MASK_TILE_BYTES, 0);
    OIVVN_FUZZ_CHECK(!store.writeTraceMaskTile(0, 0, 0, src.data()));
    OIVVN_FUZZ_CHECK(store.endPosition().isZero());
    store.close();
    OIVVN_FUZZ_CHECK(!file.isOpen());
    return 0;
}

} // namespace oivvnfuzz
