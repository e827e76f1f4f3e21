#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads for work handed out many times over, such as the decoding of each
// block of traces an import reads: started once, so a call costs a wake-up rather than a
// thread's start. forRange() splits [0, count) as Parallel::forRange does; the calling
// thread takes a share itself. One caller at a time.
class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return static_cast<int>(m_threads.size()) + 1; }

    // Runs work(begin, end, worker) over disjoint chunks covering [0, count), worker in
    // 0 .. size() - 1; rethrows the first exception of a chunk once all have finished.
    void forRange(std::size_t count,
                  const std::function<void(std::size_t begin, std::size_t end, int worker)>& work);

private:
    void serve(int worker);
    void runChunk(int worker);

    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    const std::function<void(std::size_t, std::size_t, int)>* m_work = nullptr;
    std::size_t m_count = 0;
    std::size_t m_chunks = 0;
    std::uint64_t m_round = 0;
    int m_busy = 0;
    bool m_stop = false;
    std::exception_ptr m_failure;
};
