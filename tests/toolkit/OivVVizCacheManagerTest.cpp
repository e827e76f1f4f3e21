/*
 * Checks how the static cache manager derives its memory budgets, measures volume nodes and
 * divides the budgets among the nodes that have clients. A Node joins a reader that reports chosen
 * dimensions to a volume data node, whose resource parameter object records the setter calls made
 * on it. A test registers nodes, adds or removes clients, then compares the recorded calls, order
 * included, with the expected ones; clearing the record between steps isolates one step. The
 * manager's state outlives a test, so the fixture resets it before and after, and table tests
 * whose rows need fresh budgets reset it per row.
 */
#include "OivVolumeNodes/toolkit/OivVVizCacheManager.h"

#include <VolumeViz/nodes/SoVolumeData.h>
#include <VolumeViz/nodes/SoVolumeRendering.h>
#include <VolumeViz/readers/SoVolumeReader.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Manager = OivVVizCacheManager;
using Calls = std::vector<std::pair<std::string, int>>;

// Kept in 64 bits because 4 * GiB is 2^32, which a 32-bit unsigned integer would turn into 0.
constexpr std::uint64_t MiB = 1024ull * 1024ull;
constexpr std::uint64_t GiB = 1024ull * MiB;

// Reports a volume of given dimensions and type, and nothing else.
class DimsReader : public SoVolumeReader {
public:
    DimsReader(SbVec3s dim, SoVolumeData::DataType type) : m_dim(dim), m_type(type) {}
    void getDataChar(SbBox3f& size, SoVolumeData::DataType& type, SbVec3s& dim) override {
        // The extent is the same for each volume, so results can differ through dimensions and
        // data type alone.
        size = SbBox3f(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f);
        type = m_type;
        dim = m_dim;
    }
    // Leaves the buffer untouched: these tests compare sizes and calls, not samples.
    void getSubSlice(SbBox2s&, int, void*) override {}

private:
    SbVec3s m_dim;
    SoVolumeData::DataType m_type;
};

// A volume data node over a DimsReader.
class Node {
public:
    Node(short x, short y, short z, SoVolumeData::DataType type)
        : m_reader(SbVec3s(x, y, z), type), m_data(new SoVolumeData) {
        // An Inventor node starts with a reference count of 0, so it is referenced before use; the
        // destructor's unref() gives that reference back and lets the node delete itself.
        m_data->ref();
        m_data->setReader(&m_reader);
    }
    ~Node() { m_data->unref(); }
    // A copy would call unref() a second time for a single ref(), and its node would still point
    // to the reader inside the other object.
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    SoVolumeData* data() const { return m_data; }
    SoVolumeData::LDMResourceParameter& params() const {
        return *m_data->getLdmResourceParameter();
    }
    // Turns the recorded entries into name and value pairs, which compare with == and which a
    // failed EXPECT_EQ can print.
    Calls calls() const {
        Calls out;
        for (const auto& c : params().getCalls()) {
            out.emplace_back(c.name, c.value);
        }
        return out;
    }
    void clearCalls() const { params().clearCalls(); }

private:
    // Declared before m_data and destroyed after the destructor body, so the reader is still there
    // when the node that was given its address is released.
    DimsReader m_reader;
    SoVolumeData* m_data;
};

// The two calls that one split makes on one record, texture before main memory. Registration and
// removal set main memory first, so their expectations are written out in the tests.
Calls shares(int texture, int main) {
    return {{"setMaxTexMemory", texture}, {"setMaxMainMemory", main}};
}

class OivVVizCacheManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The node classes have to be initialised before a test creates its first SoVolumeData.
        SoVolumeRendering::init();
        Manager::resetForTesting();
    }
    void TearDown() override { Manager::resetForTesting(); }
};

// 70 megavoxels at 8 bits and 60 megavoxels at 16 bits: padded to 64 x 64 x 17920 and
// 64 x 64 x 15360.
struct TwoNodes {
    // 63 and 17919 lie one below a multiple of 64, so padding adds one to each: 64 * 64 * 17920 =
    // 73400320 voxels, which is 70 * 2^20.
    Node eight{63, 63, 17919, SoVolumeData::SIGNED_BYTE};
    // 64 * 64 * 15360 is 60 * 2^20 voxels, or 120 megabytes at two bytes each. The pair therefore
    // totals 130 against the texture budget and 70 + 120 = 190 against the main budget.
    Node sixteen{63, 63, 15359, SoVolumeData::SIGNED_SHORT};
};

// --- budgets from the machine -------------------------------------------------------------

TEST_F(OivVVizCacheManagerTest, BudgetsFollowPhysicalMemory) {
    struct Case {
        const char* what;
        std::uint64_t bytes;
        int main, texture, textures2D;
    };
    // The main budget is half the physical memory in megabytes. Texture budget and 2D texture
    // count go in steps: 24 and 500 below 1000 megabytes of physical memory, 48 and 1000 from
    // there, 100 and 2000 from 2000 on; the 998 and 1998 rows sit just under a step. INT_MAX << 21
    // bytes is INT_MAX times 2 MiB, so half of it is exactly the largest int. ~0ull would give
    // 2^43 - 1 and is held at INT_MAX.
    const Case cases[] = {
        {"512 MiB", 512 * MiB, 256, 24, 500},
        {"998 MiB", 998 * MiB, 499, 24, 500},
        {"1000 MiB", 1000 * MiB, 500, 48, 1000},
        {"1 GiB", 1 * GiB, 512, 48, 1000},
        {"1998 MiB", 1998 * MiB, 999, 48, 1000},
        {"2000 MiB", 2000 * MiB, 1000, 100, 2000},
        {"2 GiB", 2 * GiB, 1024, 100, 2000},
        {"4 GiB does not wrap to 0", 4 * GiB, 2048, 100, 2000},
        {"16 GiB", 16 * GiB, 8192, 100, 2000},
        {"INT_MAX megabytes exactly", static_cast<std::uint64_t>(INT_MAX) << 21, INT_MAX, 100,
         2000},
        {"absurd", ~0ull, INT_MAX, 100, 2000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Budgets are derived once per reset, so without this a later row would still see the
        // first row's figures. The memory figure must be in place before addVolumeData() derives
        // from it.
        Manager::resetForTesting();
        Manager::setPhysicalMemoryForTesting(k.bytes);
        Node node(10, 10, 10, SoVolumeData::SIGNED_BYTE);
        Manager::addVolumeData(node.data());
        EXPECT_EQ(Manager::getTotalMaxMainMemory(), k.main);
        EXPECT_EQ(Manager::getTotalMaxTextureMemory(), k.texture);
        // The new record has no client yet, so it receives 1 and 1 whatever the budgets are; the
        // size of the machine shows in the 2D texture count.
        EXPECT_EQ(node.calls(), (Calls{{"fixParams", 1},
                                       {"setLoadPolicy", 1},
                                       {"setMaxMainMemory", 1},
                                       {"setMaxTexMemory", 1},
                                       {"setMax2DTextures", k.textures2D}}));
        Manager::removeVolumeData(node.data());
    }
}

TEST_F(OivVVizCacheManagerTest, BudgetsComeFromTheMachineOnlyOnce) {
    Manager::setPhysicalMemoryForTesting(2 * GiB);
    Manager::addVolumeData(nullptr); // creates the list and derives the budgets
    EXPECT_EQ(Manager::getTotalMaxMainMemory(), 1024);
    // If it were asked again, the machine would now give 256 and 500. The figures of 2 GiB, 1024
    // and 2000, have to stay.
    Manager::setPhysicalMemoryForTesting(512 * MiB);
    Node node(10, 10, 10, SoVolumeData::SIGNED_BYTE);
    Manager::addVolumeData(node.data());
    EXPECT_EQ(Manager::getTotalMaxMainMemory(), 1024);
    EXPECT_EQ(node.params().getMax2DTextures(), 2000);
}

TEST_F(OivVVizCacheManagerTest, BudgetSetBeforeRegistrationKeepsTheOtherInitial) {
    struct Case {
        const char* what;
        bool setMain;
        int value;
        int main, texture, textures2D;
    };
    // Setting either budget first takes the place of asking the machine, which would give 8192,
    // 100 and 2000. The 2D texture count fits the main budget in both rows: 700 lies in the band
    // from 500 to 999 and gives 1000, while 256 lies below it and gives 500.
    const Case cases[] = {
        {"main set", true, 700, 700, 48, 1000},
        {"texture set", false, 7, 256, 7, 500},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Manager::resetForTesting();
        // A machine whose figure would change both budgets, were it asked.
        Manager::setPhysicalMemoryForTesting(16 * GiB);
        if (k.setMain) {
            Manager::setTotalMaxMainMemory(k.value);
        } else {
            Manager::setTotalMaxTextureMemory(k.value);
        }
        Node node(10, 10, 10, SoVolumeData::SIGNED_BYTE);
        Manager::addVolumeData(node.data());
        EXPECT_EQ(Manager::getTotalMaxMainMemory(), k.main);
        EXPECT_EQ(Manager::getTotalMaxTextureMemory(), k.texture);
        EXPECT_EQ(node.params().getMax2DTextures(), k.textures2D);
        Manager::removeVolumeData(node.data());
    }
}

// --- sizes --------------------------------------------------------------------------------

TEST_F(OivVVizCacheManagerTest, MegDimensionPadsEveryDimensionUp) {
    struct Case {
        short x, y, z;
        SoVolumeData::DataType type;
        int megavoxels, megabytes;
    };
    // In the first row the padded product is 10 * 2^20 voxels, and the sample size then gives 20,
    // 40 or 10 megabytes. Megavoxels are cut to a whole number before the sample size is applied:
    // 63 x 63 x 63 FLOAT pads to 64^3 samples of 4 bytes, exactly one megabyte, yet yields 0 * 4 =
    // 0. The last row holds only if the voxel product is formed in more than 32 bits.
    const Case cases[] = {
        {100, 200, 300, SoVolumeData::SIGNED_SHORT, 10, 20}, // 128 x 256 x 320
        {100, 200, 300, SoVolumeData::FLOAT, 10, 40},
        {100, 200, 300, SoVolumeData::SIGNED_BYTE, 10, 10},
        {100, 200, 300, SoVolumeData::UNSIGNED_SHORT, 10, 10}, // other types count 1 byte
        {64, 64, 64, SoVolumeData::SIGNED_BYTE, 2, 2},         // 64 pads to 128
        {63, 63, 63, SoVolumeData::FLOAT, 0, 0},
        {0, 0, 0, SoVolumeData::SIGNED_SHORT, 0, 0},
        {32767, 1023, 1023, SoVolumeData::SIGNED_BYTE, 32768, 32768}, // 2^35 voxels
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.x) + "x" + std::to_string(k.y) + "x" + std::to_string(k.z) +
                     " type " + std::to_string(k.type));
        Node node(k.x, k.y, k.z, k.type);
        EXPECT_EQ(Manager::getMegDimension(node.data(), true), k.megavoxels);
        EXPECT_EQ(Manager::getMegDimension(node.data(), false), k.megabytes);
    }
}

// --- the split ----------------------------------------------------------------------------

TEST_F(OivVVizCacheManagerTest, SplitIsProportionalWithAFloorOfOne) {
    struct Case {
        const char* what;
        int mainBudget, textureBudget;
        int texture8, main8, texture16, main16;
    };
    // A node's share is budget * size / total, rounded down. In the first row texture gives 10 *
    // 70 / 130 = 5 and 10 * 60 / 130 = 4, and main gives 100 * 70 / 190 = 36 and 100 * 120 / 190 =
    // 63. When the total does not exceed the budget, nodes get their own sizes instead, as in the
    // second row. One less brings the division back: 189 * 70 / 190 = 69.
    const Case cases[] = {
        {"both exceeded", 100, 10, 5, 36, 4, 63},
        {"equal totals are not exceeded", 190, 130, 70, 70, 60, 120},
        {"one below the totals", 189, 129, 69, 69, 59, 119},
        {"shares below 1 are raised", 1, 1, 1, 1, 1, 1},
        {"negative budgets give the floor", -5, -5, 1, 1, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Manager::resetForTesting();
        TwoNodes n;
        // The expected shares rest on these two sizes, so the test stops here if they are off.
        ASSERT_EQ(Manager::getMegDimension(n.eight.data(), true), 70);
        ASSERT_EQ(Manager::getMegDimension(n.sixteen.data(), false), 120);
        Manager::setTotalMaxMainMemory(k.mainBudget);
        Manager::setTotalMaxTextureMemory(k.textureBudget);
        Manager::addVolumeData(n.eight.data());
        Manager::addVolumeData(n.sixteen.data());
        // The first client causes a split of its own with one node in use. Its calls are cleared,
        // so the comparison below covers just the split over both nodes.
        Manager::addClient(n.eight.data());
        n.eight.clearCalls();
        n.sixteen.clearCalls();
        Manager::addClient(n.sixteen.data());
        EXPECT_EQ(n.eight.calls(), shares(k.texture8, k.main8));
        EXPECT_EQ(n.sixteen.calls(), shares(k.texture16, k.main16));
    }
}

TEST_F(OivVVizCacheManagerTest, NodesNotInUseGetOneAndInUseNodesOfNoSizeGetZero) {
    // Large enough for both totals to fit, so nodes in use receive their own sizes and not a
    // proportion.
    Manager::setTotalMaxMainMemory(1000);
    Node big(100, 200, 300, SoVolumeData::SIGNED_SHORT);
    Node tiny(10, 10, 10, SoVolumeData::SIGNED_BYTE);
    Node idle(100, 200, 300, SoVolumeData::SIGNED_BYTE);
    for (const Node* n : {&big, &tiny, &idle}) {
        Manager::addVolumeData(n->data());
        n->clearCalls();
    }
    Manager::addClient(big.data());
    Manager::addClient(tiny.data());
    // Each change from 0 to 1 client splits over all three records, so two clients leave two pairs
    // of calls on each node.
    EXPECT_EQ(big.calls(), (Calls{{"setMaxTexMemory", 10},
                                  {"setMaxMainMemory", 20},
                                  {"setMaxTexMemory", 10},
                                  {"setMaxMainMemory", 20}}));
    // Not in use at the first split, in use at the second.
    EXPECT_EQ(tiny.calls(), (Calls{{"setMaxTexMemory", 1},
                                   {"setMaxMainMemory", 1},
                                   {"setMaxTexMemory", 0},
                                   {"setMaxMainMemory", 0}}));
    // As large in voxels as the first node, but without a client its size does not matter.
    EXPECT_EQ(idle.calls(), (Calls{{"setMaxTexMemory", 1},
                                   {"setMaxMainMemory", 1},
                                   {"setMaxTexMemory", 1},
                                   {"setMaxMainMemory", 1}}));
}

TEST_F(OivVVizCacheManagerTest, ClientCountsDecideWhenToSplit) {
    Manager::setTotalMaxMainMemory(1000);
    Node node(100, 200, 300, SoVolumeData::SIGNED_SHORT);
    Manager::addVolumeData(node.data());

    struct Step {
        const char* what;
        void (*call)(SoVolumeData*);
        Calls expected;
    };
    // The steps share one node and run in order, each starting from the client count that the step
    // before it left. The next to last one calls removeClient() at 0: the count must not go
    // negative, or the following addClient() would not be a change from 0 to 1.
    const Step steps[] = {
        {"0 -> 1 splits", Manager::addClient, shares(10, 20)},
        {"1 -> 2 does not", Manager::addClient, {}},
        {"2 -> 1 does not", Manager::removeClient, {}},
        {"1 -> 0 splits", Manager::removeClient, shares(1, 1)},
        {"0 stays 0 and still splits", Manager::removeClient, shares(1, 1)},
        {"0 -> 1 again", Manager::addClient, shares(10, 20)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        node.clearCalls();
        s.call(node.data());
        EXPECT_EQ(node.calls(), s.expected);
    }
}

TEST_F(OivVVizCacheManagerTest, HostBudgetSplitsAgain) {
    Manager::setTotalMaxMainMemory(1000);
    Manager::setTotalMaxTextureMemory(1000);
    Node node(100, 200, 300, SoVolumeData::SIGNED_SHORT);
    Manager::addVolumeData(node.data());
    Manager::addClient(node.data());
    node.clearCalls();
    // The node needs 20 megabytes and is alone, so it gets the whole budget: 5 * 20 / 20 = 5. Its
    // texture share stays at its size of 10, as that budget is still 1000.
    Manager::setTotalMaxMainMemory(5);
    EXPECT_EQ(node.calls(), shares(10, 5));
    node.clearCalls();
    // Likewise 4 * 10 / 10 = 4. Main memory is set again although its budget did not change,
    // because a split hands out both values.
    Manager::setTotalMaxTextureMemory(4);
    EXPECT_EQ(node.calls(), shares(4, 5));
}

TEST_F(OivVVizCacheManagerTest, RemovingANodeInUseSplitsAmongTheRest) {
    TwoNodes n;
    Manager::setTotalMaxMainMemory(100);
    Manager::setTotalMaxTextureMemory(10);
    Manager::addVolumeData(n.eight.data());
    Manager::addVolumeData(n.sixteen.data());
    Manager::addClient(n.eight.data());
    Manager::addClient(n.sixteen.data());
    n.eight.clearCalls();
    n.sixteen.clearCalls();

    Manager::removeVolumeData(n.sixteen.data());
    EXPECT_EQ(n.sixteen.calls(), (Calls{{"setMaxMainMemory", 0}, {"setMaxTexMemory", 0}}));
    // Alone again, the node is measured against totals of 70: texture is limited to 10 * 70 / 70 =
    // 10, while 70 megabytes of main memory fit into 100.
    EXPECT_EQ(n.eight.calls(), shares(10, 70));

    // Gone: no longer counted or split.
    n.sixteen.clearCalls();
    Manager::addClient(n.sixteen.data());
    Manager::removeClient(n.sixteen.data());
    Manager::removeVolumeData(n.sixteen.data());
    EXPECT_TRUE(n.sixteen.calls().empty());
}

TEST_F(OivVVizCacheManagerTest, NodeRegisteredTwiceHasTwoRecords) {
    Manager::setTotalMaxMainMemory(1000);
    Node node(100, 200, 300, SoVolumeData::SIGNED_SHORT);
    Manager::addVolumeData(node.data());
    Manager::addVolumeData(node.data());
    node.clearCalls();

    // The first record counts; the second, not in use, receives 1 and 1.
    Manager::addClient(node.data());
    EXPECT_EQ(node.calls(), (Calls{{"setMaxTexMemory", 10},
                                   {"setMaxMainMemory", 20},
                                   {"setMaxTexMemory", 1},
                                   {"setMaxMainMemory", 1}}));
    node.clearCalls();

    // Both records go; removing the first, which was in use, splits over the second.
    Manager::removeVolumeData(node.data());
    EXPECT_EQ(node.calls(), (Calls{{"setMaxMainMemory", 0},
                                   {"setMaxTexMemory", 0},
                                   {"setMaxTexMemory", 1},
                                   {"setMaxMainMemory", 1},
                                   {"setMaxMainMemory", 0},
                                   {"setMaxTexMemory", 0}}));
    // The split between the two removals wrote 1 and 1 to this same node, so the zeros hold only
    // because the second record is cleared after it.
    EXPECT_EQ(node.params().getMaxMainMemory(), 0);
    EXPECT_EQ(node.params().getMaxTexMemory(), 0);

    node.clearCalls();
    Manager::addClient(node.data());
    EXPECT_TRUE(node.calls().empty());
}

TEST_F(OivVVizCacheManagerTest, UnknownAndNullNodesAreIgnored) {
    Node stranger(100, 200, 300, SoVolumeData::SIGNED_SHORT);
    // Before any registration there is no list at all.
    Manager::addClient(stranger.data());
    Manager::removeClient(stranger.data());
    Manager::removeVolumeData(stranger.data());
    // With no record there is nothing to split, so a budget change reaches no node.
    Manager::setTotalMaxMainMemory(50);
    EXPECT_TRUE(stranger.calls().empty());

    Node known(10, 10, 10, SoVolumeData::SIGNED_BYTE);
    Manager::addVolumeData(known.data());
    known.clearCalls();
    // The cast gives both elements the same type, which the braced list needs for its deduction.
    for (SoVolumeData* data : {stranger.data(), static_cast<SoVolumeData*>(nullptr)}) {
        Manager::addClient(data);
        Manager::removeClient(data);
        Manager::removeVolumeData(data);
    }
    EXPECT_TRUE(stranger.calls().empty());
    EXPECT_TRUE(known.calls().empty());
    EXPECT_EQ(Manager::getMegDimension(nullptr, true), 0);
}

TEST_F(OivVVizCacheManagerTest, PrintOperationsPrintNothing) {
    Manager::setPhysicalMemoryForTesting(1 * GiB);
    Node node(10, 10, 10, SoVolumeData::SIGNED_BYTE);
    Manager::addVolumeData(node.data());
    ::testing::internal::CaptureStdout();
    // Switched on first, so that the silence expected below does not depend on the flag being off.
    Manager::setVerbose(true);
    Manager::printInfoCaches();
    Manager::printInfoCacheVolumeData(node.data());
    Manager::printInfoCacheVolumeData(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

} // namespace
