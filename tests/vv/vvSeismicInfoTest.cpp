#include "OivVolumeNodes/vv/vvSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"

#include <gtest/gtest.h>

namespace {

void fill(vvSeismicInfo& r, int seed) {
    for (int a = 0; a < 3; ++a) {
        r.m_start[a] = seed + a;
        r.m_size[a] = seed * 10 + a;
        r.m_increment[a] = seed * 100 + a;
    }
    for (int k = 0; k < 4; ++k) {
        r.m_cornerAnnotation0[k] = seed + 20 + k;
        r.m_cornerAnnotation1[k] = seed + 40 + k;
        r.m_cornerX[k] = seed * 1000.5 + k;
        r.m_cornerY[k] = -seed * 2000.25 - k;
    }
    r.m_coordinateUnit = 2;
    r.m_maxValue = seed + 0.5;
    r.m_minValue = -seed - 0.5;
    r.m_sampleFormat = 6;
}

void expectAllZero(const vvSeismicInfo& r) {
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(r.m_start[a], 0);
        EXPECT_EQ(r.m_size[a], 0);
        EXPECT_EQ(r.m_increment[a], 0);
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.m_cornerAnnotation0[k], 0);
        EXPECT_EQ(r.m_cornerAnnotation1[k], 0);
        EXPECT_EQ(r.m_cornerX[k], 0.0);
        EXPECT_EQ(r.m_cornerY[k], 0.0);
    }
    EXPECT_EQ(r.m_coordinateUnit, 0);
    EXPECT_EQ(r.m_maxValue, 0.0);
    EXPECT_EQ(r.m_minValue, 0.0);
    EXPECT_EQ(r.m_sampleFormat, 0);
}

void expectSame(const vvSeismicInfo& a, const vvSeismicInfo& b) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.m_start[i], b.m_start[i]);
        EXPECT_EQ(a.m_size[i], b.m_size[i]);
        EXPECT_EQ(a.m_increment[i], b.m_increment[i]);
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.m_cornerAnnotation0[k], b.m_cornerAnnotation0[k]);
        EXPECT_EQ(a.m_cornerAnnotation1[k], b.m_cornerAnnotation1[k]);
        EXPECT_EQ(a.m_cornerX[k], b.m_cornerX[k]);
        EXPECT_EQ(a.m_cornerY[k], b.m_cornerY[k]);
    }
    EXPECT_EQ(a.m_coordinateUnit, b.m_coordinateUnit);
    EXPECT_EQ(a.m_maxValue, b.m_maxValue);
    EXPECT_EQ(a.m_minValue, b.m_minValue);
    EXPECT_EQ(a.m_sampleFormat, b.m_sampleFormat);
}

TEST(vvSeismicInfoTest, NewRecordsAreAllZero) {
    expectAllZero(vvBrickedSeismicInfo());
    expectAllZero(vvSeismicInfo());
}

TEST(vvSeismicInfoTest, ClearZeroesEveryField) {
    vvBrickedSeismicInfo r;
    fill(r, 7);
    vvSeismicInfo& base = r;
    base.clear();
    expectAllZero(r);
}

TEST(vvSeismicInfoTest, ConvertToMetresOnlyConvertsFeet) {
    for (int unit : {0, 1, 3, -2}) {
        SCOPED_TRACE(unit);
        vvBrickedSeismicInfo r;
        fill(r, 3);
        r.m_coordinateUnit = unit;
        const vvBrickedSeismicInfo before(r);
        r.convertToMetres();
        expectSame(r, before);
    }
}

TEST(vvSeismicInfoTest, ConvertToMetresScalesCornersOnceAndNothingElse) {
    vvBrickedSeismicInfo r;
    fill(r, 3);
    const vvBrickedSeismicInfo feet(r);
    vvSeismicInfo* base = &r; // through the base, as the reader's users hold it
    base->convertToMetres();
    base->convertToMetres(); // already metres: no second scaling
    EXPECT_EQ(r.m_coordinateUnit, 1);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.m_cornerX[k], feet.m_cornerX[k] * 0.3048);
        EXPECT_EQ(r.m_cornerY[k], feet.m_cornerY[k] * 0.3048);
    }
    vvBrickedSeismicInfo rest(r);
    for (int k = 0; k < 4; ++k) {
        rest.m_cornerX[k] = feet.m_cornerX[k];
        rest.m_cornerY[k] = feet.m_cornerY[k];
    }
    rest.m_coordinateUnit = feet.m_coordinateUnit;
    expectSame(rest, feet); // annotations, steps, range and format untouched
}

TEST(vvSeismicInfoTest, CopiesAreIndependentOfTheirSource) {
    vvSeismicInfo source;
    fill(source, 5);

    vvBrickedSeismicInfo fromBase(source);
    expectSame(fromBase, source);
    vvSeismicInfo plainCopy(source);
    expectSame(plainCopy, source);

    vvBrickedSeismicInfo assigned;
    assigned = source; // base record into a bricked one
    expectSame(assigned, source);
    vvBrickedSeismicInfo bricked;
    bricked = assigned;
    expectSame(bricked, source);

    fill(source, 9);
    source.m_cornerX[2] = -1.0;
    EXPECT_EQ(fromBase.m_size[1], 51);
    EXPECT_EQ(plainCopy.m_cornerX[2], 5 * 1000.5 + 2);
    EXPECT_EQ(assigned.m_maxValue, 5.5);
    fromBase.m_sampleFormat = 2;
    EXPECT_EQ(source.m_sampleFormat, 6);
    EXPECT_EQ(bricked.m_sampleFormat, 6);
}

TEST(vvSeismicInfoTest, SelfAssignmentKeepsTheRecord) {
    vvBrickedSeismicInfo r;
    fill(r, 4);
    const vvBrickedSeismicInfo before(r);
    vvSeismicInfo& alias = r;
    r = alias;
    expectSame(r, before);
}

} // namespace
