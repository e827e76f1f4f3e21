/*
 * Checks SEG-Y import and export against files from elsewhere and against headers and samples
 * altered on purpose. segyio is the independent witness: readWithSegyio collects line numbers and
 * samples from a file, and expectSegyioSamples looks each of them up in level 0 of the imported
 * volume. Three parameterized suites run this on whole foreign files, on edits of one revision 2
 * cube, and on exports whose samples were changed afterwards. The remaining tests cover the
 * little-endian twin, clipping, saturation, the delay time and the command's output. Byte offsets
 * in the edits count from 0 while segyio's field constants count from 1, hence the "- 1" beside
 * them.
 */
#include "BvxTestSupport.h"

#include "segy/SegyExporter.h"
#include "segy/SegyImporter.h"
#include "util/BvxError.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <segyio/segy.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// BVX_TEST_DATA_DIR has to be defined as a string literal when this is compiled; there is no
// fallback.
std::string dataFile(const std::string& name) {
    return std::string(BVX_TEST_DATA_DIR) + "/segy/" + name;
}

// What segyio itself reads of a file: every trace's line numbers and samples. segyio 1.8
// has no extension trace headers, so a file with them is read with its traces' first
// `extensions` * 240 bytes taken for part of the trace, as segyio's own reads allow.
struct SegyioRead {
    // The three vectors run in parallel, one entry per trace in file order.
    std::vector<int> inlines, crosslines;
    std::vector<std::vector<float>> traces;
};

// Reads the binary header for the format and the layout, then walks the traces for line numbers
// and samples. The caller supplies the byte order and the number of extension headers; neither is
// detected here. A file that does not open gives a reported failure and an empty result.
SegyioRead readWithSegyio(const std::string& path, bool littleEndian, int extensions) {
    SegyioRead r;
    segy_file* fp = segy_open(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr);
    if (!fp)
        return r;
    char binary[SEGY_BINARY_HEADER_SIZE];
    EXPECT_EQ(segy_binheader(fp, binary), SEGY_OK);
    int format = 0;
    segy_get_bfield(binary, SEGY_BIN_FORMAT, &format);
    if (littleEndian) {
        // The format field is itself stored in the file's byte order, so the first read of a
        // little-endian header yields a meaningless number. Setting any valid format together with
        // the LSB flag makes segyio swap the header on the second read, and the real format can
        // then be taken from it.
        EXPECT_EQ(segy_set_format(fp, SEGY_IBM_FLOAT_4_BYTE | SEGY_LSB), SEGY_OK);
        EXPECT_EQ(segy_binheader(fp, binary), SEGY_OK);
        segy_get_bfield(binary, SEGY_BIN_FORMAT, &format);
    }
    // Must come before the traces are read: from here on segyio knows the sample size and whether
    // to swap.
    EXPECT_EQ(segy_set_format(fp, format | (littleEndian ? SEGY_LSB : SEGY_MSB)), SEGY_OK);
    const int samples = segy_samples(binary);
    const long trace0 = segy_trace0(binary);
    // For 50 four-byte samples and one extension, the size passed on is 200 + 240 = 440. segyio
    // adds the standard header's 240 itself, so it steps 680 bytes from trace to trace.
    const int extra = extensions * SEGY_TRACE_HEADER_SIZE;
    const int bsize = segy_trsize(format, samples) + extra;
    int traces = 0;
    // Succeeds only if the data divides into whole traces of this size, so a wrong extension count
    // is reported here.
    EXPECT_EQ(segy_traces(fp, &traces, trace0, bsize), SEGY_OK);
    for (int t = 0; t < traces; ++t) {
        char header[SEGY_TRACE_HEADER_SIZE];
        EXPECT_EQ(segy_traceheader(fp, t, header, trace0, bsize), SEGY_OK);
        int il = 0, xl = 0;
        segy_get_field(header, SEGY_TR_INLINE, &il);
        segy_get_field(header, SEGY_TR_CROSSLINE, &xl);
        r.inlines.push_back(il);
        r.crosslines.push_back(xl);
        std::vector<float> v(static_cast<std::size_t>(samples));
        // Starting later by the extensions' size makes segyio skip them along with the standard
        // header: with one extension, sample 0 of the first trace is sought at 3600 + 240 + 240 =
        // 4080. The line numbers above are read with the unshifted start, since they stand in the
        // standard header.
        EXPECT_EQ(segy_readsubtr(fp, t, 0, samples, 1, v.data(), nullptr, trace0 + extra, bsize),
                  SEGY_OK);
        // Converts the samples in place from the file's format to the machine's floats.
        EXPECT_EQ(segy_to_native(format, samples, v.data()), SEGY_OK);
        r.traces.push_back(v);
    }
    segy_close(fp);
    return r;
}

// Level 0 of an import, beside segyio's read: the same sample at every trace's position.
void expectSegyioSamples(const std::string& bvx, const vvSurveyGeometry& g, const SegyioRead& s) {
    // Filled by readLevel, and needed for the index below. Samples vary fastest, then crosslines,
    // then inlines: in a 5 x 5 x 50 cube, inline index 1, crosslines index 2, sample 3 is at (1 *
    // 5 + 2) * 50 + 3 = 353.
    int dims[3];
    const std::vector<float> v = bvxtest::readLevel<float>(bvx, 0, dims);
    ASSERT_EQ(dims[2], g.size[2]);
    for (std::size_t t = 0; t < s.traces.size(); ++t) {
        int i = 0, j = 0;
        // Fails if the geometry has no such line, so a wrong first line or step shows up before
        // any sample is compared.
        ASSERT_TRUE(g.inlineIndex(s.inlines[t], &i)) << s.inlines[t];
        ASSERT_TRUE(g.crosslineIndex(s.crosslines[t], &j));
        for (int k = 0; k < dims[2]; ++k)
            ASSERT_EQ(v[(static_cast<std::size_t>(i) * dims[1] + j) * dims[2] + k],
                      s.traces[t][static_cast<std::size_t>(k)])
                << "trace " << t + 1 << ", sample " << k;
    }
}

// One foreign file and what its import must give. Rows with a refusal leave the size and the times
// at zero, since the test returns before it looks at them.
struct ForeignCase {
    const char* file;
    bool littleEndian;
    int extensions;      // extension trace headers per trace
    const char* refusal; // part of the one-line reason; nullptr: imports
    int size[3];
    int firstSample; // ms
    int intervalUs;
};

class SegyForeignFile : public ::testing::TestWithParam<ForeignCase> {};

// A refused file must give the expected reason and leave no output behind. An accepted one must
// match in byte order, geometry and every sample.
TEST_P(SegyForeignFile, ImportsAsSegyioReadsItOrIsRefusedForItsReason) {
    const ForeignCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string out = dir.file("out.bvx");
    SegyImporter::Options options;
    // Geometry times are whole steps, and one step is a microsecond here, so an interval of 4000
    // us is stored as 4000. This is also why the first sample, given in milliseconds, is
    // multiplied by 1000 below.
    options.microsecondsPerStep = 1;
    if (c.refusal) {
        try {
            SegyImporter(options, bvxtest::silentProgress()).import(dataFile(c.file), out);
            // FAIL returns from the test and throws nothing, so the handler below sees only what
            // the importer threw. An exception of another type is not caught and fails the test.
            FAIL() << "imported";
        } catch (const BvxError& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }
    const SegyImporter::Result r =
        SegyImporter(options, bvxtest::silentProgress()).import(dataFile(c.file), out);
    EXPECT_EQ(r.littleEndian, c.littleEndian);
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(r.geometry.size[a], c.size[a]) << "axis " << a;
    EXPECT_EQ(r.geometry.firstSample, c.firstSample * 1000);
    EXPECT_EQ(r.geometry.sampleInterval, c.intervalUs);
    expectSegyioSamples(out, r.geometry,
                        readWithSegyio(dataFile(c.file), c.littleEndian, c.extensions));
}

// Shared by the big-endian and the little-endian file: the same line numbers must be read from
// both for the text to match.
const char* const DUPLICATE = "traces 1 and 2 are both at inline 0, crossline 0: pre-stack data";

INSTANTIATE_TEST_SUITE_P(
    SegyioTestData, SegyForeignFile,
    ::testing::Values(
        ForeignCase{"rotated-small-rev2.sgy", false, 1, nullptr, {5, 5, 50}, 0, 4000},
        ForeignCase{"trace-header-extension1.sgy", false, 1, nullptr, {3, 2, 4}, 0, 1000},
        ForeignCase{"mapping-all-types.sgy", false, 1, DUPLICATE, {}, 0, 0},
        ForeignCase{"mapping-all-types-lsb.sgy", true, 1, DUPLICATE, {}, 0, 0},
        ForeignCase{"interval-pos-bin-neg-trace.sgy", false, 0, nullptr, {1, 1, 1}, 0, 2000},
        ForeignCase{"interval-neg-bin-pos-trace.sgy", false, 0, nullptr, {1, 1, 1}, 0, 4000},
        ForeignCase{"delay-scalar.sgy", false, 0, nullptr, {1, 1, 251}, 1000, 4000}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, and the names must differ
        // within the suite. "rotated-small-rev2.sgy" becomes "rotated_small_rev2".
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        for (char& ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Writes the low `width` bytes of the value, most significant first, at an offset counted from 0:
// 40000 in two bytes is 9C 40. Higher bytes are dropped, and the caller keeps the whole field
// inside the vector.
void putBig(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int k = 0; k < width; ++k)
        bytes[at + static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(value >> (8 * (width - 1 - k)));
}

// Edits of the revision 2 cube's headers (byte positions 1-based, as the standard's).
struct HeaderEdit {
    const char* name;
    // Works in place on the bytes of the whole file, before they are written to the test's folder.
    std::function<void(std::vector<std::uint8_t>&)> edit;
    const char* refusal; // nullptr: imports
    int intervalUs;
};

class SegyRevisionTwoHeaders : public ::testing::TestWithParam<HeaderEdit> {};

// Applies one edit to a copy of the cube and imports it. The edits touch only header fields for
// the layout and the interval, so the line numbers and samples still have to agree with segyio.
TEST_P(SegyRevisionTwoHeaders, SetTheLayoutAndInterval) {
    const HeaderEdit& c = GetParam();
    testsupport::TempDir dir;
    std::vector<std::uint8_t> bytes = testsupport::readAll(dataFile("rotated-small-rev2.sgy"));
    c.edit(bytes);
    testsupport::writeAll(dir.file("in.sgy"), bytes);
    SegyImporter::Options us;
    us.microsecondsPerStep = 1;
    SegyImporter importer(us, bvxtest::silentProgress());
    if (c.refusal) {
        try {
            importer.import(dir.file("in.sgy"), dir.file("o.bvx"));
            FAIL() << "imported";
        } catch (const BvxError& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
        return;
    }
    const SegyImporter::Result r = importer.import(dir.file("in.sgy"), dir.file("o.bvx"));
    EXPECT_EQ(r.geometry.sampleInterval, c.intervalUs);
    // One extension is passed whatever the edited header says, because the traces themselves were
    // not moved.
    expectSegyioSamples(dir.file("o.bvx"), r.geometry,
                        readWithSegyio(dir.file("in.sgy"), false, 1));
}

// Distance between two trace starts: the standard header, one extension and 50 four-byte samples,
// 480 + 200 = 680 bytes. The second trace of the cube thus starts at 3600 + 680 = 4280.
constexpr std::size_t TRACE_STRIDE = 2 * SEGY_TRACE_HEADER_SIZE + 50 * 4;

// Changes the first trace only. The cast keeps the bit pattern of a negative interval: -25000 is
// stored as 40536.
void setFirstTraceInterval(std::vector<std::uint8_t>& b, int us) {
    putBig(b, 3600 + SEGY_TR_SAMPLE_INTER - 1, static_cast<std::uint16_t>(us), 2);
}

// The two broken layouts follow from the 25 * 680 = 17000 bytes of traces. Two extensions would
// make a trace 3 * 240 + 200 = 920 bytes, and under revision 1, where the extension count does not
// apply, it would be 440; neither divides 17000. The number ending each row is the expected
// interval in microseconds, 0 where the import is refused.
INSTANTIATE_TEST_SUITE_P(
    Edits, SegyRevisionTwoHeaders,
    ::testing::Values(
        // The standard's table gives the count 32 bits: 00 00 00 01 at 3507.
        HeaderEdit{"ExtensionCountIn32Bits",
                   [](std::vector<std::uint8_t>& b) { putBig(b, 3506, 1, 4); }, nullptr, 4000},
        HeaderEdit{"ExtensionCountWrong",
                   [](std::vector<std::uint8_t>& b) { putBig(b, 3506, 2, 2); },
                   "920-byte traces (720 bytes of headers, 2 of them extensions, 50 samples)", 0},
        HeaderEdit{"RevisionOne", [](std::vector<std::uint8_t>& b) { b[3500] = 1; },
                   "truncated or damaged", 0},
        HeaderEdit{"ExtendedInterval",
                   [](std::vector<std::uint8_t>& b) {
                       // The extended field holds an 8-byte float, so its bits are copied into an
                       // integer and written high byte first. The 16-bit field still says 4000,
                       // and the expected 3000 shows that the extended one takes precedence.
                       const double us = 3000.0;
                       std::uint64_t bits;
                       std::memcpy(&bits, &us, 8);
                       putBig(b, 3272, bits, 8);
                   },
                   nullptr, 3000},
        HeaderEdit{"IntervalInTheTraceOnly",
                   [](std::vector<std::uint8_t>& b) {
                       // Zero in the binary header means that no interval is given there. Only the
                       // first trace is edited, so its value is the one that must be used.
                       putBig(b, 3216, 0, 2);
                       setFirstTraceInterval(b, 2000);
                   },
                   nullptr, 2000},
        HeaderEdit{"TwoValidIntervals",
                   [](std::vector<std::uint8_t>& b) { setFirstTraceInterval(b, 2000); },
                   "two sample intervals: 4000 us in its binary header, 2000 us", 0},
        // Above 32767 us the 16-bit field reads negative; nothing contradicts it.
        HeaderEdit{"LongInterval",
                   [](std::vector<std::uint8_t>& b) {
                       // 40000 read as a signed 16-bit number is -25536. The binary header and all
                       // 25 traces carry the same bits, so the unsigned reading is accepted.
                       putBig(b, 3216, 40000, 2);
                       for (std::size_t t = 0; t < 25; ++t)
                           putBig(b, 3600 + t * TRACE_STRIDE + SEGY_TR_SAMPLE_INTER - 1, 40000, 2);
                   },
                   nullptr, 40000},
        HeaderEdit{"NoValidInterval",
                   [](std::vector<std::uint8_t>& b) {
                       // Both fields read negative again, but unsigned they are 65534 and 40536.
                       // They do not confirm each other as in the case above, so there is no
                       // interval to use.
                       putBig(b, 3216, 0xFFFE, 2);
                       setFirstTraceInterval(b, -25000);
                   },
                   "gives no sample interval", 0}),
    [](const ::testing::TestParamInfo<HeaderEdit>& info) { return std::string(info.param.name); });

// Width of the header field segyio knows at a byte (0: none starts there), by a probe.
int fieldWidth(int byte, bool binary) {
    // Binary header fields are numbered from the start of the file, where the 3200-byte text
    // header comes first, so the first of them is 3201. Subtracting it gives the place in the
    // probe.
    std::vector<char> probe(binary ? SEGY_BINARY_HEADER_SIZE : SEGY_TRACE_HEADER_SIZE, 0);
    const int first = binary ? SEGY_TEXT_HEADER_SIZE + 1 : 1;
    probe[static_cast<std::size_t>(byte - first)] = 1;
    int v = 0;
    const int rc =
        binary ? segy_get_bfield(probe.data(), byte, &v) : segy_get_field(probe.data(), byte, &v);
    // The 1 was put in the field's first, most significant byte: a 4-byte field reads it as 1 <<
    // 24 and a 2-byte field as 256. The shift binds tighter than the comparison.
    return rc != SEGY_OK ? 0 : v == 1 << 24 ? 4 : 2;
}

// The little-endian twin of a big-endian revision 2 file of IBM floats: every field segyio
// knows, revision 2's extension count and every sample reversed; the revision bytes (major,
// minor) and the extension headers' contents stay as they are.
std::vector<std::uint8_t> littleEndianTwin(std::vector<std::uint8_t> b, int samples,
                                           int extensions) {
    // Turns `width` bytes around in place, at an offset counted from 0. Applied twice to one field
    // it would undo itself, so each field must be visited once.
    auto reverse = [&](std::size_t at, int width) {
        std::reverse(b.begin() + static_cast<std::ptrdiff_t>(at),
                     b.begin() + static_cast<std::ptrdiff_t>(at) + width);
    };
    // Bytes inside a field have width 0 and are passed over, so no field is turned twice. The loop
    // stops before the revision, whose two bytes are separate numbers.
    for (int byte = SEGY_BIN_JOB_ID; byte < SEGY_BIN_SEGY_REVISION; ++byte)
        if (const int w = fieldWidth(byte, true))
            reverse(static_cast<std::size_t>(byte - 1), w);
    // Lies after the revision, outside the loop above, and so is turned by itself.
    reverse(3506, 2); // extension trace headers, 3507-3508
    const std::size_t headers = static_cast<std::size_t>(SEGY_TRACE_HEADER_SIZE) * (1 + extensions);
    const std::size_t stride = headers + 4 * static_cast<std::size_t>(samples);
    // Steps over whole traces only; a shorter rest at the end would stay as it is.
    for (std::size_t t = 3600; t + stride <= b.size(); t += stride) {
        for (int byte = 1; byte <= SEGY_TRACE_HEADER_SIZE; ++byte)
            if (const int w = fieldWidth(byte, false))
                reverse(t + static_cast<std::size_t>(byte - 1), w);
        // The samples start after all the headers, with one extension at 480 bytes into the trace.
        for (int k = 0; k < samples; ++k)
            reverse(t + headers + 4 * static_cast<std::size_t>(k), 4);
    }
    return b;
}

TEST(SegyForeignFileTwin, LittleEndianRevisionTwoCubeImportsAsSegyioReadsIt) {
    testsupport::TempDir dir;
    // The interval moved from the binary header to the trace headers, so that it must be
    // read from a little-endian trace header.
    std::vector<std::uint8_t> bytes = testsupport::readAll(dataFile("rotated-small-rev2.sgy"));
    putBig(bytes, 3216, 0, 2);
    // All 25 traces get the value, now the only interval in the file.
    for (std::size_t t = 0; t < 25; ++t)
        putBig(bytes, 3600 + t * TRACE_STRIDE + SEGY_TR_SAMPLE_INTER - 1, 4000, 2);
    testsupport::writeAll(dir.file("le.sgy"), littleEndianTwin(bytes, 50, 1));
    // The big-endian original is imported beside its twin to supply the corner coordinates to
    // compare with.
    const SegyImporter::Result big =
        SegyImporter({}, bvxtest::silentProgress())
            .import(dataFile("rotated-small-rev2.sgy"), dir.file("be.bvx"));
    const SegyImporter::Result r =
        SegyImporter({}, bvxtest::silentProgress()).import(dir.file("le.sgy"), dir.file("le.bvx"));
    EXPECT_TRUE(r.littleEndian);
    EXPECT_EQ(r.geometry.size[0], 5);
    EXPECT_EQ(r.geometry.size[1], 5);
    EXPECT_EQ(r.geometry.size[2], 50);
    // With the default options a step is a millisecond, so 4000 us becomes 4.
    EXPECT_EQ(r.geometry.sampleInterval, 4);
    // Compared exactly: both files hold the same coordinates, only in another byte order, so the
    // same arithmetic must give the same result.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.geometry.cornerX[k], big.geometry.cornerX[k]);
        EXPECT_EQ(r.geometry.cornerY[k], big.geometry.cornerY[k]);
    }
    expectSegyioSamples(dir.file("le.bvx"), r.geometry,
                        readWithSegyio(dir.file("le.sgy"), true, 1));
}

// Multiplies every sample of an IEEE float SEG-Y file (as bvx exports) through segyio,
// leaving its textual header, with the range card, as it was.
void rescaleTraces(const std::string& path, const std::function<float(int t, int k, float)>& f) {
    // Opened for update, so the samples are replaced in place. The headers are never written,
    // which is what leaves the range card describing the old samples.
    segy_file* fp = segy_open(path.c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    char binary[SEGY_BINARY_HEADER_SIZE];
    ASSERT_EQ(segy_binheader(fp, binary), SEGY_OK);
    ASSERT_EQ(segy_set_format(fp, SEGY_IEEE_FLOAT_4_BYTE), SEGY_OK);
    const int samples = segy_samples(binary);
    const long trace0 = segy_trace0(binary);
    const int bsize = segy_trsize(SEGY_IEEE_FLOAT_4_BYTE, samples);
    int traces = 0;
    ASSERT_EQ(segy_traces(fp, &traces, trace0, bsize), SEGY_OK);
    std::vector<float> v(static_cast<std::size_t>(samples));
    for (int t = 0; t < traces; ++t) {
        ASSERT_EQ(segy_readtrace(fp, t, v.data(), trace0, bsize), SEGY_OK);
        // The callback gets ordinary floats, with trace and sample counted from 0. The result has
        // to be turned back into the file's byte order before it is written, or the next reader
        // would see swapped bytes.
        segy_to_native(SEGY_IEEE_FLOAT_4_BYTE, samples, v.data());
        for (int k = 0; k < samples; ++k)
            v[static_cast<std::size_t>(k)] = f(t, k, v[static_cast<std::size_t>(k)]);
        segy_from_native(SEGY_IEEE_FLOAT_4_BYTE, samples, v.data());
        ASSERT_EQ(segy_writetrace(fp, t, v.data(), trace0, bsize), SEGY_OK);
    }
    segy_close(fp);
}

struct CardCase {
    const char* name;
    int format; // of the first import, recorded in the export's range card
    // Receives each sample and returns its replacement.
    std::function<float(int t, int k, float)> change;
    bool cardKept; // the second import uses the card's format and range
};

class StaleRangeCard : public ::testing::TestWithParam<CardCase> {};

// import, export, change the samples with segyio (the card stays), import again: the
// samples come back exactly, through the card only when it still describes them.
TEST_P(StaleRangeCard, NeverClipsTheSamples) {
    const CardCase& c = GetParam();
    testsupport::TempDir dir;
    // Only the first import is told a format. The second gets default options, so an integer
    // format there can only have come from the card.
    SegyImporter::Options first;
    first.sampleFormat = c.format;
    SegyImporter(first, bvxtest::silentProgress())
        .import(dataFile("rotated-small-rev2.sgy"), dir.file("a.bvx"));
    SegyExporter({}, bvxtest::silentProgress()).write(dir.file("a.bvx"), dir.file("b.sgy"));
    rescaleTraces(dir.file("b.sgy"), c.change);
    const SegyImporter::Result r =
        SegyImporter({}, bvxtest::silentProgress()).import(dir.file("b.sgy"), dir.file("c.bvx"));
    if (c.cardKept) {
        EXPECT_EQ(r.sampleFormat, c.format);
        EXPECT_EQ(r.staleCardSamples, 0u);
        EXPECT_TRUE(r.notes.empty());
    } else {
        // A card that no longer fits is dropped as a whole: the samples are kept as floats, and a
        // single note says so.
        EXPECT_EQ(r.sampleFormat, SAMPLE_FLOAT32);
        EXPECT_GT(r.staleCardSamples, 0u);
        ASSERT_EQ(r.notes.size(), 1u);
        EXPECT_NE(r.notes[0].find("range card"), std::string::npos) << r.notes[0];
    }
    // Read after the change, so the comparison is with the altered samples. The exported file is
    // read without extension headers.
    const SegyioRead s = readWithSegyio(dir.file("b.sgy"), false, 0);
    // Float volumes hold the sample values and can be set beside segyio's. A 16-bit volume holds
    // codes, so it is compared with the first import, whose codes must come back unchanged.
    if (r.sampleFormat == SAMPLE_FLOAT32) {
        expectSegyioSamples(dir.file("c.bvx"), r.geometry, s);
    } else {
        // The card's codes: the same as the first import's.
        int da[3], dc[3];
        EXPECT_EQ(bvxtest::readLevel<std::int16_t>(dir.file("a.bvx"), 0, da),
                  bvxtest::readLevel<std::int16_t>(dir.file("c.bvx"), 0, dc));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StaleRangeCard,
    ::testing::Values(
        CardCase{"FloatTimesTen", SAMPLE_FLOAT32, [](int, int, float v) { return v * 10; }, false},
        CardCase{"Int16TimesTen", SAMPLE_INT16, [](int, int, float v) { return v * 10; }, false},
        // Inside the card's range, but between two of its codes.
        CardCase{"Int16OffItsCodes", SAMPLE_INT16,
                 [](int t, int k, float v) {
                     // 32767.5 / 65535 is one half, so the value is 1.2 + 2.02 = 3.22, midway
                     // between steps 32767 and 32768 of a range 4.04 wide starting at 1.2.
                     // Changing this one sample must be enough to make the card stale, since
                     // storing it as a code would round it.
                     return t == 3 && k == 7 ? static_cast<float>(1.2 + 32767.5 * 4.04 / 65535) : v;
                 },
                 false},
        CardCase{"Int16Unchanged", SAMPLE_INT16, [](int, int, float v) { return v; }, true}),
    [](const ::testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

TEST(SegyImporterCounts, SamplesOutsideAGivenRangeAreClippedAndCounted) {
    testsupport::TempDir dir;
    bvxtest::SegyRecipe recipe;
    // Rises by one along each axis from -10, so both ends of the range are crossed by samples that
    // lie exactly on whole numbers.
    recipe.value = [](int i, int j, int k) { return static_cast<float>(i + j + k) - 10.0f; };
    bvxtest::writeSegy(dir.file("in.sgy"), recipe);
    std::uint64_t outside = 0;
    for (int i = 0; i < recipe.inlines; ++i)
        for (int j = 0; j < recipe.crosslines; ++j)
            for (int k = 0; k < recipe.samples; ++k) {
                const float v = recipe.value(i, j, k);
                // The bounds belong to the range: indices adding up to 4 give -6, which counts,
                // while 5 gives -5, which does not. The comparison adds 0 or 1.
                outside += v < -5.0f || v > 5.0f;
            }
    SegyImporter::Options o;
    o.hasRange = true;
    o.lo = -5.0f;
    o.hi = 5.0f;
    const SegyImporter::Result r =
        SegyImporter(o, bvxtest::silentProgress()).import(dir.file("in.sgy"), dir.file("o.bvx"));
    EXPECT_EQ(r.samplesOutsideRange, outside);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find(std::to_string(outside) + " live samples outside --range -5 5"),
              std::string::npos)
        << r.notes[0];
    int dims[3];
    const std::vector<float> v = bvxtest::readLevel<float>(dir.file("o.bvx"), 0, dims);
    // Clipping moves a sample to the nearer bound, so the extremes are exactly the bounds. They
    // would differ if samples outside were dropped or scaled.
    EXPECT_EQ(*std::min_element(v.begin(), v.end()), -5.0f);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), 5.0f);
}

// IBM words beyond float's range saturate, counted; never 0 without a word. Saturated
// extremes of both signs keep a float file, but give no range for integer codes.
TEST(SegyImporterCounts, IbmFloatsBeyondFloatSaturate) {
    // An IBM word has a sign bit, a 7-bit power of 16 offset by 64, and a 24-bit fraction.
    // 0x42640000 is 100 / 256 * 16^2 = 100. 0x61100000 is 1 / 16 * 16^33 = 2^128, the first power
    // of two beyond the largest float, so it tests the limit from just above. 0xFFFFFFFF is the
    // largest magnitude with the sign set.
    const float big = std::numeric_limits<float>::max();
    struct Case {
        std::uint32_t words[2]; // samples 0 and 1 of the first trace
        float values[2];
        int format; // -1: the samples' own (float)
        bool refused;
    };
    const Case cases[] = {{{0x7FFFFFFFu, 0x61100000u}, {big, big}, -1, false},
                          {{0xFFFFFFFFu, 0x42640000u}, {-big, 100.0f}, -1, false},
                          {{0x7FFFFFFFu, 0xFFFFFFFFu}, {big, -big}, -1, false},
                          {{0x7FFFFFFFu, 0xFFFFFFFFu}, {big, -big}, SAMPLE_INT16, true}};
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        bvxtest::SegyRecipe recipe;
        recipe.format = SEGY_IBM_FLOAT_4_BYTE;
        bvxtest::writeSegy(dir.file("in.sgy"), recipe);
        std::vector<std::uint8_t> bytes = testsupport::readAll(dir.file("in.sgy"));
        // Overwrites the first two samples of the first trace, high byte first, behind the 3600
        // bytes of file headers and the 240 of the trace's own.
        for (int k = 0; k < 2; ++k)
            for (int b = 0; b < 4; ++b)
                bytes[3600 + SEGY_TRACE_HEADER_SIZE + 4 * k + b] =
                    static_cast<std::uint8_t>(c.words[k] >> (24 - 8 * b));
        testsupport::writeAll(dir.file("in.sgy"), bytes);
        SegyImporter::Options o;
        o.sampleFormat = c.format;
        SegyImporter importer(o, bvxtest::silentProgress());
        if (c.refused) {
            // Codes have to be spread over a range, and one reaching from the lowest to the
            // highest float is refused.
            EXPECT_THROW(importer.import(dir.file("in.sgy"), dir.file("o.bvx")), BvxError);
            continue;
        }
        const SegyImporter::Result r = importer.import(dir.file("in.sgy"), dir.file("o.bvx"));
        int dims[3];
        const std::vector<float> v = bvxtest::readLevel<float>(dir.file("o.bvx"), 0, dims);
        // The first trace lies at the first inline and crossline, so its samples open the level.
        EXPECT_EQ(v[0], c.values[0]);
        EXPECT_EQ(v[1], c.values[1]);
        // 100 is an ordinary value, so only the word before it counts; in the other cases both do.
        EXPECT_EQ(r.saturatedSamples, c.values[1] == 100.0f ? 1u : 2u);
        // Saturated samples are finite by then and must not be counted a second time as something
        // else.
        EXPECT_EQ(r.nonFiniteSamples, 0u);
        ASSERT_EQ(r.notes.size(), 1u);
        EXPECT_NE(r.notes[0].find("saturated"), std::string::npos) << r.notes[0];
    }
}

// The first sample comes back through export and import, wherever the delay time with its
// time scalar can carry it.
TEST(SegyDelayTime, ScalarAppliesAndExportCarriesTheFirstSample) {
    struct Case {
        int delay, scalar;
        long long firstUs; // after import in microseconds
    };
    // A negative scalar divides and a positive one multiplies, with 0 taken as 1: 15 and -10 give
    // 1.5 ms, or 1500 us, and 4000 and 10 give 40000 ms.
    const Case cases[] = {{100, 0, 100000},  {10000, -10, 1000000}, {15, -10, 1500},
                          {-25, -10, -2500}, {4000, 10, 40000000},  {-7, 1, -7000}};
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        bvxtest::SegyRecipe recipe;
        recipe.delayMs = c.delay;
        recipe.timeScalar = c.scalar;
        bvxtest::writeSegy(dir.file("a.sgy"), recipe);
        SegyImporter::Options us;
        us.microsecondsPerStep = 1;
        const SegyImporter::Result a = SegyImporter(us, bvxtest::silentProgress())
                                           .import(dir.file("a.sgy"), dir.file("a.bvx"));
        EXPECT_EQ(a.geometry.firstSample, c.firstUs) << c.delay << " " << c.scalar;
        // Also right for negative times: -2500 leaves -500 and is not whole, -7000 leaves 0.
        const bool wholeMs = c.firstUs % 1000 == 0;
        if (wholeMs) {
            const SegyImporter::Result ms = SegyImporter({}, bvxtest::silentProgress())
                                                .import(dir.file("a.sgy"), dir.file("m.bvx"));
            EXPECT_EQ(ms.geometry.firstSample, c.firstUs / 1000);
        } else {
            // A first sample between two milliseconds cannot be held in millisecond steps. The
            // import has to refuse it, because rounding would shift the whole survey in time.
            EXPECT_THROW(SegyImporter({}, bvxtest::silentProgress())
                             .import(dir.file("a.sgy"), dir.file("m.bvx")),
                         BvxError);
        }
        // Exports the microsecond volume. Neither 1.5 ms nor 40000 ms fits a 16-bit count of
        // milliseconds, so the exporter has to choose a scalar of its own for these.
        SegyExporter({}, bvxtest::silentProgress()).write(dir.file("a.bvx"), dir.file("b.sgy"));
        const SegyImporter::Result b = SegyImporter(us, bvxtest::silentProgress())
                                           .import(dir.file("b.sgy"), dir.file("b.bvx"));
        EXPECT_EQ(b.geometry.firstSample, c.firstUs) << c.delay << " " << c.scalar;
    }
}

// The command line prints what the import changed, one line each, and the file is sound.
TEST(SegyImportCommand, SaysWhatItClipped) {
    testsupport::TempDir dir;
    const bvxtest::Outcome r = bvxtest::bvx(
        {"import", dataFile("rotated-small-rev2.sgy"), dir.file("o.bvx"), "--range", "2", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The match starts after the count, which is not checked here, and runs to the newline, so the
    // sentence must end its line.
    const std::size_t at = r.out.find(" live samples outside --range 2 4 were clipped to it\n");
    EXPECT_NE(at, std::string::npos) << r.out;
    // Clipping changes the samples that the stored range and histogram describe, so the result is
    // put through the full check as well.
    const bvxtest::Outcome check = bvxtest::bvx({"check", dir.file("o.bvx")});
    EXPECT_EQ(check.status, 0) << check.out;
}

} // namespace
