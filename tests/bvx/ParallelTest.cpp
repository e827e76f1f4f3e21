/*
 * Checks that a parallel range is split into chunks that cover each index once, and that an
 * exception in one chunk reaches the caller after the others are done.
 */
#include "util/Parallel.h"
#include "util/BvxError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(Parallel, CoversEveryIndexOnceWithKnownWorkers) {
    // Covers an empty range and ranges that may be smaller than the number of workers.
    for (std::size_t count : {0u, 1u, 3u, 1000u}) {
        std::vector<std::atomic<int>> seen(count);
        std::atomic<bool> badWorker{false};
        Parallel::forRange(count, [&](std::size_t begin, std::size_t end, int worker) {
            // The callback may run on several threads, so it only records a failure in an atomic;
            // the expectation follows after the call.
            if (worker < 0 || worker >= Parallel::workers())
                badWorker = true;
            for (std::size_t i = begin; i < end; ++i)
                ++seen[i];
        });
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(seen[i], 1) << "index " << i << " of " << count;
        EXPECT_FALSE(badWorker);
    }
}

TEST(Parallel, AFailingChunkFailsTheCall) {
    std::atomic<int> finished{0};
    EXPECT_THROW(Parallel::forRange(64,
                                    [&](std::size_t begin, std::size_t, int) {
                                        if (begin == 0)
                                            throw BvxError("first chunk fails");
                                        // The failing chunk never gets here: with 8 workers, 64
                                        // indices make 8 chunks and 7 of them count.
                                        ++finished;
                                    }),
                 BvxError);
    // The other chunks ran to their end before the error came back.
    EXPECT_EQ(finished, std::min(64, Parallel::workers()) - 1);
}

} // namespace
