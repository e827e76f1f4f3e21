/*
 * Checks that OivVolumeNodes::init registers three node classes with the Inventor type system, and
 * does so once. Registration changes process-wide state, so the first call is judged from the
 * before and after values that firstInit hands back. A second call is made directly and must leave
 * the type count, the action-method index and the type ids alone. The parameterised test then
 * looks the classes up by name and checks their parents.
 */
#include "NodesTestSupport.h"

#include "OivVolumeNodes/nodes/OivObliqueSlice.h"
#include "OivVolumeNodes/nodes/OivOrthoSlice.h"
#include "OivVolumeNodes/nodes/OivVolumeProbe.h"
#include "OivVolumeNodes/toolkit/OivVolumeNodes.h"

#include <Inventor/SoType.h>
#include <Inventor/nodes/SoNode.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using nodestest::firstInit;

TEST(OivVolumeNodesInit, FirstCallRegistersTheThreeClassesInOrder) {
    const nodestest::FirstInit& first = firstInit();
    EXPECT_FALSE(first.initializedBefore);
    EXPECT_TRUE(first.initializedAfter);
    EXPECT_EQ(first.typesBefore + 3, first.typesAfter);
    EXPECT_EQ(first.actionIndexBefore + 3, first.actionIndexAfter);

    // Each class took the action-method index current at its registration.
    EXPECT_EQ(first.actionIndexBefore, OivOrthoSlice::getClassTypeId().getData());
    // If the index stood at 40 beforehand, the three classes hold 40, 41 and 42, so a changed
    // registration order breaks these checks.
    EXPECT_EQ(first.actionIndexBefore + 1, OivObliqueSlice::getClassTypeId().getData());
    EXPECT_EQ(first.actionIndexBefore + 2, OivVolumeProbe::getClassTypeId().getData());
}

TEST(OivVolumeNodesInit, SecondCallRegistersNothing) {
    // Snapshot ahead of the repeated call; a second registration would raise the counts or hand
    // out new ids.
    const SoType ortho = OivOrthoSlice::getClassTypeId();
    const SoType oblique = OivObliqueSlice::getClassTypeId();
    const SoType probe = OivVolumeProbe::getClassTypeId();
    const int types = SoType::getNumTypes();
    const int actionIndex = SoNode::getNextActionMethodIndex();

    OivVolumeNodes::init();

    EXPECT_TRUE(OivVolumeNodes::initialized_);
    EXPECT_EQ(types, SoType::getNumTypes());
    EXPECT_EQ(actionIndex, SoNode::getNextActionMethodIndex());
    EXPECT_EQ(ortho, OivOrthoSlice::getClassTypeId());
    EXPECT_EQ(oblique, OivObliqueSlice::getClassTypeId());
    EXPECT_EQ(probe, OivVolumeProbe::getClassTypeId());
}

struct RegisteredClass {
    const char* name;
    // Inventor names its built-in types without the So prefix, so SoSeparator is looked up as
    // Separator.
    const char* parentName;
    // Held as a function pointer so that the id is read when the test runs, not when the parameter
    // list is built.
    SoType (*classTypeId)();
};

// Cases print by name.
void PrintTo(const RegisteredClass& c, std::ostream* os) {
    *os << c.name;
}

class OivVolumeNodesTypes : public ::testing::TestWithParam<RegisteredClass> {};

TEST_P(OivVolumeNodesTypes, KnownByNameUnderTheirParent) {
    const RegisteredClass& c = GetParam();
    const SoType type = SoType::fromName(SbName(c.name));
    // An unknown name yields the bad type, for which the checks below mean nothing.
    ASSERT_FALSE(type.isBad());
    EXPECT_EQ(c.classTypeId(), type);
    EXPECT_EQ(SbName(c.name), type.getName());
    EXPECT_EQ(SoType::fromName(SbName(c.parentName)), type.getParent());
    EXPECT_TRUE(type.isDerivedFrom(SoNode::getClassTypeId()));
    // Abstract types fail this check, as they have no factory for createInstance to use.
    EXPECT_TRUE(type.canCreateInstance());
}

INSTANTIATE_TEST_SUITE_P(AllClasses, OivVolumeNodesTypes,
                         ::testing::Values(RegisteredClass{"OivOrthoSlice", "OrthoSlice",
                                                           &OivOrthoSlice::getClassTypeId},
                                           RegisteredClass{"OivObliqueSlice", "ObliqueSlice",
                                                           &OivObliqueSlice::getClassTypeId},
                                           RegisteredClass{"OivVolumeProbe", "Separator",
                                                           &OivVolumeProbe::getClassTypeId}),
                         [](const ::testing::TestParamInfo<RegisteredClass>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
