/*
 * Checks that the worker pool splits an index range into chunks covering each index once, and that
 * a throwing chunk reaches the caller without spoiling later rounds. Both tests reuse one pool for
 * several rounds and read their atomic counters only after forRange has returned.
 */
#include "util/WorkerPool.h"
#include "util/BvxError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Round after round on the same threads, as an import hands out its blocks.
TEST(WorkerPool, EveryRoundCoversEveryIndexOnce) {
    for (int threads : {1, 3, 8}) {
        WorkerPool pool(threads);
        EXPECT_EQ(pool.size(), threads);
        // The counts include an empty range, ranges smaller than the pool and a small one straight
        // after 1000, where leftovers of the previous round would show.
        for (std::size_t count : {0u, 1u, 2u, 7u, 1000u, 5u}) {
            std::vector<std::atomic<int>> seen(count);
            std::atomic<bool> badWorker{false};
            pool.forRange(count, [&](std::size_t begin, std::size_t end, int worker) {
                badWorker = badWorker || worker < 0 || worker >= threads;
                for (std::size_t i = begin; i < end; ++i)
                    ++seen[i];
            });
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(seen[i], 1) << "index " << i << " of " << count << ", " << threads;
            EXPECT_FALSE(badWorker);
        }
    }
}

TEST(WorkerPool, AFailingChunkFailsOnlyItsRound) {
    WorkerPool pool(4);
    std::atomic<int> finished{0};
    EXPECT_THROW(pool.forRange(64,
                               [&](std::size_t begin, std::size_t, int) {
                                   // 64 indices over 4 threads give chunks starting at 0, 16, 32
                                   // and 48, so exactly one throws.
                                   if (begin == 16)
                                       throw BvxError("second chunk fails");
                                   ++finished;
                               }),
                 BvxError);
    EXPECT_EQ(finished, 3); // the other chunks ran to their end
    std::atomic<int> after{0};
    pool.forRange(8, [&](std::size_t begin, std::size_t end, int) {
        after += static_cast<int>(end - begin);
    });
    EXPECT_EQ(after, 8);
}

} // namespace
