/*
 * Races the first construction of each library node class on eight threads and checks that all of
 * them end up with one shared field table per class. The fixture clears the table pointers
 * beforehand and puts the old tables back afterwards. Threads make no assertions: each records
 * what it saw in its own ThreadSeen, and the main thread judges the records after joining.
 */
#include "NodesTestSupport.h"

#include "OivVolumeNodes/nodes/OivObliqueSlice.h"
#include "OivVolumeNodes/nodes/OivOrthoSlice.h"
#include "OivVolumeNodes/nodes/OivVolumeProbe.h"

#include <Inventor/fields/SoFieldData.h>
#include <Inventor/nodes/SoSwitch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using nodestest::Ref;

using nodestest::Exposed;

// What one thread saw of one class.
struct Seen {
    // The first table this thread saw; later looks are compared with it. The flags below start
    // true and, once false, stay false.
    const SoFieldData* table = nullptr;
    bool sameTableEachTime = true;
    bool typesRight = true;
    bool slotRight = true;
};

// Adds one observation to the record. A null table clears sameTableEachTime even on the first
// look, because the table itself is part of the condition.
template <class T> void look(const SoNode* node, Seen& seen) {
    const SoFieldData* table = node->getFieldData();
    if (!seen.table)
        seen.table = table;
    seen.sameTableEachTime = seen.sameTableEachTime && table && table == seen.table;
    seen.typesRight = seen.typesRight && node->getTypeId() == T::getClassTypeId();
    seen.slotRight = seen.slotRight && Exposed<T>::slot() == &T::fieldData;
}

struct ThreadSeen {
    Seen ortho, oblique, probe;
};

// Hosts make and inspect nodes on several threads. Every class starts without its field
// table here, as in a fresh process, so that the first constructions race too.
class NodeClassThreadTest : public ::testing::Test {
protected:
    // Must run while no other thread uses the classes, as the pointers are swapped without a lock.
    void SetUp() override {
        saved_[0] = OivOrthoSlice::fieldData;
        saved_[1] = OivObliqueSlice::fieldData;
        saved_[2] = OivVolumeProbe::fieldData;
        OivOrthoSlice::fieldData = nullptr;
        OivObliqueSlice::fieldData = nullptr;
        OivVolumeProbe::fieldData = nullptr;
    }
    void TearDown() override {
        restore(OivOrthoSlice::fieldData, saved_[0]);
        restore(OivObliqueSlice::fieldData, saved_[1]);
        restore(OivVolumeProbe::fieldData, saved_[2]);
    }
    // With a saved table, the one made during the test is deleted and the old one returns, so the
    // test's nodes must be gone by then. With none saved, the new table stays in place for later
    // nodes.
    static void restore(const SoFieldData*& slot, const SoFieldData* saved) {
        if (saved) {
            delete slot;
            slot = saved;
        }
    }
    const SoFieldData* saved_[3] = {};
};

TEST_F(NodeClassThreadTest, NodesOfAllClassesMadeAndQueriedConcurrently) {
    const int threadCount = 8;
    const int rounds = 40;
    // Sized before any thread starts, so elements never move, and each thread writes only its own
    // element; no lock is needed.
    std::vector<ThreadSeen> seen(threadCount);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t]() {
            // A start gate: each thread spins until all eight have arrived, so that the first
            // constructions overlap instead of running one after another.
            ready.fetch_add(1);
            while (ready.load() < threadCount)
                std::this_thread::yield();
            ThreadSeen& mine = seen[t];
            for (int r = 0; r < rounds; ++r) {
                // Alternates by round and by thread, so both settings are in use at once: in round
                // 0, thread 0 has shading on and thread 1 has it off. The nodes are released at
                // the end of each round, which makes destruction run concurrently too.
                const bool shading = (r + t) % 2 == 0;
                Ref<OivOrthoSlice> ortho(new OivOrthoSlice(shading));
                Ref<OivObliqueSlice> oblique(new OivObliqueSlice(shading));
                Ref<OivVolumeProbe> probe(new OivVolumeProbe(shading));
                look<OivOrthoSlice>(ortho.get(), mine.ortho);
                look<OivObliqueSlice>(oblique.get(), mine.oblique);
                look<OivVolumeProbe>(probe.get(), mine.probe);
                // The probe's own faces share the ortho slices' table.
                const SoGroup* holder = static_cast<const SoGroup*>(probe->getChild(1 + r % 6));
                // Child 0 of the probe is not a face, hence the 1 + r % 6 above: round 7 looks at
                // child 2. Within a holder the switch is child 1 and the slice is its first child.
                const SoSwitch* face = static_cast<const SoSwitch*>(holder->getChild(1));
                look<OivOrthoSlice>(face->getChild(0), mine.ortho);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Read after all joins, so the main thread sees everything the workers wrote.
    ASSERT_NE(nullptr, OivOrthoSlice::fieldData);
    ASSERT_NE(nullptr, OivObliqueSlice::fieldData);
    ASSERT_NE(nullptr, OivVolumeProbe::fieldData);
    EXPECT_EQ(0, OivOrthoSlice::firstInstance);
    EXPECT_EQ(0, OivObliqueSlice::firstInstance);
    EXPECT_EQ(0, OivVolumeProbe::firstInstance);
    for (int t = 0; t < threadCount; ++t) {
        SCOPED_TRACE(t);
        const struct {
            const Seen& seen;
            const SoFieldData* table;
        } classes[] = {{seen[t].ortho, OivOrthoSlice::fieldData},
                       {seen[t].oblique, OivObliqueSlice::fieldData},
                       {seen[t].probe, OivVolumeProbe::fieldData}};
        for (const auto& c : classes) {
            // One table per class for every node on every thread.
            EXPECT_EQ(c.table, c.seen.table);
            EXPECT_TRUE(c.seen.sameTableEachTime);
            EXPECT_TRUE(c.seen.typesRight);
            EXPECT_TRUE(c.seen.slotRight);
        }
    }
}

} // namespace
