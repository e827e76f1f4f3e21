#pragma once

#include "OivVolumeNodes/OivVolumeNodesExport.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The library's one way to spread work over threads: a set of threads started once and kept,
// so that handing out work costs a wake-up, not a thread's start. forRange splits [0, count)
// into chunks that the calling thread and the pool's threads take as they come free.
// Several callers may hand out work at once (their chunks queue up; each caller also runs
// chunks of its own work, so a call always finishes, even from inside a chunk).
class OIVVN_API vvParallel {
public:
    // work(begin, end, worker): worker tells which per-worker state to use. Within one call
    // it is below the number of chunks and below size(), and no two chunks run at once with
    // the same worker. With no more chunks than size() (the default) it is the chunk's own
    // index, so a chunk may leave its result in its worker's slot.
    using Work = std::function<void(std::size_t begin, std::size_t end, int worker)>;

    // threads < 1: one per core. The caller counts as one: threads - 1 are started.
    explicit vvParallel(int threads);
    ~vvParallel();
    vvParallel(const vvParallel&) = delete;
    vvParallel& operator=(const vvParallel&) = delete;

    // Threads that take part in a call, the caller included.
    int size() const { return static_cast<int>(m_threads.size()) + 1; }

    // Runs work over `chunks` disjoint, contiguous chunks that cover [0, count) (0: size()
    // chunks; never more than count) and returns when all have run. The first exception a
    // chunk throws is rethrown then; the other chunks still run.
    void forRange(std::size_t count, const Work& work, std::size_t chunks = 0);

    // The same on `threads` threads started for this call alone (one: the caller's only).
    static void forRange(int threads, std::size_t count, const Work& work);
    // Cores of the machine, at least 1.
    static int hardwareThreads();

private:
    struct Batch;
    void serve();
    // Runs the claimed chunk as `worker`, then claims and runs more of the batch until none
    // is left. Called and returns with the lock held.
    void runChunks(std::unique_lock<std::mutex>& lock, Batch& batch, std::size_t chunk, int worker);

    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_wake; // work queued, or stop
    std::condition_variable m_done; // a chunk finished
    std::deque<Batch*> m_queue;     // batches with chunks left to claim
    bool m_stop = false;
};
