/*
 * Makes the input files the tests need and reads results back for comparison. One path runs the
 * command line in-process on string streams; another writes SEG-Y files from a recipe through
 * segyio, trace by trace in the order traceOrder gives; a third generates bricked files and reads
 * levels, masks and directory entries of such files. Failed steps are reported through
 * GoogleTest's macros, so the helpers that use them belong inside a running test.
 */
#include "BvxTestSupport.h"

#include "OivVolumeNodes/vv/vvFileChecker.h"
#include "commands/BvxCommandLine.h"
#include "commands/SynthSurvey.h"
#include "format/DenseVolume.h"
#include "format/VolumeWriter.h"

#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicReader.h"
#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <segyio/segy.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>
#include <type_traits>

namespace bvxtest {

Outcome bvx(std::vector<std::string> args) {
    // The program name takes argv[0]. It goes in before the pointers are gathered, since a later
    // insertion could move the strings and leave the pointers dangling.
    args.insert(args.begin(), "bvx");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = BvxCommandLine(out, err).run(static_cast<int>(argv.size()), argv.data());
    return Outcome{status, out.str(), err.str()};
}

ProgressBar& silentProgress() {
    // The sink is constructed first and so destroyed last, after the bar that was given it.
    static std::ostringstream sink;
    static ProgressBar bar(sink, false);
    return bar;
}

std::vector<std::pair<int, int>> traceOrder(const SegyRecipe& recipe) {
    std::vector<std::pair<int, int>> order;
    if (recipe.order == SegyRecipe::CROSSLINE_SORTED) {
        for (int j = 0; j < recipe.crosslines; ++j)
            for (int i = 0; i < recipe.inlines; ++i)
                order.emplace_back(i, j);
    } else {
        for (int i = 0; i < recipe.inlines; ++i)
            for (int j = 0; j < recipe.crosslines; ++j)
                order.emplace_back(i, j);
    }
    // A Fisher-Yates shuffle over a small generator with a fixed start, so a recipe gives the same
    // order on every run. The low eight bits, the least random of such a generator, are dropped.
    // With the default 30 traces the first state is 1025555898, which shifted is 4006077, and
    // modulo 30 that swaps entry 29 with entry 27.
    if (recipe.order == SegyRecipe::SHUFFLED) {
        std::uint32_t state = 7;
        for (std::size_t k = order.size(); k > 1; --k) {
            state = state * 1664525u + 1013904223u;
            std::swap(order[k - 1], order[(state >> 8) % k]);
        }
    }
    return order;
}

// A failed ASSERT returns from this function but not from the calling test, which then goes on
// with whatever file there is.
void writeSegy(const std::string& path, const SegyRecipe& recipe) {
    segy_file* fp = segy_open(path.c_str(), "w+b");
    ASSERT_NE(fp, nullptr);
    // segyio writes every header and sample little-endian once told so.
    if (recipe.littleEndian) {
        ASSERT_EQ(segy_set_format(fp, recipe.format | SEGY_LSB), SEGY_OK);
    }
    char text[SEGY_TEXT_HEADER_SIZE + 1];
    std::memset(text, ' ', SEGY_TEXT_HEADER_SIZE);
    text[SEGY_TEXT_HEADER_SIZE] = '\0';
    std::memcpy(text, "C 1 TEST SURVEY", 15);
    ASSERT_EQ(segy_write_textheader(fp, 0, text), SEGY_OK);
    char binary[SEGY_BINARY_HEADER_SIZE] = {};
    segy_set_bfield(binary, SEGY_BIN_INTERVAL, recipe.intervalUs);
    segy_set_bfield(binary, SEGY_BIN_SAMPLES, recipe.samples);
    segy_set_bfield(binary, SEGY_BIN_FORMAT, recipe.format);
    segy_set_bfield(binary, SEGY_BIN_MEASUREMENT_SYSTEM, recipe.measurementSystem);
    ASSERT_EQ(segy_write_binheader(fp, binary), SEGY_OK);
    ASSERT_EQ(segy_set_format(fp, recipe.format | (recipe.littleEndian ? SEGY_LSB : SEGY_MSB)),
              SEGY_OK);
    const int trsize = segy_trsize(recipe.format, recipe.samples);
    const long trace0 = segy_trace0(binary);
    int t = 0;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(trsize));
    for (const std::pair<int, int>& position : traceOrder(recipe)) {
        {
            const int i = position.first;
            const int j = position.second;
            // A missing position leaves no gap: t is not advanced, so the traces that are present
            // stay contiguous in the file.
            if (!recipe.present(i, j))
                continue;
            char header[SEGY_TRACE_HEADER_SIZE] = {};
            const double x = recipe.x0 + i * recipe.dxi + j * recipe.dxj;
            const double y = recipe.y0 + i * recipe.dyi + j * recipe.dyj;
            // SEG-Y divides a stored coordinate by a negative scalar's size and multiplies it by a
            // positive one, so writing needs the inverse. With -100, x 500000.0 is stored as
            // 50000000; with 10 it would be 50000. A scalar of 0 counts as 1.
            const double unitsPerCoordinate =
                recipe.scalar < 0 ? -recipe.scalar : 1.0 / std::max(1, recipe.scalar);
            segy_set_field(header, SEGY_TR_SEQ_LINE, t + 1);
            segy_set_field(header, SEGY_TR_TRACE_ID, recipe.flaggedDead(i, j) ? 2 : 1);
            // With the defaults, trace (2, 3) is inline 102, crossline 306.
            std::pair<int, int> lines(recipe.firstInline + i * recipe.inlineStep,
                                      recipe.firstCrossline + j * recipe.crosslineStep);
            if (recipe.numbering)
                lines = recipe.numbering(i, j);
            segy_set_field(header, recipe.inlineByte, lines.first);
            segy_set_field(header, recipe.crosslineByte, lines.second);
            segy_set_field(header, SEGY_TR_SOURCE_GROUP_SCALAR, recipe.scalar);
            segy_set_field(header, SEGY_TR_CDP_X,
                           static_cast<int>(std::lround(x * unitsPerCoordinate)));
            segy_set_field(header, SEGY_TR_CDP_Y,
                           static_cast<int>(std::lround(y * unitsPerCoordinate)));
            segy_set_field(header, SEGY_TR_SAMPLE_COUNT, recipe.samples);
            segy_set_field(header, SEGY_TR_SAMPLE_INTER, recipe.intervalUs);
            segy_set_field(header, SEGY_TR_DELAY_REC_TIME, recipe.delayMs);
            if (recipe.timeScalar)
                segy_set_field(header, SEGY_TR_SCALAR_TRACE_HEADER, recipe.timeScalar);
            ASSERT_EQ(segy_write_traceheader(fp, t, header, trace0, trsize), SEGY_OK);
            for (int k = 0; k < recipe.samples; ++k) {
                const float v = recipe.value(i, j, k);
                // Samples are laid down in the host's own form at the width of the format. The
                // integer formats round to the nearest whole number and do not clamp, so a
                // recipe's values must fit the type.
                if (recipe.format == SEGY_SIGNED_SHORT_2_BYTE) {
                    const std::int16_t s = static_cast<std::int16_t>(std::lround(v));
                    std::memcpy(&buffer[static_cast<std::size_t>(k) * 2], &s, 2);
                } else if (recipe.format == SEGY_SIGNED_CHAR_1_BYTE) {
                    buffer[static_cast<std::size_t>(k)] =
                        static_cast<unsigned char>(static_cast<std::int8_t>(std::lround(v)));
                } else if (recipe.format == SEGY_SIGNED_INTEGER_4_BYTE) {
                    const std::int32_t s = static_cast<std::int32_t>(std::lround(v));
                    std::memcpy(&buffer[static_cast<std::size_t>(k) * 4], &s, 4);
                } else {
                    std::memcpy(&buffer[static_cast<std::size_t>(k) * 4], &v, 4);
                }
            }
            ASSERT_EQ(segy_from_native(recipe.format, recipe.samples, buffer.data()), SEGY_OK);
            ASSERT_EQ(segy_writetrace(fp, t, buffer.data(), trace0, trsize), SEGY_OK);
            ++t;
        }
    }
    ASSERT_EQ(segy_close(fp), SEGY_OK);
    // The word is patched into the closed file at offset 3296: 3200 bytes of text header, then 96
    // into the binary one. A big-endian file gets 1 2 3 4, a little-endian one 4 3 2 1.
    if (recipe.byteOrderWord) {
        std::vector<std::uint8_t> bytes = testsupport::readAll(path);
        const std::uint8_t word[4] = {1, 2, 3, 4};
        for (int k = 0; k < 4; ++k)
            bytes[3296 + static_cast<std::size_t>(k)] = word[recipe.littleEndian ? 3 - k : k];
        testsupport::writeAll(path, bytes);
    }
}

void writeSynth(const std::string& path, int format, int n0, int n1, int n2, std::uint64_t seed) {
    SynthSurvey::Options o;
    o.size[0] = n0;
    o.size[1] = n1;
    o.size[2] = n2;
    o.seed = seed;
    const SynthSurvey survey(o);
    DenseVolume volume = survey.generate();
    VolumeWriter::Options w;
    w.sampleFormat = format;
    VolumeWriter(silentProgress()).write(path, survey.geometry(), volume, w);
}

// The level's size comes from the file checker and is handed back through dims. ASSERT cannot be
// used in a function that returns a value, so after a failed EXPECT the remaining calls still run
// and the vector is returned regardless.
template <class T> std::vector<T> readLevel(const std::string& path, int level, int dims[3]) {
    vvFileChecker layout(path);
    layout.levelDims(level, dims);
    vvBrickedSeismicReader reader;
    vvBrickedSeismicInfo info;
    std::vector<T> out(static_cast<std::size_t>(dims[0]) * dims[1] * dims[2]);
    EXPECT_TRUE(reader.open(path.c_str(), &info, true));
    EXPECT_TRUE(reader.setLevel(level));
    const int origin[3] = {0, 0, 0};
    constexpr int format = std::is_same_v<T, std::int8_t>    ? SAMPLE_INT8
                           : std::is_same_v<T, std::int16_t> ? SAMPLE_INT16
                                                             : SAMPLE_FLOAT32;
    EXPECT_TRUE(reader.readSubVolume(format, origin, dims, out.data()));
    return out;
}

// The template's body is visible in this file alone, so a test that asks for another T fails to
// link.
template std::vector<std::int8_t> readLevel<std::int8_t>(const std::string&, int, int[3]);
template std::vector<std::int16_t> readLevel<std::int16_t>(const std::string&, int, int[3]);
template std::vector<float> readLevel<float>(const std::string&, int, int[3]);

std::vector<std::uint8_t> readMask(const std::string& path, int level) {
    vvFileChecker layout(path);
    int dims[3];
    layout.levelDims(level, dims);
    vvBrickedSeismicReader reader;
    vvBrickedSeismicInfo info;
    // One byte per trace, so the sample dimension plays no part. The 0xEE filling makes bytes the
    // reader did not write stand out from zeros.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dims[0]) * dims[1], 0xEE);
    EXPECT_TRUE(reader.open(path.c_str(), &info, true));
    EXPECT_TRUE(reader.setLevel(level));
    const int origin[2] = {0, 0};
    EXPECT_TRUE(reader.readTraceMask(origin, dims, out.data()));
    return out;
}

// The checker is made anew for each call, so no layout is carried over from before a test changed
// the file.
std::uint64_t brickEntry(const std::string& path, int level, int bx, int by, int bz) {
    return vvFileChecker(path).brickEntry(level, bx, by, bz);
}

std::uint64_t maskEntry(const std::string& path, int level, int bx, int by) {
    return vvFileChecker(path).maskEntry(level, bx, by);
}

} // namespace bvxtest
