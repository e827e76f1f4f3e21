// Import as a user meets it: lossless by default against what segyio itself reads, both
// byte orders, any trace order, and damaged files refused in one line with nothing left
// under the output's name.

#include "BvxTestSupport.h"

#include "segy/SegyExporter.h"
#include "segy/SegyImporter.h"
#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <segyio/segy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bvxtest::SegyRecipe;

// Every trace of a SEG-Y file as segyio reads it, as floats, by grid position (i, j) of a
// recipe's numbering; a position without a trace stays empty.
std::vector<std::vector<float>> segyioTraces(const std::string& path, const SegyRecipe& recipe) {
    segy_file* fp = segy_open(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr);
    // segyio is told the byte order from the recipe, while the importer under test has to find it
    // out from the file.
    const int flags = recipe.format | (recipe.littleEndian ? SEGY_LSB : SEGY_MSB);
    EXPECT_EQ(segy_set_format(fp, flags), SEGY_OK);
    const int bytes = segy_trsize(recipe.format, recipe.samples);
    std::vector<std::vector<float>> out(static_cast<std::size_t>(recipe.inlines) *
                                        recipe.crosslines);
    std::vector<unsigned char> raw(static_cast<std::size_t>(bytes));
    // Index of the trace in the file. It advances only for positions that are present, so it falls
    // behind the grid position after the first hole.
    int t = 0;
    // The grid position comes from the recipe's own order and not from the trace headers, so a
    // mistake in how the importer reads line numbers cannot be repeated here.
    for (const auto& p : bvxtest::traceOrder(recipe)) {
        if (!recipe.present(p.first, p.second))
            continue;
        EXPECT_EQ(segy_readtrace(fp, t++, raw.data(), 3600, bytes), SEGY_OK);
        // Converts in place to the host's byte order, and IBM floats to IEEE ones, so the copies
        // below can take the bytes as native values.
        segy_to_native(recipe.format, recipe.samples, raw.data());
        std::vector<float>& trace =
            out[static_cast<std::size_t>(p.first) * recipe.crosslines + p.second];
        trace.resize(static_cast<std::size_t>(recipe.samples));
        for (int k = 0; k < recipe.samples; ++k) {
            if (recipe.format == SEGY_SIGNED_SHORT_2_BYTE) {
                std::int16_t v;
                std::memcpy(&v, &raw[2 * static_cast<std::size_t>(k)], 2);
                trace[static_cast<std::size_t>(k)] = v;
            } else if (recipe.format == SEGY_SIGNED_CHAR_1_BYTE) {
                trace[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(raw[k]);
            } else {
                // This branch takes the remaining formats to be 4-byte floats, which holds for
                // codes 1 and 5. A 4-byte integer format would need a branch of its own.
                std::memcpy(&trace[static_cast<std::size_t>(k)],
                            &raw[4 * static_cast<std::size_t>(k)], 4);
            }
        }
    }
    segy_close(fp);
    return out;
}

// Level 0 of a bricked file as floats through the library, compared with segyio's traces:
// live traces sample for sample, bit for bit; the rest dead and zero.
void expectSameAsSegyio(const std::string& bvx, const std::vector<std::vector<float>>& traces,
                        int samples) {
    int dims[3];
    const std::vector<float> level = bvxtest::readLevel<float>(bvx, 0, dims);
    const std::vector<std::uint8_t> mask = bvxtest::readMask(bvx, 0);
    // The loops below index level and mask by these sizes, so a mismatch has to stop here. ASSERT
    // leaves only this helper; the calling test carries on.
    ASSERT_EQ(static_cast<std::size_t>(dims[0]) * dims[1], traces.size());
    ASSERT_EQ(dims[2], samples);
    std::size_t differ = 0, live = 0;
    for (std::size_t t = 0; t < traces.size(); ++t) {
        // A hole has an empty vector and a dead trace has only zeros; both count as not carrying
        // data, and the mask must say so.
        const bool carries = !traces[t].empty() && std::any_of(traces[t].begin(), traces[t].end(),
                                                               [](float v) { return v != 0.0f; });
        ASSERT_EQ(mask[t] != 0, carries) << "trace " << t;
        live += carries;
        for (int k = 0; k < samples; ++k) {
            const float expected = carries ? traces[t][static_cast<std::size_t>(k)] : 0.0f;
            // Comparing bytes tells 0.0 from -0.0, which == would not. Differences are summed so
            // that a bad import gives one failure and not thousands.
            differ += std::memcmp(&level[t * samples + k], &expected, 4) != 0;
        }
    }
    EXPECT_EQ(differ, 0u);
    // Without a live trace everything would match as zeros and the comparison would prove nothing.
    EXPECT_GT(live, 0u);
}

// A survey over several slabs along both lateral axes, with holes and a dead trace.
SegyRecipe wideRecipe(int format) {
    SegyRecipe r;
    r.inlines = 70;
    r.crosslines = 131;
    r.samples = 9;
    r.format = format;
    // Leaves out a corner block of 9 by 10 positions and every diagonal where i + j is a multiple
    // of 17. Position (0, 0) is on such a diagonal, so in inline order the file's first trace is
    // (0, 1).
    r.present = [](int i, int j) { return !(i > 60 && j > 120) && (i + j) % 17 != 0; };
    if (format == SEGY_SIGNED_SHORT_2_BYTE) {
        // Every corner of the 16-bit range, and a zero trace at (3, 3).
        r.value = [](int i, int j, int k) {
            if (i == 3 && j == 3)
                return 0.0f;
            // A running sample number times 37, wrapped into the 16-bit range. For i = 1, j = 0, k
            // = 0 it is 131 * 9 * 37 = 43623, less 32768, which gives 10855.
            const int v = ((i * 131 + j) * 9 + k) * 37 % 65536 - 32768;
            // The first two samples of inline 0 are pinned to both ends of the range, so lo and hi
            // are known exactly; the export and reimport test depends on that.
            return static_cast<float>(k == 0 && i == 0 ? -32768 : k == 1 && i == 0 ? 32767 : v);
        };
    } else if (format == SEGY_SIGNED_CHAR_1_BYTE) {
        r.value = [](int i, int j, int k) {
            // Wraps through all of -128 to 127; (0, 1, 0), for example, gives 3 - 128 = -125.
            return i == 3 && j == 3 ? 0.0f : static_cast<float>((i * 7 + j * 3 + k) % 256 - 128);
        };
    } else {
        // Floats of every magnitude, which no 16-bit code could hold.
        r.value = [](int i, int j, int k) {
            if (i == 3 && j == 3)
                return 0.0f;
            // The fraction stays below 1, as 70 * 131 = 9170 is less than 9173, and the + 1 keeps
            // it from being zero. Odd samples are negative, and the exponent runs from -30 to 29.
            return std::ldexp(static_cast<float>((i * 131 + j + 1) * (k % 2 ? -1 : 1)) / 9173.0f,
                              (i + 2 * j + k) % 60 - 30);
        };
    }
    return r;
}

struct LosslessCase {
    const char* name;
    int format; // SEG-Y sample format
    // The format the import should choose by itself, since the test passes default options:
    // integers keep their width, and both float formats become 32-bit floats.
    int expectedFormat;
    SegyRecipe::Order order;
    bool littleEndian;
    // Whether the writer also adds a byte order word. Little-endian cases without it make the
    // importer recognise the order by other means.
    bool byteOrderWord;
};

class Lossless : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(Lossless, ImportReadsBackExactlyWhatSegyioReads) {
    const LosslessCase& c = GetParam();
    testsupport::TempDir dir;
    SegyRecipe recipe = wideRecipe(c.format);
    recipe.order = c.order;
    recipe.littleEndian = c.littleEndian;
    recipe.byteOrderWord = c.byteOrderWord;
    bvxtest::writeSegy(dir.file("in.sgy"), recipe);
    const SegyImporter::Result r =
        SegyImporter({}, bvxtest::silentProgress()).import(dir.file("in.sgy"), dir.file("out.bvx"));
    EXPECT_EQ(r.sampleFormat, c.expectedFormat);
    EXPECT_EQ(r.littleEndian, c.littleEndian);
    // Only a crossline-sorted file is expected to use axis 1; shuffled traces fall back to axis 0,
    // like inline-sorted ones.
    EXPECT_EQ(r.slabAxis, c.order == SegyRecipe::CROSSLINE_SORTED ? 1 : 0);
    // True for both sorted orders, as only shuffled traces do not come in the order of the grid.
    EXPECT_EQ(r.fileOrder, c.order != SegyRecipe::SHUFFLED);
    EXPECT_EQ(r.geometry.size[0], 70);
    EXPECT_EQ(r.geometry.size[1], 131);
    EXPECT_EQ(r.geometry.firstCrossline, 300);
    EXPECT_EQ(r.geometry.crosslineStep, 2);
    EXPECT_NEAR(r.geometry.cornerX[2], recipe.x0 + 130 * recipe.dxj, 1e-6);
    // The reference is what segyio reads from the file, not recipe.value, so rounding when the
    // writer makes IBM floats does not count as an error of the import.
    expectSameAsSegyio(dir.file("out.bvx"), segyioTraces(dir.file("in.sgy"), recipe),
                       recipe.samples);
    // Runs the check command on the result too, so the file must satisfy the tool as well as the
    // library's reader.
    EXPECT_EQ(bvxtest::bvx({"check", dir.file("out.bvx")}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Lossless,
    ::testing::Values(
        LosslessCase{"Int16", 3, SAMPLE_INT16, SegyRecipe::INLINE_SORTED, false, false},
        LosslessCase{"Int16LittleEndian", 3, SAMPLE_INT16, SegyRecipe::INLINE_SORTED, true, false},
        LosslessCase{"Int16LittleEndianWithOrderWord", 3, SAMPLE_INT16, SegyRecipe::INLINE_SORTED,
                     true, true},
        LosslessCase{"Int8", 8, SAMPLE_INT8, SegyRecipe::INLINE_SORTED, false, false},
        LosslessCase{"Ieee", 5, SAMPLE_FLOAT32, SegyRecipe::INLINE_SORTED, false, false},
        LosslessCase{"IeeeLittleEndian", 5, SAMPLE_FLOAT32, SegyRecipe::INLINE_SORTED, true, false},
        LosslessCase{"Ibm", 1, SAMPLE_FLOAT32, SegyRecipe::INLINE_SORTED, false, false},
        LosslessCase{"IbmLittleEndian", 1, SAMPLE_FLOAT32, SegyRecipe::INLINE_SORTED, true, true},
        LosslessCase{"Int16CrosslineSorted", 3, SAMPLE_INT16, SegyRecipe::CROSSLINE_SORTED, false,
                     false},
        LosslessCase{"IeeeCrosslineSorted", 5, SAMPLE_FLOAT32, SegyRecipe::CROSSLINE_SORTED, false,
                     false},
        LosslessCase{"Int16Shuffled", 3, SAMPLE_INT16, SegyRecipe::SHUFFLED, false, false},
        LosslessCase{"IeeeShuffledLittleEndian", 5, SAMPLE_FLOAT32, SegyRecipe::SHUFFLED, true,
                     false}),
    [](const ::testing::TestParamInfo<LosslessCase>& info) {
        return std::string(info.param.name);
    });

// Whatever the order or byte order of the traces, the file is the same, byte for byte in
// every brick of every level.
TEST(SegyStreaming, EveryOrderMakesTheSameFile) {
    testsupport::TempDir dir;
    std::vector<std::string> files;
    // Order and byte order change together, so three imports cover both. The first variant is the
    // reference for the other two.
    const struct {
        SegyRecipe::Order order;
        bool littleEndian;
    } variants[] = {{SegyRecipe::INLINE_SORTED, false},
                    {SegyRecipe::CROSSLINE_SORTED, true},
                    {SegyRecipe::SHUFFLED, false}};
    for (const auto& v : variants) {
        SegyRecipe recipe = wideRecipe(5);
        recipe.order = v.order;
        recipe.littleEndian = v.littleEndian;
        // The number of files so far makes the names v0, v1 and v2, so the variants do not
        // overwrite each other.
        const std::string name = dir.file("v" + std::to_string(files.size()));
        bvxtest::writeSegy(name + ".sgy", recipe);
        SegyImporter({}, bvxtest::silentProgress()).import(name + ".sgy", name + ".bvx");
        files.push_back(name + ".bvx");
    }
    // Compares decoded samples and masks of levels 0 to 2. The coarser levels matter because they
    // must not depend on the order in which traces arrived.
    for (int level = 0; level < 3; ++level) {
        int d[3];
        const std::vector<float> first = bvxtest::readLevel<float>(files[0], level, d);
        for (std::size_t f = 1; f < files.size(); ++f) {
            const std::vector<float> other = bvxtest::readLevel<float>(files[f], level, d);
            // Must hold before memcmp, which reads first.size() * 4 bytes from both vectors.
            ASSERT_EQ(first.size(), other.size());
            EXPECT_EQ(std::memcmp(first.data(), other.data(), first.size() * 4), 0)
                << files[f] << " level " << level;
            EXPECT_EQ(bvxtest::readMask(files[0], level), bvxtest::readMask(files[f], level));
        }
    }
}

// int16 in, export (floats with the range card), import again: the same codes.
TEST(SegyStreaming, Int16ExportAndReimportAreExact) {
    testsupport::TempDir dir;
    const SegyRecipe recipe = wideRecipe(3);
    bvxtest::writeSegy(dir.file("a.sgy"), recipe);
    SegyImporter({}, bvxtest::silentProgress()).import(dir.file("a.sgy"), dir.file("a.bvx"));
    SegyExporter({}, bvxtest::silentProgress()).write(dir.file("a.bvx"), dir.file("b.sgy"));
    const SegyImporter::Result r =
        SegyImporter({}, bvxtest::silentProgress()).import(dir.file("b.sgy"), dir.file("b.bvx"));
    EXPECT_EQ(r.sampleFormat, SAMPLE_INT16);
    // The ends of the 16-bit range that wideRecipe pins on inline 0. Finding them again after the
    // trip through floats shows that the range was not narrowed.
    EXPECT_EQ(r.lo, -32768.0f);
    EXPECT_EQ(r.hi, 32767.0f);
    int da[3], db[3];
    // Read as int16 so that the stored codes themselves are compared, with no conversion to float
    // in between.
    EXPECT_EQ(bvxtest::readLevel<std::int16_t>(dir.file("a.bvx"), 0, da),
              bvxtest::readLevel<std::int16_t>(dir.file("b.bvx"), 0, db));
}

// Asked for, the format and range still narrow: int16 to int8 over the live range.
TEST(SegyStreaming, FormatAndRangeNarrowOnRequest) {
    testsupport::TempDir dir;
    SegyRecipe recipe;
    recipe.format = 3;
    recipe.value = [](int i, int j, int k) { return static_cast<float>(i * 100 - j * 10 + k); };
    bvxtest::writeSegy(dir.file("a.sgy"), recipe);
    SegyImporter::Options narrow;
    narrow.sampleFormat = SAMPLE_INT8;
    const SegyImporter::Result r = SegyImporter(narrow, bvxtest::silentProgress())
                                       .import(dir.file("a.sgy"), dir.file("a.bvx"));
    EXPECT_EQ(r.sampleFormat, SAMPLE_INT8);
    // The live range of i * 100 - j * 10 + k: the lowest is -40 at (0, 4, 0) and the highest 500 +
    // 19 = 519 at (5, 0, 19).
    EXPECT_EQ(r.lo, -40.0f);
    EXPECT_EQ(r.hi, 519.0f);
    SegyImporter::Options clipped;
    clipped.sampleFormat = SAMPLE_FLOAT32;
    clipped.hasRange = true;
    clipped.lo = 0.0f;
    clipped.hi = 100.0f;
    SegyImporter(clipped, bvxtest::silentProgress()).import(dir.file("a.sgy"), dir.file("b.bvx"));
    int d[3];
    const std::vector<float> level = bvxtest::readLevel<float>(dir.file("b.bvx"), 0, d);
    // Element 500 is inline 5, crossline 0, sample 0 of the 6 by 5 by 20 grid.
    EXPECT_EQ(level[(5 * 5 + 0) * 20 + 0], 100.0f); // 500 clipped
    EXPECT_EQ(level[(0 * 5 + 4) * 20 + 0], 0.0f);   // -40 clipped
}

// Sample counts up to 65535 are unsigned; revision 2 may give a 32-bit count instead.
TEST(SegyStreaming, LargeAndExtendedSampleCounts) {
    testsupport::TempDir dir;
    SegyRecipe recipe;
    recipe.inlines = 2;
    recipe.crosslines = 2;
    // Above 32767, so reading the 16-bit field as signed would give -25536. Two by two traces keep
    // the file small.
    recipe.samples = 40000;
    recipe.format = 3;
    recipe.value = [](int i, int j, int k) { return static_cast<float>((i + j + k) % 1000); };
    bvxtest::writeSegy(dir.file("a.sgy"), recipe);
    SegyImporter::Result r =
        SegyImporter({}, bvxtest::silentProgress()).import(dir.file("a.sgy"), dir.file("a.bvx"));
    EXPECT_EQ(r.geometry.size[2], 40000);

    // The same file as revision 2 with the count only in the extended field.
    std::vector<std::uint8_t> bytes = testsupport::readAll(dir.file("a.sgy"));
    // With the 16-bit count cleared, the binary header gives the number of samples only in the
    // extended field.
    bytes[3220] = bytes[3221] = 0;    // samples per trace
    bytes[3500] = 2, bytes[3501] = 0; // revision 2.0
    // 40000 is 0x00009C40, so the loop writes 00 00 9C 40, high byte first.
    const std::uint32_t n = 40000;    // extended samples per trace, bytes 3269-3272
    for (int k = 0; k < 4; ++k)
        bytes[3268 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(n >> (24 - 8 * k));
    testsupport::writeAll(dir.file("b.sgy"), bytes);
    r = SegyImporter({}, bvxtest::silentProgress()).import(dir.file("b.sgy"), dir.file("b.bvx"));
    EXPECT_EQ(r.geometry.size[2], 40000);
    int da[3], db[3];
    // Equal samples show that the traces were also found at the right offsets, which depend on the
    // count.
    EXPECT_EQ(bvxtest::readLevel<std::int16_t>(dir.file("a.bvx"), 0, da),
              bvxtest::readLevel<std::int16_t>(dir.file("b.bvx"), 0, db));
}

// Bad input of every kind: one line, the reason in it, nothing under the output's name.
struct DamageCase {
    using Damage = std::function<void(std::vector<std::uint8_t>&)>;
    // The options come last with a default, so that only a case which fails because of its options
    // has to give them.
    DamageCase(const char* n, const char* m, Damage d, SegyImporter::Options o = {})
        : name(n), message(m), damage(std::move(d)), options(o) {}

    const char* name;
    const char* message;
    // Edits the bytes of an intact file in place; it may also shorten them.
    Damage damage;
    SegyImporter::Options options;
};

class DamagedSegy : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedSegy, IsRefusedInOneLine) {
    const DamageCase& c = GetParam();
    testsupport::TempDir dir;
    // Each case starts from the same big-endian int16 file. The offsets from headerOf hold for
    // this recipe only.
    bvxtest::writeSegy(dir.file("in.sgy"), wideRecipe(3));
    std::vector<std::uint8_t> bytes = testsupport::readAll(dir.file("in.sgy"));
    c.damage(bytes);
    testsupport::writeAll(dir.file("in.sgy"), bytes);
    try {
        SegyImporter(c.options, bvxtest::silentProgress())
            .import(dir.file("in.sgy"), dir.file("out.bvx"));
        // Unlike FAIL, this does not return, so the checks for leftover files below still run.
        ADD_FAILURE() << "no error";
    } catch (const BvxError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bvx")));
    // Looks for the output's name inside every file name, so a temporary file named after it, such
    // as one with a suffix, counts as a leftover too.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("out.bvx"), std::string::npos)
            << entry.path();
}

// Writes the high byte first, as in a big-endian file; the casts drop the higher bits, so 0xFFFF
// is stored as FF FF.
void setBig16(std::vector<std::uint8_t>& b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// Negative numbers come out in two's complement: -2147483648 is stored as 80 00 00 00, and
// 2000000000 as 77 35 94 00.
void setBig32(std::vector<std::uint8_t>& b, std::size_t at, std::int64_t v) {
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// Trace t's header starts here in the wide int16 recipe (9 samples of 2 bytes).
std::size_t headerOf(std::size_t t) {
    // 3600 bytes of file headers, then 258 bytes per trace: trace 1 starts at 3858. It counts
    // traces in the file from 0, holes left out, and must change if the recipe's format or sample
    // count does.
    return 3600 + t * (240 + 18);
}

SegyImporter::Options tinyMemory() {
    SegyImporter::Options o;
    // 1 MiB in bytes, the amount that the expected message names.
    o.memoryLimit = 1 << 20;
    return o;
}

// Some values are picked for their arithmetic. 0x6363 reads the same in both byte orders, so
// neither gives a known format. A count of 65535 needs 131070 bytes per trace where the file has
// 18. 30000 extended headers of 3200 bytes would take 96000000 bytes, far more than the file
// holds. 0xFFFF is -1 as a signed number, which SEG-Y uses for a variable number of headers.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSegy,
    ::
        testing::Values(DamageCase{"NoByteOrderMakesSense",
                                   "not a SEG-Y file, or an unknown byte order",
                                   [](std::vector<std::uint8_t>& b) { setBig16(b, 3224, 0x6363); }},
                        DamageCase{"UnknownFormat", "sample format code 4",
                                   [](std::vector<std::uint8_t>& b) { setBig16(b, 3224, 4); }},
                        DamageCase{"Truncated", "truncated",
                                   [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 7); }},
                        DamageCase{"OnlyHeaders", "no traces",
                                   [](std::vector<std::uint8_t>& b) { b.resize(3600); }},
                        DamageCase{"ZeroInterval", "sample interval",
                                   [](std::vector<std::uint8_t>& b) {
                                       // The interval is cleared in both fields of the binary
                                       // header and in all trace headers, since one value left
                                       // over could still serve as the interval.
                                       setBig16(b, 3216, 0);
                                       setBig16(b, 3218, 0);
                                       for (std::size_t t = 0; headerOf(t) < b.size(); ++t)
                                           setBig16(b, headerOf(t) + 116, 0);
                                   }},
                        DamageCase{"AbsurdSampleCount", "truncated",
                                   [](std::vector<std::uint8_t>& b) { setBig16(b, 3220, 65535); }},
                        DamageCase{"VariableExtendedHeaders",
                                   "variable number of extended textual headers",
                                   [](std::vector<std::uint8_t>& b) { setBig16(b, 3504, 0xFFFF); }},
                        DamageCase{"ExtendedHeadersBeyondTheFile", "no traces",
                                   [](std::vector<std::uint8_t>& b) { setBig16(b, 3504, 30000); }},
                        DamageCase{"DuplicatedLines", "traces 1 and 2 are both at inline",
                                   [](std::vector<std::uint8_t>& b) {
                                       // Eight bytes from offset 188 are the inline and crossline
                                       // numbers together, so the second trace takes the first
                                       // one's position.
                                       std::memcpy(&b[headerOf(1) + 188], &b[headerOf(0) + 188], 8);
                                   }},
                        DamageCase{"HugeLineNumbers", "check the header byte positions",
                                   [](std::vector<std::uint8_t>& b) {
                                       setBig32(b, headerOf(5) + 188, 2000000000);
                                   }},
                        DamageCase{"ExtremeLineNumbers", "inline",
                                   [](std::vector<std::uint8_t>& b) {
                                       // Written as a subtraction because 2147483648 does not fit
                                       // an int. The two inlines lie 4294967295 apart, a distance
                                       // that overflows 32-bit arithmetic.
                                       setBig32(b, headerOf(5) + 188, -2147483647 - 1);
                                       setBig32(b, headerOf(6) + 188, 2147483647);
                                   }},
                        DamageCase{"PreStackOffsets", "pre-stack",
                                   [](std::vector<std::uint8_t>& b) {
                                       // Every second trace repeats its neighbour's position.
                                       for (std::size_t t = 1; headerOf(t) + 240 < b.size();
                                            t += 2) {
                                           // The step of 2 means the source is an even trace that
                                           // has not been changed, so positions come in pairs.
                                           // Repeats all through the file are reported as
                                           // pre-stack data, while a single pair is reported as a
                                           // duplicate.
                                           std::memcpy(&b[headerOf(t) + 188],
                                                       &b[headerOf(t - 1) + 188], 8);
                                       }
                                   }},
                        DamageCase{"MemoryCap", "more than the 1 MiB that --memory allows",
                                   [](std::vector<std::uint8_t>&) {}, tinyMemory()}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(SegyStreaming, CommandLineReportsTheMemoryCapAsARunTimeError) {
    testsupport::TempDir dir;
    bvxtest::writeSegy(dir.file("in.sgy"), wideRecipe(3));
    const bvxtest::Outcome o =
        bvxtest::bvx({"import", dir.file("in.sgy"), dir.file("out.bvx"), "--memory", "1"});
    // The command must end with status 1 and name the option in its error output, so a user can
    // see what to raise.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("--memory"), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bvx")));
    // The same input succeeds with a larger cap, which shows that memory alone caused the refusal
    // and that the failed run left nothing in the way.
    EXPECT_EQ(bvxtest::bvx({"import", dir.file("in.sgy"), dir.file("out.bvx"), "--memory", "1024"})
                  .status,
              0);
}

} // namespace
