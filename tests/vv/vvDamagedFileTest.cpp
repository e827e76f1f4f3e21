/*
 * Damages a small sound brick file in memory, opens it through vvBrickStore and checks the answer.
 * soundBuilder supplies the bytes, each table row one change with its expected status, and the
 * parameterised test applies that change to the stored image before open. A lost required record
 * must end in a refusal with a status and a reason, while a lost mask directory only leaves the
 * tiles absent. Further tests cover a missing file, reads that fail and seeded random damage. The
 * offsets in the table follow the layout soundBuilder produces, so the two have to change
 * together.
 */
#include "BrickStoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace storetest;

namespace {

using Bytes = std::vector<std::uint8_t>;
// Used for positions whose end wraps around in 64 bits: 48 bytes at TOP - 7 end at 2^64 + 40,
// which is stored as 40. A check of the form position + length <= size would accept that, so the
// bound has to be tested without the sum.
constexpr std::uint64_t TOP = ~std::uint64_t(0);

// The sound file every case damages: (130, 64, 64) 16-bit samples, 6 bricks and 6 columns.
// Records: header 0..40, info 40..186, histogram 186..1218, brick directory 1218..1266,
// mask directory 1266..1314, then brick (0,0,0) of level 0 and the tile of column (1, 0).
FileBuilder soundBuilder() {
    // 130 samples need three bricks along the first axis, 64 need one on each of the others. With
    // the coarser levels that makes 6 entries of 8 bytes, which is why each directory is 48 bytes
    // long.
    FileBuilder b(130, 64, 64, SAMPLE_INT16);
    b.histogram.maxValue = 1.0f;
    // Two bytes per sample give 524288 payload bytes. They are the first thing after the
    // directories, so any cut inside the records also removes this brick.
    b.addBrick(0, 0, 0, 0, patternBytes(2 * vvBrickStore::BRICK_SAMPLES, 1));
    // A constant brick on level 1 needs no payload. It stays readable in a file cut right after
    // the brick directory, and so separates lost sample data from a lost directory entry.
    b.markConstant(0, 0, 0, 1);
    b.addMask(1, 0, 0, patternBytes(4096, 2));
    return b;
}

// The bytes are laid down lowest first by shifting, so the image is the same whatever the byte
// order of the machine running the test.
void putU32(SparseImage& image, std::uint64_t at, std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 24)};
    image.write(at, b, 4);
}

void putPosition(SparseImage& image, std::uint64_t at, std::uint64_t position) {
    std::uint8_t b[8];
    vvFilePosition::fromValue(position).encode(b);
    image.write(at, b, 8);
}

// The three sizes are the first 12 bytes of the info header, which starts at 40 in the sound file.
// The casts keep the bit pattern of negative values, so -1 is stored as four 0xFF bytes and reads
// back as -1.
void putSizes(SparseImage& image, std::int32_t s0, std::int32_t s1, std::int32_t s2) {
    putU32(image, 40, static_cast<std::uint32_t>(s0));
    putU32(image, 44, static_cast<std::uint32_t>(s1));
    putU32(image, 48, static_cast<std::uint32_t>(s2));
}

// The closure holds its own copy of the size, because it runs long after this call has returned,
// when the test applies the damage.
std::function<void(SparseImage&)> truncateAt(std::uint64_t size) {
    return [size](SparseImage& image) { image.truncate(size); };
}
std::function<void(SparseImage&)> position(std::uint64_t field, std::uint64_t value) {
    return [field, value](SparseImage& image) { putPosition(image, field, value); };
}
// Sizes decide how long the directories must be. For 65536 on every axis level 0 has 1024 * 1024 *
// 1024 bricks, and at 8 bytes an entry that is 2^33 bytes, more than a 32-bit transfer length can
// express.
std::function<void(SparseImage&)> sizes(std::int32_t s0, std::int32_t s1, std::int32_t s2) {
    return [=](SparseImage& image) { putSizes(image, s0, s1, s2); };
}

// Offsets inside the 40-byte file header of its four 8-byte positions. Magic and version take the
// first 8 bytes, so the positions fill the rest, up to byte 40.
constexpr std::uint64_t INFO_FIELD = 8, MASK_FIELD = 16, BRICK_FIELD = 24, HISTOGRAM_FIELD = 32;

// One way to damage the sound file and the answer open must give. The name becomes part of the
// test's name, and for cases that open the reason stays empty.
struct DamageCase {
    const char* name;
    std::function<void(SparseImage&)> damage;
    int status;
    bool opens;         // a damaged mask directory still opens, with every tile absent
    const char* reason; // part of the one-line reason of a refusal
};

const int OK = vvBrickStore::STATUS_OK;
const int BAD_VERSION = vvBrickStore::STATUS_BAD_VERSION;
const int NO_VERSION = vvBrickStore::STATUS_NO_VERSION;
const int BAD_FILE = vvBrickStore::STATUS_BAD_FILE;
const int READ_FAILED = vvBrickStore::STATUS_READ_FAILED;

// The status depends on the record hit: header, info and histogram give READ_FAILED when cut off,
// the brick directory BAD_FILE, the mask directory OK. Some rows sit exactly on a limit.
// BrickDirectoryAtEnd puts 48 bytes 47 before the end, so a single byte is missing. In
// MaskDirectoryBeyond32BitTransfer level 0 has 2^25 * 16 columns, at 8 bytes each 2^32 bytes, just
// over the largest 32-bit length. DirectoryLargerThanTheFile needs 512 * 512 * 8 = 2 MiB in a file
// of about half a MiB.
const DamageCase DAMAGE_CASES[] = {
    // Truncated at and between record boundaries.
    {"Empty", truncateAt(0), READ_FAILED, false, "shorter than the 40-byte file header (0 bytes)"},
    {"HalfHeader", truncateAt(20), READ_FAILED, false, "(20 bytes)"},
    {"HeaderShortByOne", truncateAt(39), READ_FAILED, false, "(39 bytes)"},
    {"HeaderOnly", truncateAt(40), READ_FAILED, false,
     "info header past the end of the file: 146 bytes at 40 in a file of 40 bytes"},
    {"HalfInfoHeader", truncateAt(100), READ_FAILED, false, "info header past the end"},
    {"InfoShortByOne", truncateAt(185), READ_FAILED, false, "in a file of 185 bytes"},
    {"NoHistogram", truncateAt(186), READ_FAILED, false,
     "histogram record past the end of the file: 1032 bytes at 186 in a file of 186 bytes"},
    {"HalfHistogram", truncateAt(700), READ_FAILED, false, "histogram record past the end"},
    {"HistogramShortByOne", truncateAt(1217), READ_FAILED, false, "in a file of 1217 bytes"},
    {"NoBrickDirectory", truncateAt(1218), BAD_FILE, false,
     "brick directory past the end of the file: 48 bytes at 1218 in a file of 1218 bytes"},
    {"HalfBrickDirectory", truncateAt(1240), BAD_FILE, false, "brick directory past the end"},
    {"BrickDirectoryShortByOne", truncateAt(1265), BAD_FILE, false, "in a file of 1265 bytes"},
    {"NoMaskDirectory", truncateAt(1266), OK, true, ""},
    {"HalfMaskDirectory", truncateAt(1290), OK, true, ""},
    // Magic and version.
    {"MagicByte0", [](SparseImage& i) { i.write(0, "X", 1); }, BAD_FILE, false, "no \"VBS\" magic"},
    {"MagicByte2", [](SparseImage& i) { i.write(2, "s", 1); }, BAD_FILE, false, "no \"VBS\" magic"},
    {"MagicNoZero", [](SparseImage& i) { i.write(3, " ", 1); }, BAD_FILE, false,
     "no \"VBS\" magic"},
    {"Version0", [](SparseImage& i) { putU32(i, 4, 0); }, NO_VERSION, false, "version 0"},
    {"Version2", [](SparseImage& i) { putU32(i, 4, 2); }, BAD_VERSION, false, "version 2"},
    {"VersionHighBit", [](SparseImage& i) { putU32(i, 4, 0x80000000u); }, BAD_VERSION, false,
     "version 2147483648"},
    {"VersionAllOnes", [](SparseImage& i) { putU32(i, 4, 0xFFFFFFFFu); }, BAD_VERSION, false,
     "version 4294967295"},
    // Required positions absent: the format has no code of their own; refused as bad.
    {"InfoPositionZero", position(INFO_FIELD, 0), BAD_FILE, false,
     "no info header: its position is 0"},
    {"BrickDirectoryPositionZero", position(BRICK_FIELD, 0), BAD_FILE, false,
     "no brick directory: its position is 0"},
    // A sample-format code that names no format has no width to read by.
    {"SampleFormat8", [](SparseImage& i) { i.write(184, "\x08", 1); }, BAD_FILE, false,
     "code 8 names no format"},
    {"SampleFormat49", [](SparseImage& i) { i.write(184, "1", 1); }, BAD_FILE, false,
     "code 49 names no format"},
    // Positions beyond the file.
    {"InfoPastTheEnd", position(INFO_FIELD, 1400000), READ_FAILED, false,
     "info header past the end of the file: 146 bytes at 1400000"},
    {"InfoAt2Pow40", position(INFO_FIELD, std::uint64_t(1) << 40), READ_FAILED, false,
     "146 bytes at 1099511627776"},
    {"InfoAtTop", position(INFO_FIELD, TOP), READ_FAILED, false,
     "146 bytes at 18446744073709551615"},
    {"HistogramPastTheEnd", position(HISTOGRAM_FIELD, 1400000), READ_FAILED, false,
     "histogram record past the end of the file: 1032 bytes at 1400000"},
    {"HistogramAtTop", position(HISTOGRAM_FIELD, TOP - 7), READ_FAILED, false,
     "1032 bytes at 18446744073709551608"},
    {"BrickDirectoryPastTheEnd", position(BRICK_FIELD, 1400000), BAD_FILE, false,
     "brick directory past the end of the file: 48 bytes at 1400000"},
    {"BrickDirectoryLengthWraps", position(BRICK_FIELD, TOP - 7), BAD_FILE, false,
     "48 bytes at 18446744073709551608"},
    {"BrickDirectoryAtEnd", position(BRICK_FIELD, 1314 + 2 * 262144 + 4096 - 47), BAD_FILE, false,
     "brick directory past the end"},
    {"MaskDirectoryPastTheEnd", position(MASK_FIELD, 1400000), OK, true, ""},
    {"MaskDirectoryLengthWraps", position(MASK_FIELD, TOP - 7), OK, true, ""},
    // Sizes no directory could hold, or that this file cannot hold.
    {"NegativeSize0", sizes(-1, 64, 64), BAD_FILE, false, "negative volume size: -1 x 64 x 64"},
    {"NegativeSize1", sizes(130, -64, 64), BAD_FILE, false, "negative volume size: 130 x -64 x 64"},
    {"NegativeSize2", sizes(130, 64, INT32_MIN), BAD_FILE, false,
     "negative volume size: 130 x 64 x -2147483648"},
    {"LargestOnEveryAxis", sizes(INT32_MAX, INT32_MAX, INT32_MAX), BAD_FILE, false,
     "volume too large: the directories of 2147483647 x 2147483647 x 2147483647"},
    {"BrickCountOverflows", sizes(INT32_MAX, INT32_MAX, 64), BAD_FILE, false, "volume too large"},
    {"MaskCountOverflows", sizes(INT32_MAX, INT32_MAX, 0), BAD_FILE, false, "volume too large"},
    {"DirectoryBeyond32BitTransfer", sizes(65536, 65536, 65536), BAD_FILE, false,
     "volume too large"},
    {"MaskDirectoryBeyond32BitTransfer", sizes(INT32_MAX, 1024, 0), BAD_FILE, false,
     "volume too large"},
    {"DirectoryLargerThanTheFile", sizes(64 * 512, 64 * 512, 64), BAD_FILE, false,
     "brick directory past the end"},
};

// GoogleTest finds this overload through the namespace of DamageCase. Without it a failing case
// would be printed as the raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedFile : public testing::TestWithParam<DamageCase> {};

// After open the test splits. An accepted file must serve whatever its damage left intact, and a
// refused one must leave the store empty, the file closed and the caller's buffers untouched. The
// refused branch ends by opening a sound file with the same store, which shows that no state of
// the refusal lingers.
TEST_P(DamagedFile, OpenAnswersWithAStatusAndTheStoreStaysUsable) {
    const DamageCase& c = GetParam();
    const FileBuilder builder = soundBuilder();
    RecordingMemoryFile file;
    file.disk["f"] = builder.build();
    c.damage(file.disk["f"]);
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info;

    EXPECT_EQ(store.open("f", &info), c.opens);
    EXPECT_EQ(store.status(), c.status);
    if (c.opens) {
        EXPECT_EQ(store.reason(), "");
    } else {
        // No refusal looks like success, and its reason names the check that failed.
        EXPECT_NE(store.status(), OK);
        // Only a part of the reason is compared, so the wording around it may change. The full
        // text is printed when the part is not found.
        EXPECT_NE(store.reason().find(c.reason), std::string::npos) << store.reason();
        EXPECT_EQ(store.reason().find('\n'), std::string::npos);
    }
    // The fill value marks the buffer as untouched. On the refused path it is compared as a whole
    // after all the reads, so a read that fails but still writes is noticed.
    Bytes dest(2 * vvBrickStore::BRICK_SAMPLES, 0x5A);
    if (c.opens) {
        EXPECT_TRUE(file.isOpen());
        // The brick is whole only if the file reaches past its 524288 bytes. A file cut at 1266
        // opens but must fail this read, while one with only its mask position changed must
        // deliver it.
        const bool payloadThere = file.disk["f"].size() >= builder.payloadStart() + dest.size();
        EXPECT_EQ(store.readBrick(0, 0, 0, 0, dest.data()), payloadThere);
        EXPECT_TRUE(store.readBrick(0, 0, 0, 1, dest.data(), 3)); // constant: no payload
        for (int level = 0; level < store.m_levelCount; ++level) {
            for (int bx = 0; bx < store.levelBricks(level, 0); ++bx) {
                // Column (1, 0) of level 0 does have a tile in the sound file, so a false here
                // shows that the lost directory, not the data, decides. The second axis holds a
                // single column, hence the fixed 0.
                EXPECT_FALSE(store.readTraceMaskTile(bx, 0, level, dest.data()));
            }
        }
        return;
    }
    // Refused: closed, nothing to serve, and nothing large was ever asked of the file.
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(store.m_levelCount, 0);
    EXPECT_EQ(store.brickCount(), 0);
    EXPECT_FALSE(store.readBrick(0, 0, 0, 0, dest.data()));
    // This brick is constant and would need no file access, so the refusal proves that the
    // directory entries are gone as well, not merely the open file.
    EXPECT_FALSE(store.readBrick(0, 0, 0, 1, dest.data()));
    EXPECT_FALSE(store.readTraceMaskTile(1, 0, 0, dest.data()));
    float maxValue = 0, minValue = 0;
    unsigned int bins[256];
    EXPECT_FALSE(store.getHistogram(&maxValue, &minValue, bins));
    EXPECT_EQ(dest, Bytes(dest.size(), 0x5A));
    // The histogram record is the largest transfer a refused open may make. Sizes such as
    // 2147483647 on each axis must be rejected by arithmetic, before a directory of that length is
    // requested.
    for (const auto& t : file.log) {
        EXPECT_LE(t.size, vvHistogramRecord::SIZE) << "transfer at " << t.position;
    }

    // The same store opens a sound file afterwards.
    file.disk["g"] = builder.build();
    EXPECT_TRUE(store.open("g", &info));
    EXPECT_TRUE(store.readBrick(0, 0, 0, 0, dest.data()));
}

INSTANTIATE_TEST_SUITE_P(vvDamagedFileTest, DamagedFile, testing::ValuesIn(DAMAGE_CASES),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once, so a new row of the table needs a unique name
                             // of that form.
                             return std::string(info.param.name);
                         });

// The memory disk has no entry at all. The empty log shows that no transfer is attempted once
// opening has failed.
TEST(vvDamagedFileTest, MissingFile) {
    RecordingMemoryFile file;
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info;
    EXPECT_FALSE(store.open("nowhere", &info));
    EXPECT_EQ(store.status(), vvBrickStore::STATUS_OPEN_FAILED);
    EXPECT_TRUE(file.log.empty());
}

TEST(vvDamagedFileTest, FailedDirectoryReadFailsTheOpen) {
    RecordingMemoryFile file;
    file.disk["f"] = soundBuilder().build();
    // The file is sound and only the transfer starting at 1218, the brick directory, fails. The
    // bounds checks therefore pass and the read's own result has to stop the open.
    file.failWhen = [](const RecordingMemoryFile::Transfer& t) { return t.position == 1218; };
    vvBrickStore store(&file);
    vvBrickedSeismicInfo info;
    EXPECT_FALSE(store.open("f", &info));
    EXPECT_FALSE(file.isOpen());
    // A mask directory that cannot be read leaves the tiles absent but the file open, even
    // when the failed read delivered some of the bytes.
    file.failWhen = [](const RecordingMemoryFile::Transfer& t) { return t.position == 1266; };
    file.failedReadsDeliver = true;
    ASSERT_TRUE(store.open("f", &info));
    unsigned char tile[4096];
    // Column (1, 0) has a valid entry in the image, and part of the directory may have arrived.
    // None of a failed read may be used, so the tile still counts as absent.
    EXPECT_FALSE(store.readTraceMaskTile(1, 0, 0, tile));
}

// Random damage to the records of a small file: whatever open answers, it must neither
// crash nor leave the store half open, and every read on the result must stay in bounds
// (the sanitizer builds watch that).
TEST(vvDamagedFileTest, RandomDamageNeverBreaksTheStore) {
    // 65 samples need two bricks along the first axis. Together the builder calls mix a brick with
    // payload, one without, a constant one and a column with a tile, so random reads meet each
    // kind of entry.
    FileBuilder builder(65, 64, 64, SAMPLE_INT8);
    builder.addBrick(1, 0, 0, 0, patternBytes(vvBrickStore::BRICK_SAMPLES, 4));
    builder.markConstant(0, 0, 0, 1);
    builder.addMask(0, 0, 0, patternBytes(4096, 5));
    const SparseImage sound = builder.build();
    const std::uint32_t recordBytes = static_cast<std::uint32_t>(builder.payloadStart());
    // The seed is fixed and the sequence of mt19937 is laid down by the C++ standard, so the round
    // number in a failure message is enough to repeat the same damage.
    std::mt19937 random(20240601u);
    const std::uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x40};
    Bytes dest(vvBrickStore::BRICK_SAMPLES + 64);
    int opened = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        RecordingMemoryFile file;
        // Each round edits its own copy, so damage does not add up from round to round and the
        // sound image stays whole.
        SparseImage image = sound;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            const std::uint64_t at = random() % recordBytes;
            // Mostly the header and directories, where positions live.
            const std::uint64_t where = (random() % 2) ? at % 40 : at;
            const std::uint8_t value =
                (random() % 2) ? interesting[random() % 6] : static_cast<std::uint8_t>(random());
            image.write(where, &value, 1);
        }
        // About one round in eight also cuts the file, to a length from 0 up to one byte less than
        // it had.
        if (random() % 8 == 0) {
            image.truncate(random() % image.size());
        }
        file.disk["f"] = image;
        vvBrickStore store(&file);
        vvBrickedSeismicInfo info;
        if (!store.open("f", &info)) {
            ++refused;
            ASSERT_FALSE(file.isOpen()) << "round " << round;
            ASSERT_EQ(store.m_levelCount, 0) << "round " << round;
            continue;
        }
        ++opened;
        const vvFileHeader& h = store.header();
        // What an accepted file guarantees: the brick directory, 8 bytes for each brick, lies
        // wholly inside the image even when its position or the sizes were altered.
        ASSERT_LE(h.brickDirectoryPosition.value() + 8u * store.brickCount(), image.size());
        // The loops run one step outside the valid range on purpose: level -1 and m_levelCount,
        // brick -1, and beside them parts 0 and 63, the ends of the 262144 / 4096 = 64 parts of a
        // brick. Results are ignored because either answer is allowed.
        for (int level = -1; level <= store.m_levelCount; ++level) {
            for (int b = -1; b < 3; ++b) {
                for (int part : {-1, 0, 63}) {
                    store.readBrick(b, 0, 0, level, dest.data(), part);
                    store.readBrick(0, b, b, level, dest.data(), part);
                    store.readTraceMaskTile(b, 0, level, dest.data(), part);
                }
            }
        }
        float maxValue, minValue;
        unsigned int bins[256];
        store.getHistogram(&maxValue, &minValue, bins);
    }
    // Both counts must be well above zero, or the loop would prove little: if each file were
    // refused, no read would have run at all.
    EXPECT_GT(opened, 100);
    EXPECT_GT(refused, 100);
}

} // namespace
