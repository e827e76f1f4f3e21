/*
 * Exercises fields in three respects: the per-class tables that name a node's fields, the
 * connections that let one field follow another, and the text a field is read from and written to.
 * A field belongs to its container node, and setting it raises that node's change count, while a
 * connected field fetches its master's value when it is read. Nodes go through held, which takes a
 * reference and gives it back at the end of the scope, even when an ASSERT leaves the test early.
 * The plain TEST cases use free-standing fields without any node.
 */
#include "StandinTestSupport.h"

#include <Inventor/fields/SoFieldData.h>
#include <Inventor/fields/SoSFBox3s.h>
#include <Inventor/fields/SoSFColor.h>
#include <Inventor/fields/SoSFEnum.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/fields/SoSFInt32.h>
#include <Inventor/fields/SoSFPlane.h>
#include <Inventor/fields/SoSFRotation.h>
#include <Inventor/fields/SoSFUInt32.h>
#include <Inventor/fields/SoSFVec3f.h>
#include <Inventor/nodes/SoSeparator.h>
#include <VolumeViz/nodes/SoObliqueSlice.h>
#include <VolumeViz/nodes/SoOrthoSlice.h>

#include <memory>
#include <string>

namespace {

using standintest::Toolkit;

// An extension slice that, like the library's, keeps its own copy of the parent's table.
class CopiedTableSlice : public SoOrthoSlice {
public:
    static const SoFieldData* table;
    CopiedTableSlice() {
        // The base constructor has already run here, so the parent's table exists and the copy
        // gets its three entries. Later objects find the pointer set and share the first one's
        // copy.
        if (table == nullptr)
            table = new SoFieldData(*SoOrthoSlice::getFieldDataPtr());
    }
    const SoFieldData* getFieldData() const override { return table; }
    // Hands out the address of the parent's table pointer, so that a test can compare the parent's
    // table with the copy.
    static const SoFieldData** parentSlot() { return SoOrthoSlice::getFieldDataPtr(); }
};
const SoFieldData* CopiedTableSlice::table = nullptr;

template <class T> struct Unref {
    void operator()(T* node) const { node->unref(); }
};
// A new node starts with no references, so held takes the first one and the deleter gives it back,
// which destroys the node; a plain delete would bypass the count.
template <class T> std::unique_ptr<T, Unref<T>> held(T* node) {
    node->ref();
    return std::unique_ptr<T, Unref<T>>(node);
}

class FieldTable : public Toolkit {};

TEST_F(FieldTable, NodeTableNamesItsFields) {
    auto slice = held(new SoOrthoSlice);
    const SoFieldData* data = slice->getFieldData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->getNumFields(), 3);
    EXPECT_EQ(data->getFieldName(0), SbName("sliceNumber"));
    EXPECT_EQ(data->getFieldName(1), SbName("axis"));
    EXPECT_EQ(data->getFieldName(2), SbName("interpolation"));
    // The table belongs to the class, so a lookup needs the object too and returns the address of
    // that object's member.
    EXPECT_EQ(data->getField(slice.get(), 0), &slice->sliceNumber);
    EXPECT_EQ(data->getField(slice.get(), 2), &slice->interpolation);
    EXPECT_EQ(data->getIndex(SbName("axis")), 1);
    EXPECT_EQ(data->getIndex(slice.get(), &slice->interpolation), 2);
    EXPECT_EQ(slice->getField("axis"), &slice->axis);
    EXPECT_EQ(slice->getField("nope"), nullptr);

    // Out of range: empty name, no field.
    EXPECT_TRUE(!data->getFieldName(3));
    EXPECT_TRUE(!data->getFieldName(-1));
    EXPECT_EQ(data->getField(slice.get(), 3), nullptr);
    EXPECT_EQ(data->getField(nullptr, 0), nullptr);
    EXPECT_EQ(data->getIndex(SbName("nope")), -1);

    auto group = held(new SoSeparator);
    EXPECT_EQ(group->getFieldData()->getNumFields(), 0);
}

TEST_F(FieldTable, CopyOfParentTableServesSubclassObjects) {
    auto first = held(new CopiedTableSlice);
    ASSERT_NE(*CopiedTableSlice::parentSlot(), nullptr);
    EXPECT_EQ(*CopiedTableSlice::parentSlot(), held(new SoOrthoSlice)->getFieldData());
    const SoFieldData* copy = first->getFieldData();
    ASSERT_NE(copy, *CopiedTableSlice::parentSlot());
    ASSERT_EQ(copy->getNumFields(), 3);

    auto second = held(new CopiedTableSlice);
    EXPECT_EQ(second->getFieldData(), copy);
    // The table was made while first was constructed, yet it has to find the members of second, so
    // its entries cannot be tied to one object's addresses.
    EXPECT_EQ(copy->getField(second.get(), 1), &second->axis);
    EXPECT_EQ(copy->getField(first.get(), 0), &first->sliceNumber);

    // Adding to a copy leaves the parent alone; a null parent gives an empty table.
    SoFieldData extended(*CopiedTableSlice::parentSlot());
    SoSFInt32 extra;
    // Just the number of entries is checked afterwards, so a local field that is no member of the
    // node will do.
    extended.addField(second.get(), "extra", &extra);
    EXPECT_EQ(extended.getNumFields(), 4);
    EXPECT_EQ((*CopiedTableSlice::parentSlot())->getNumFields(), 3);
    EXPECT_EQ(SoFieldData(nullptr).getNumFields(), 0);
}

TEST_F(FieldTable, SettingAFieldNotifiesItsContainer) {
    auto slice = held(new SoOrthoSlice);
    EXPECT_EQ(slice->sliceNumber.getContainer(), slice.get());
    // Compared as a difference, since construction may already have raised the count; setValue and
    // the assignment operator add one each.
    const uint32_t before = slice->getChangeCount();
    EXPECT_TRUE(slice->sliceNumber.isDefault());
    slice->sliceNumber.setValue(5u);
    slice->axis = SoOrthoSlice::X;
    EXPECT_EQ(slice->getChangeCount(), before + 2);
    EXPECT_FALSE(slice->sliceNumber.isDefault());

    // A field without a container is fine on its own.
    SoSFEnum loose;
    EXPECT_EQ(loose.getContainer(), nullptr);
    loose.setValue(2);
    EXPECT_EQ(loose.getValue(), 2);
}

TEST_F(FieldTable, DefaultsOfVolumeFields) {
    auto ortho = held(new SoOrthoSlice);
    EXPECT_EQ(ortho->sliceNumber.getValue(), 0u);
    EXPECT_EQ(ortho->axis.getValue(), SoOrthoSlice::Z);
    EXPECT_EQ(ortho->interpolation.getValue(), SoOrthoSlice::LINEAR);
    auto oblique = held(new SoObliqueSlice);
    EXPECT_EQ(oblique->interpolation.getValue(), SoObliqueSlice::LINEAR);
    EXPECT_EQ(oblique->plane.getValue().getNormal(), SbVec3f(0, 0, 1));
}

class FieldConnection : public Toolkit {};

TEST_F(FieldConnection, SlaveReadsTheMastersValue) {
    SoSFEnum master, slave;
    master.setValue(1);
    ASSERT_TRUE(slave.connectFrom(&master));
    EXPECT_TRUE(slave.isConnected());
    SoField* found = nullptr;
    EXPECT_TRUE(slave.getConnectedField(found));
    EXPECT_EQ(found, &master);
    EXPECT_EQ(slave.getValue(), 1);

    master.setValue(0);
    EXPECT_EQ(slave.getValue(), 0);

    // A value set on the slave stays until the master changes again.
    slave.setValue(7);
    EXPECT_EQ(slave.getValue(), 7);
    master.setValue(3);
    EXPECT_EQ(slave.getValue(), 3);

    // Disconnecting keeps the value last received, so the master's 4 no longer arrives and the
    // slave still reads 3.
    slave.disconnect();
    master.setValue(4);
    EXPECT_FALSE(slave.isConnected());
    EXPECT_EQ(slave.getValue(), 3);
}

TEST_F(FieldConnection, ChainsPullThroughEveryLink) {
    SoSFVec3f a, b, c;
    ASSERT_TRUE(b.connectFrom(&a));
    ASSERT_TRUE(c.connectFrom(&b));
    a.setValue(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(c.getValue(), SbVec3f(1.0f, 2.0f, 3.0f));
    a.setValue(4.0f, 5.0f, 6.0f);
    // c is read before b, so the new value has to travel from a through b within this one call.
    EXPECT_EQ(c.getValue(), SbVec3f(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(b.getValue(), SbVec3f(4.0f, 5.0f, 6.0f));
}

TEST_F(FieldConnection, RefusedConnections) {
    SoSFEnum a, b;
    SoSFInt32 other;
    EXPECT_FALSE(a.connectFrom(nullptr));
    EXPECT_FALSE(a.connectFrom(&a));
    EXPECT_FALSE(a.connectFrom(&other));
    ASSERT_TRUE(b.connectFrom(&a));
    EXPECT_FALSE(a.connectFrom(&b)); // would close a loop
    EXPECT_FALSE(a.isConnected());
}

TEST_F(FieldConnection, DestroyedMasterLeavesTheLastValue) {
    SoSFUInt32 slave;
    {
        // When the master dies first, the link must be cut, or the reads after the block would
        // follow a pointer to a dead object; the slave keeps 42.
        SoSFUInt32 master;
        master.setValue(42u);
        ASSERT_TRUE(slave.connectFrom(&master));
        EXPECT_EQ(slave.getValue(), 42u);
    }
    EXPECT_FALSE(slave.isConnected());
    EXPECT_EQ(slave.getValue(), 42u);

    // And a destroyed slave leaves the master usable.
    SoSFUInt32 master;
    {
        SoSFUInt32 shortLived;
        ASSERT_TRUE(shortLived.connectFrom(&master));
    }
    // The master must have forgotten the dead slave by now, or this change would be passed on to
    // it.
    master.setValue(1u);
    EXPECT_EQ(master.getValue(), 1u);
}

TEST_F(FieldConnection, FieldsOfNodesConnectAcrossNodes) {
    auto a = held(new SoOrthoSlice);
    auto b = held(new SoOrthoSlice);
    ASSERT_TRUE(b->interpolation.connectFrom(&a->interpolation));
    const uint32_t changes = b->getChangeCount();
    a->interpolation = SoOrthoSlice::NEAREST;
    EXPECT_EQ(b->interpolation.getValue(), SoOrthoSlice::NEAREST);
    EXPECT_EQ(b->getChangeCount(), changes); // pulled, not set

    a->sliceNumber.setValue(9u);
    a->axis = SoOrthoSlice::Y;
    b->copyFieldValues(a.get());
    EXPECT_EQ(b->sliceNumber.getValue(), 9u);
    EXPECT_EQ(b->axis.getValue(), SoOrthoSlice::Y);
}

TEST(SoSFEnumTest, NamedAndUnnamedValues) {
    SoSFEnum e;
    const int values[] = {0, 1, 2};
    const SbName names[] = {"X", "Y", "Z"};
    e.setEnums(3, values, names);
    EXPECT_EQ(e.getNumEnums(), 3);
    SbName name;
    // The argument is the entry's index and the result its value; they coincide here because the
    // values are 0, 1 and 2. Index 3 is past the end and yields -1.
    EXPECT_EQ(e.getEnum(1, name), 1);
    EXPECT_EQ(name, SbName("Y"));
    EXPECT_EQ(e.getEnum(3, name), -1);
    EXPECT_TRUE(e.setValue(SbName("Z")));
    EXPECT_EQ(e.getValue(), 2);
    EXPECT_FALSE(e.setValue(SbName("W")));
    EXPECT_EQ(e.getValue(), 2);

    std::string text;
    e.get(text);
    EXPECT_EQ(text, "Z");
    e.setValue(2000); // any integer may be stored
    e.get(text);
    EXPECT_EQ(text, "2000");
    EXPECT_TRUE(e.set("Y"));
    EXPECT_EQ(e.getValue(), 1);
    // Text may be a known name or an integer, so "-5" is stored although it has no name, while "Q"
    // is neither and is refused.
    EXPECT_TRUE(e.set("-5"));
    EXPECT_EQ(e.getValue(), -5);
    EXPECT_FALSE(e.set("Q"));
}

TEST(FieldText, ValuesReadAndWriteTheirText) {
    struct Case {
        SoField* field;
        const char* input;
        bool ok;
        const char* written; // after a successful read
    };
    SoSFUInt32 u;
    SoSFInt32 i;
    SoSFFloat f;
    SoSFVec3f v;
    SoSFColor c;
    SoSFPlane p;
    SoSFRotation r;
    SoSFBox3s b;
    // Among the refused inputs are numbers one past a limit (4294967296 is 2^32), 1e39 beyond the
    // largest float, 40000 beyond a 16-bit box corner, and texts with too few or too many parts. A
    // plane's normal is normalised while its distance is kept, so "0 0 2 3" is written as "0 0 1
    // 3". A rotation is an axis and an angle, and it still writes the z axis at angle 0.
    const Case cases[] = {
        {&u, "4294967295", true, "4294967295"},
        {&u, "4294967296", false, nullptr},
        {&u, "-1", false, nullptr},
        {&u, "12abc", false, nullptr},
        {&i, "-2147483648", true, "-2147483648"},
        {&i, "2147483648", false, nullptr},
        {&i, "1.5", false, nullptr},
        {&f, "0.25", true, "0.25"},
        {&f, "1e39", false, nullptr},
        {&f, "nan", false, nullptr},
        {&f, "", false, nullptr},
        {&v, "1 -2.5 3", true, "1 -2.5 3"},
        {&v, "1 2", false, nullptr},
        {&c, "0 0.5 1", true, "0 0.5 1"},
        {&p, "0 0 2 3", true, "0 0 1 3"},
        {&p, "0 0 1", false, nullptr},
        {&r, "0 0 1 0", true, "0 0 1 0"},
        {&b, "10 10 5 20 30 15", true, "10 10 5 20 30 15"},
        {&b, "0 0 0 0 0 40000", false, nullptr},
        {&b, "1 2 3 4 5 6 7", false, nullptr},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.input);
        EXPECT_EQ(t.field->set(t.input), t.ok);
        if (t.ok) {
            std::string text;
            t.field->get(text);
            EXPECT_EQ(text, t.written);
        }
    }
}

TEST(FieldText, FloatsSurviveTheRoundTrip) {
    SoSFVec3f v, back;
    v.setValue(0.1f, 1.0f / 3.0f, -123456.789f);
    std::string text;
    v.get(text);
    ASSERT_TRUE(back.set(text.c_str()));
    // Exact equality: the text must carry enough digits, nine significant ones for a float, to
    // name the same binary value again.
    EXPECT_EQ(back.getValue(), v.getValue());

    SoSFRotation r, rback;
    r.setValue(SbVec3f(1, 2, 3), 0.75f);
    r.get(text);
    ASSERT_TRUE(rback.set(text.c_str()));
    // A tolerance is needed because a rotation is turned into axis and angle for the text and back
    // again, which rounds.
    EXPECT_TRUE(rback.getValue().equals(r.getValue(), 1e-6f));
}

} // namespace
