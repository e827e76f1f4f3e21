/*
 * Checks the class bookkeeping that each library node class keeps in statics: its registered type,
 * field table, parent link, factory and file name. Each class is described by one NodeClass record
 * of function pointers and addresses, built by nodeClass from the class and its parent, and every
 * test runs once per record. The checks rely on the test environment having initialised the
 * library first.
 */
#include "NodesTestSupport.h"

#include "OivVolumeNodes/nodes/OivObliqueSlice.h"
#include "OivVolumeNodes/nodes/OivOrthoSlice.h"
#include "OivVolumeNodes/nodes/OivVolumeProbe.h"

#include <Inventor/SoType.h>
#include <Inventor/fields/SoFieldData.h>
#include <Inventor/nodes/SoSeparator.h>
#include <VolumeViz/nodes/SoObliqueSlice.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

using nodestest::Ref;

using nodestest::Exposed;

template <class T> SoNode* makeNode() {
    return new T;
}
// The factory's untyped result is cast to T first and only then converted to SoNode, so the base
// pointer is formed from the real class.
template <class T> SoNode* makeFromFactory() {
    return static_cast<T*>(T::getClassTypeId().createInstance());
}
// The flag is protected, so a throwaway node of the Exposed subclass is built to read it; Ref
// releases that node on return.
template <class T> bool peekBuiltIn() {
    Ref<Exposed<T>> node(new Exposed<T>);
    return node->builtIn();
}

// One library class, with its statics and its parent's.
struct NodeClass {
    const char* name;
    const char* parentName;
    const char* fileFormatName;
    SoType (*classTypeId)();
    SoNode* (*make)();
    SoNode* (*fromFactory)();
    bool (*builtIn)();
    const SoFieldData** (*slot)();
    const SoFieldData** (*parentSlot)();
    // This and the following members hold addresses of the statics, not their values, because the
    // records are built before the environment initialises the library and a copied value would be
    // stale.
    const SoFieldData* const* fieldData;
    // One dereference gives the parent's slot, a second gives the table that the slot holds at
    // that moment.
    const SoFieldData** const* parentFieldData;
    SbThreadRWMutex* const* classMutex;
    const int* firstInstance;
    const int* mtId;
};

// Cases print by name.
void PrintTo(const NodeClass& c, std::ostream* os) {
    *os << c.name;
}

// The names are passed as text, separately from the types, so the tests compare the registered
// names with independent literals. Parent names go without the So prefix, as they are looked up
// with SoType::fromName.
template <class T, class Parent>
NodeClass nodeClass(const char* name, const char* parentName, const char* fileFormatName) {
    return NodeClass{name,
                     parentName,
                     fileFormatName,
                     &T::getClassTypeId,
                     &makeNode<T>,
                     &makeFromFactory<T>,
                     &peekBuiltIn<T>,
                     &Exposed<T>::slot,
                     &Exposed<Parent>::slot,
                     &T::fieldData,
                     &T::parentFieldData,
                     &T::classMutex,
                     &T::firstInstance,
                     &T::MT_Id};
}

class OivNodeClass : public ::testing::TestWithParam<NodeClass> {};

TEST_P(OivNodeClass, RegistrationSetsTheStatics) {
    const NodeClass& c = GetParam();
    EXPECT_EQ(SoType::fromName(SbName(c.name)), c.classTypeId());
    EXPECT_NE(nullptr, *c.classMutex);
    // The parent's slot is taken, not its table: a table made later is still found.
    EXPECT_EQ(c.parentSlot(), *c.parentFieldData);
    EXPECT_EQ(0, *c.mtId);
    EXPECT_EQ(c.fieldData, c.slot());
}

// Two nodes are alive together to show that the second construction reuses the table made by the
// first and leaves firstInstance at 0.
TEST_P(OivNodeClass, FieldTableIsACopyOfTheParentsMadeOnce) {
    const NodeClass& c = GetParam();
    Ref<SoNode> first(c.make());
    Ref<SoNode> second(c.make());

    const SoFieldData* table = first->getFieldData();
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(*c.fieldData, table);
    EXPECT_EQ(table, second->getFieldData());
    EXPECT_EQ(0, *c.firstInstance);

    // Read after the nodes were made, when the parent's table must exist too. The two tables must
    // be different objects with the same entries in the same order.
    const SoFieldData* parentTable = *c.parentSlot();
    ASSERT_NE(nullptr, parentTable);
    EXPECT_NE(parentTable, table);
    ASSERT_EQ(parentTable->getNumFields(), table->getNumFields());
    for (int i = 0; i < table->getNumFields(); ++i) {
        EXPECT_EQ(parentTable->getFieldName(i), table->getFieldName(i)) << "entry " << i;
        // Resolves the copied entry against a real node, which shows that the entry also fits an
        // instance of the derived class.
        EXPECT_NE(nullptr, table->getField(first.get(), i)) << "entry " << i;
    }
}

// A node made with new has no dynamic type, unlike one from the factory, but still reports its
// class through getTypeId.
TEST_P(OivNodeClass, ConstructedNodeReportsTheClassType) {
    const NodeClass& c = GetParam();
    Ref<SoNode> node(c.make());
    EXPECT_EQ(c.classTypeId(), node->getTypeId());
    EXPECT_EQ(nullptr, node->getDynamicType());
    EXPECT_TRUE(node->isOfType(SoType::fromName(SbName(c.parentName))));
    EXPECT_FALSE(c.builtIn());
}

// The null check comes before Ref, whose constructor calls ref() on the pointer at once.
TEST_P(OivNodeClass, FactoryRecordsTheTypeItWasCalledFor) {
    const NodeClass& c = GetParam();
    SoNode* made = c.fromFactory();
    ASSERT_NE(nullptr, made);
    Ref<SoNode> node(made);
    ASSERT_NE(nullptr, node->getDynamicType());
    EXPECT_EQ(c.classTypeId(), *node->getDynamicType());
    EXPECT_EQ(c.classTypeId(), node->getTypeId());
}

TEST_P(OivNodeClass, WrittenUnderTheParentsName) {
    const NodeClass& c = GetParam();
    Ref<SoNode> node(c.make());
    EXPECT_STREQ(c.fileFormatName, node->getFileFormatName());
    EXPECT_EQ(SbName(c.parentName), SbName(node->getFileFormatName()));
}

INSTANTIATE_TEST_SUITE_P(
    AllClasses, OivNodeClass,
    ::testing::Values(
        nodeClass<OivOrthoSlice, SoOrthoSlice>("OivOrthoSlice", "OrthoSlice", "OrthoSlice"),
        nodeClass<OivObliqueSlice, SoObliqueSlice>("OivObliqueSlice", "ObliqueSlice",
                                                   "ObliqueSlice"),
        nodeClass<OivVolumeProbe, SoSeparator>("OivVolumeProbe", "Separator", "Separator")),
    [](const ::testing::TestParamInfo<NodeClass>& info) { return std::string(info.param.name); });

} // namespace
