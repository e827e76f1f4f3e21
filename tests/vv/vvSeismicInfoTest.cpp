#include "OivVolumeNodes/vv/vvSeismicInfo.h"
#include "OivVolumeNodes/vv/vvBrickedSeismicInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Calls visit(name, element) for every element of every field of the record: the one list
// of its fields that the tests walk.
template <class Record, class Visit> void forEachField(Record& r, Visit visit) {
    for (int a = 0; a < 3; ++a) {
        visit("m_start", r.m_start[a]);
        visit("m_size", r.m_size[a]);
        visit("m_increment", r.m_increment[a]);
    }
    for (int k = 0; k < 4; ++k) {
        visit("m_cornerAnnotation0", r.m_cornerAnnotation0[k]);
        visit("m_cornerAnnotation1", r.m_cornerAnnotation1[k]);
        visit("m_cornerX", r.m_cornerX[k]);
        visit("m_cornerY", r.m_cornerY[k]);
    }
    visit("m_coordinateUnit", r.m_coordinateUnit);
    visit("m_maxValue", r.m_maxValue);
    visit("m_minValue", r.m_minValue);
    visit("m_sampleFormat", r.m_sampleFormat);
}

// Element n of the walk (from 1) gets the value n: every element has a value of its own.
void fill(vvSeismicInfo& r) {
    int n = 0;
    forEachField(r, [&](const char*, auto& v) { v = ++n; });
}

// Every element holds what fill gave it, or 0 with `zero`; `skip` names fields not checked.
void expectFields(const vvSeismicInfo& r, bool zero, const std::string& skip = "") {
    int n = 0;
    forEachField(r, [&](const char* name, const auto& v) {
        ++n;
        if (skip.find(name) == std::string::npos) {
            EXPECT_EQ(v, zero ? 0 : n) << name << ", element " << n << " of the walk";
        }
    });
}

TEST(vvSeismicInfoTest, NewRecordsAreAllZero) {
    expectFields(vvSeismicInfo(), true);
    expectFields(vvBrickedSeismicInfo(), true);
}

TEST(vvSeismicInfoTest, ClearZeroesEveryField) {
    vvBrickedSeismicInfo r;
    fill(r);
    vvSeismicInfo& base = r; // virtual, as the reader's users hold it
    base.clear();
    expectFields(r, true);
}

struct UnitCase {
    int unit;
    double cornerX; // corner 0 before
    double metres;  // and after the conversion
    int unitAfter;
};

const UnitCase UNIT_CASES[] = {
    {2, 1000.0, 304.8, 1},                            // feet: 0.3048 m each
    {2, -250.0, -76.2, 1},    {0, 1000.0, 1000.0, 0}, // unknown unit: left alone
    {1, 1000.0, 1000.0, 1},                           // metres already
    {3, 1000.0, 1000.0, 3},                           // not a unit of the format
    {-2, 1000.0, 1000.0, -2},
};

TEST(vvSeismicInfoTest, ConvertToMetresScalesFeetCornersOnceAndNothingElse) {
    for (const UnitCase& c : UNIT_CASES) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit);
        vvBrickedSeismicInfo r;
        fill(r);
        r.m_coordinateUnit = c.unit;
        r.m_cornerX[0] = c.cornerX;
        r.m_cornerY[3] = c.cornerX;
        vvSeismicInfo* base = &r;
        base->convertToMetres();
        base->convertToMetres(); // a second call finds metres, or the same other unit
        EXPECT_DOUBLE_EQ(r.m_cornerX[0], c.metres);
        EXPECT_DOUBLE_EQ(r.m_cornerY[3], c.metres);
        EXPECT_EQ(r.m_coordinateUnit, c.unitAfter);
        expectFields(r, false, "m_cornerX m_cornerY m_coordinateUnit");
    }
}

TEST(vvSeismicInfoTest, BaseRecordsConvertAndAssignIntoBrickedOnes) {
    vvSeismicInfo source;
    fill(source);
    const vvBrickedSeismicInfo converted(source);
    expectFields(converted, false);
    vvBrickedSeismicInfo assigned;
    assigned = source;
    expectFields(assigned, false);
}

} // namespace
