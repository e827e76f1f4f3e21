/*
 * Takes volumes to SEG-Y and back and checks what survives the trip. The main test imports a
 * generated SEG-Y file, exports the result, imports that export and compares the two imported
 * volumes, once for each of two sample formats. The comparison goes level by level through samples
 * and masks, then through the histogram and the header. Two further tests cover the exporter's
 * count of codes that floats cannot carry and the geometry recovered from exported headers.
 */
#include "BvxTestSupport.h"

#include "OivVolumeNodes/vv/vvFileChecker.h"
#include "format/DenseVolume.h"
#include "format/VolumeWriter.h"
#include "segy/SegyExporter.h"
#include "segy/SegyImporter.h"

#include "OivVolumeNodes/vv/vvSampleFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Imports as the command line does: the format and range an exported file records win.
SegyImporter::Result importFile(const std::string& segy, const std::string& bvx, int format) {
    SegyImporter::Options o;
    o.sampleFormat = format;
    return SegyImporter(o, bvxtest::silentProgress()).import(segy, bvx);
}

// T must be the type the samples are stored in, which the caller picks from the format. A failed
// ASSERT here leaves only this function, not the test that called it.
template <class T> void expectSameSamples(const std::string& a, const std::string& b) {
    const vvFileChecker la(a), lb(b);
    ASSERT_EQ(la.levels().levelCount(), lb.levels().levelCount());
    for (int level = 0; level < la.levels().levelCount(); ++level) {
        int da[3], db[3];
        const std::vector<T> va = bvxtest::readLevel<T>(a, level, da);
        const std::vector<T> vb = bvxtest::readLevel<T>(b, level, db);
        // Equal lengths are required before the loop below, which indexes both vectors by the size
        // of the first.
        ASSERT_EQ(va.size(), vb.size());
        std::size_t differ = 0;
        // Compares bytes, not values: a NaN matches an identical NaN, while 0.0 and -0.0 differ.
        // Counting gives one message per level instead of one per sample.
        for (std::size_t k = 0; k < va.size(); ++k)
            differ += std::memcmp(&va[k], &vb[k], sizeof(T)) != 0;
        EXPECT_EQ(differ, 0u) << "level " << level;
        EXPECT_EQ(bvxtest::readMask(a, level), bvxtest::readMask(b, level)) << "level " << level;
    }
    EXPECT_EQ(la.histogram().minValue, lb.histogram().minValue);
    EXPECT_EQ(la.histogram().maxValue, lb.histogram().maxValue);
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(la.histogram().bins[k], lb.histogram().bins[k]);
    const vvInfoHeader& ia = la.info();
    const vvInfoHeader& ib = lb.info();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(ia.size[k], ib.size[k]);
        EXPECT_EQ(ia.start[k], ib.start[k]);
        EXPECT_EQ(ia.increment[k], ib.increment[k]);
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ia.cornerAnnotation0[k], ib.cornerAnnotation0[k]);
        EXPECT_EQ(ia.cornerAnnotation1[k], ib.cornerAnnotation1[k]);
        EXPECT_NEAR(ia.cornerX[k], ib.cornerX[k], 0.01); // centimetres in the SEG-Y headers
        EXPECT_NEAR(ia.cornerY[k], ib.cornerY[k], 0.01);
    }
    EXPECT_EQ(ia.coordinateUnit, ib.coordinateUnit);
}

// The parameter is the sample format code given to both imports.
class RoundTrip : public ::testing::TestWithParam<int> {};

// import -> export -> import gives back the very samples, levels, masks and histogram.
TEST_P(RoundTrip, ImportExportImportKeepsTheSamples) {
    const int format = GetParam();
    testsupport::TempDir dir;
    bvxtest::SegyRecipe recipe;
    recipe.inlines = 70;
    recipe.crosslines = 90;
    recipe.samples = 100;
    recipe.delayMs = 8;
    // Leaves out inlines 61 to 69 where they meet crosslines 71 to 89, counted from 0: 9 * 19 =
    // 171 traces. The export still writes the full grid of 70 * 90 = 6300 traces and counts these
    // as dead.
    recipe.present = [](int i, int j) { return !(i > 60 && j > 70); };
    // The value changes along all three axes, so shifted or swapped traces would show, and it
    // stays within 1.7 of zero.
    recipe.value = [](int i, int j, int k) {
        return static_cast<float>(std::sin(0.21 * k + 0.05 * i) * std::cos(0.03 * j) * 1.7);
    };
    bvxtest::writeSegy(dir.file("a.sgy"), recipe);
    importFile(dir.file("a.sgy"), dir.file("a.bvx"), format);
    const SegyExporter::Summary s =
        SegyExporter({}, bvxtest::silentProgress()).write(dir.file("a.bvx"), dir.file("b.sgy"));
    EXPECT_EQ(s.traces, 70u * 90);
    EXPECT_EQ(s.deadTraces, 9u * 19);
    // With no inexact code, each int16 code survives the float samples of the SEG-Y file, which
    // the exact comparison below needs.
    EXPECT_EQ(s.inexactCodes, 0);
    importFile(dir.file("b.sgy"), dir.file("c.bvx"), format);
    if (format == SAMPLE_INT16)
        expectSameSamples<std::int16_t>(dir.file("a.bvx"), dir.file("c.bvx"));
    else
        expectSameSamples<float>(dir.file("a.bvx"), dir.file("c.bvx"));
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::Values(SAMPLE_INT16, SAMPLE_FLOAT32));

TEST(RoundTrip, ExportCountsTheCodesFloatSamplesCannotCarry) {
    // Around 1e7 a float steps by 1, so of the int16 codes of [1e7, 1e7 + 1] only the two
    // ends decode to a float that encodes back to the same code.
    testsupport::TempDir dir;
    vvSurveyGeometry g;
    g.size[0] = g.size[1] = g.size[2] = 4;
    DenseVolume volume(4, 4, 4);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            volume.setLive(x, y, true);
            std::fill(volume.trace(x, y), volume.trace(x, y) + 4, 1.0e7f);
        }
    VolumeWriter::Options w;
    w.sampleFormat = SAMPLE_INT16;
    // The samples are all equal and span no range of their own, so the range of the int16 codes is
    // given explicitly.
    w.hasRange = true;
    w.lo = 1.0e7f;
    w.hi = 1.0e7f + 1.0f;
    VolumeWriter(bvxtest::silentProgress()).write(dir.file("a.bvx"), g, volume, w);
    const SegyExporter::Summary s =
        SegyExporter({}, bvxtest::silentProgress()).write(dir.file("a.bvx"), dir.file("a.sgy"));
    // There are 65536 int16 codes, less the two ends. The count is over the codes of the range and
    // not over the samples, of which this volume has only 64.
    EXPECT_EQ(s.inexactCodes, 65534);
}

TEST(RoundTrip, ExportedHeadersCarryTheGeometry) {
    testsupport::TempDir dir;
    bvxtest::writeSynth(dir.file("s.bvx"), SAMPLE_FLOAT32, 20, 30, 40);
    SegyExporter({}, bvxtest::silentProgress()).write(dir.file("s.bvx"), dir.file("s.sgy"));
    const SegyImporter::Result r =
        SegyImporter({}, bvxtest::silentProgress()).import(dir.file("s.sgy"), dir.file("t.bvx"));
    EXPECT_EQ(r.geometry.firstInline, 1200);
    EXPECT_EQ(r.geometry.firstCrossline, 3400);
    EXPECT_EQ(r.geometry.crosslineStep, 2);
    EXPECT_EQ(r.geometry.sampleInterval, 4);
    EXPECT_EQ(r.sampleFormat, SAMPLE_FLOAT32); // as the textual header records
    // Dead traces are written to the SEG-Y file with a flag instead of being left out, so the
    // importer finds a trace at each grid position.
    EXPECT_EQ(r.missingTraces, 0u);
    EXPECT_GT(r.deadTraces, 0u); // the synthetic survey's dead corner, flagged dead
}

} // namespace
