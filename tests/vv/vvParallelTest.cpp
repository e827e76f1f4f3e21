/*
 * Runs vvParallel with many range sizes and thread counts and checks how it splits a range,
 * numbers its workers, passes on exceptions and copes with nested or simultaneous calls. The
 * chunks record what they did in atomics, under a lock or in per-worker slots. The checks read
 * these records right after forRange returns, so they rely on it returning only when its chunks
 * have ended. Both the member forRange of a pool and the static one that takes a thread count are
 * covered.
 */
#include "OivVolumeNodes/vv/vvParallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Every index once, with worker numbers that are in range and never in use twice at once.
::testing::AssertionResult coversOnce(const std::function<void(const vvParallel::Work&)>& run,
                                      std::size_t count, int workers) {
    std::vector<std::atomic<int>> seen(count);
    std::vector<std::atomic<int>> busy(static_cast<std::size_t>(workers));
    std::atomic<bool> badWorker{false};
    run([&](std::size_t begin, std::size_t end, int worker) {
        // The increment claims the worker number and tests it in one atomic step, so two chunks
        // holding the same number at once cannot both read 0. The range tests come first to keep
        // the index valid.
        if (worker < 0 || worker >= workers || busy[static_cast<std::size_t>(worker)]++ != 0) {
            badWorker = true;
            return;
        }
        for (std::size_t i = begin; i < end; ++i)
            ++seen[i];
        // Yielding while the number is still claimed gives other chunks a chance to overlap with
        // this one, so a shared number is more likely to show.
        std::this_thread::yield();
        --busy[static_cast<std::size_t>(worker)];
    });
    // Checked before the counts, because a rejected chunk returns without counting its indices and
    // would otherwise be reported as missing ones.
    if (badWorker)
        return ::testing::AssertionFailure() << "a worker number out of range or shared";
    for (std::size_t i = 0; i < count; ++i)
        if (seen[i] != 1)
            return ::testing::AssertionFailure()
                   << "index " << i << " of " << count << " ran " << seen[i] << " times";
    return ::testing::AssertionSuccess();
}

// Call after call on the same threads, with and without a chunk count of the caller's.
TEST(vvParallel, EveryCallCoversEveryIndexOnce) {
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        vvParallel pool(threads);
        EXPECT_EQ(pool.size(), threads);
        // The sizes include an empty range and ranges shorter than the thread count or the 40
        // chunks asked for; 5 after 1000 shows that nothing of a larger call lingers.
        for (std::size_t count : {0u, 1u, 2u, 7u, 1000u, 5u}) {
            SCOPED_TRACE(count);
            EXPECT_TRUE(coversOnce([&](const vvParallel::Work& w) { pool.forRange(count, w); },
                                   count, threads));
            EXPECT_TRUE(coversOnce([&](const vvParallel::Work& w) { pool.forRange(count, w, 40); },
                                   count, threads));
        }
    }
    // With 0 as the thread count, worker numbers must stay below hardwareThreads().
    for (std::size_t count : {0u, 1u, 3u, 1000u})
        EXPECT_TRUE(
            coversOnce([&](const vvParallel::Work& w) { vvParallel::forRange(0, count, w); }, count,
                       vvParallel::hardwareThreads()));
}

TEST(vvParallel, ChunksAreContiguousAndAsMany) {
    vvParallel pool(3);
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    std::mutex lock;
    pool.forRange(
        100,
        [&](std::size_t begin, std::size_t end, int) {
            std::lock_guard<std::mutex> guard(lock);
            chunks.emplace_back(begin, end);
        },
        7);
    // Chunks may finish in any order, so they are sorted by their begin before neighbours are
    // compared.
    std::sort(chunks.begin(), chunks.end());
    ASSERT_EQ(chunks.size(), 7u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].first, i == 0 ? 0 : chunks[i - 1].second);
        // 100 / 7 is 14 with 2 left over, so an even split gives no chunk fewer than 14 indices.
        EXPECT_GE(chunks[i].second - chunks[i].first, 14u);
    }
    EXPECT_EQ(chunks.back().second, 100u);
}

// A chunk's result left in its worker's slot survives: no worker runs two chunks of a call
// that has no more chunks than threads.
TEST(vvParallel, EachChunkHasAWorkerOfItsOwn) {
    vvParallel pool(4);
    for (int round = 0; round < 200; ++round) {
        // 999 lies outside the range and marks an unused slot. If one worker ran two chunks, it
        // would overwrite its first begin and leave a 999 elsewhere, failing the comparison.
        std::vector<std::size_t> firsts(4, 999);
        pool.forRange(100, [&](std::size_t begin, std::size_t, int worker) {
            firsts[static_cast<std::size_t>(worker)] = begin;
        });
        std::sort(firsts.begin(), firsts.end());
        ASSERT_EQ(firsts, (std::vector<std::size_t>{0, 25, 50, 75}));
    }
}

TEST(vvParallel, AFailingChunkFailsOnlyItsCall) {
    vvParallel pool(4);
    std::atomic<int> finished{0};
    EXPECT_THROW(pool.forRange(64,
                               [&](std::size_t begin, std::size_t, int) {
                                   // 64 indices over 4 threads give chunks beginning at 0, 16, 32
                                   // and 48, so exactly one throws.
                                   if (begin == 16)
                                       throw std::runtime_error("second chunk fails");
                                   ++finished;
                               }),
                 std::runtime_error);
    EXPECT_EQ(finished, 3); // the other chunks ran to their end
    // The same pool must still run a whole range after the exception.
    std::atomic<int> after{0};
    pool.forRange(8, [&](std::size_t begin, std::size_t end, int) {
        after += static_cast<int>(end - begin);
    });
    EXPECT_EQ(after, 8);
    EXPECT_THROW(vvParallel::forRange(4, 64,
                                      [&](std::size_t begin, std::size_t, int) {
                                          if (begin == 0)
                                              throw std::runtime_error("first chunk fails");
                                      }),
                 std::runtime_error);
}

// Threads of the caller's hand out work at once, and chunks hand out work of their own.
TEST(vvParallel, CallersAtOnceAndCallsFromChunksAllFinish) {
    vvParallel pool(4);
    std::atomic<long> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 6; ++c)
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                pool.forRange(16, [&](std::size_t begin, std::size_t end, int) {
                    // The inner call covers as many indices as the outer chunk, so each round adds
                    // 16 to the total however the ranges are split. If chunks merely waited for a
                    // free thread, all threads could end up waiting and the test would hang.
                    pool.forRange(end - begin, [&](std::size_t b, std::size_t e, int) {
                        total += static_cast<long>(e - b);
                    });
                });
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(total.load(), 6L * 50 * 16);
}

} // namespace
