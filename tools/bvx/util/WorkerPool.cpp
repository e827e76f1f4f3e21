/*
 * Keeps size() - 1 threads waiting in serve() and wakes them for each forRange(). The caller
 * publishes the job under m_lock, runs chunk 0 itself and waits for m_busy to reach zero. Until
 * then the job's fields stay unchanged, so runChunk() reads them without the lock.
 */
#include "util/WorkerPool.h"

#include <algorithm>

WorkerPool::WorkerPool(int threads) {
    for (int w = 1; w < std::max(1, threads); ++w)
        m_threads.emplace_back([this, w] { serve(w); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock, so that a worker about to wait cannot miss it.
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void WorkerPool::runChunk(int worker) {
    const std::size_t w = static_cast<std::size_t>(worker);
    // With 3 items and 4 workers, worker 3 has no chunk.
    if (w >= m_chunks)
        return;
    try {
        (*m_work)(m_count * w / m_chunks, m_count * (w + 1) / m_chunks, worker);
    } catch (...) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_failure)
            m_failure = std::current_exception();
    }
}

void WorkerPool::serve(int worker) {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // Comparing rounds ignores spurious wake-ups and catches a round announced before this
            // thread was waiting.
            m_wake.wait(guard, [&] { return m_stop || m_round != seen; });
            if (m_stop)
                return;
            seen = m_round;
        }
        runChunk(worker);
        std::lock_guard<std::mutex> guard(m_lock);
        if (--m_busy == 0)
            m_finished.notify_one();
    }
}

void WorkerPool::forRange(std::size_t count,
                          const std::function<void(std::size_t, std::size_t, int)>& work) {
    if (count == 0)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_work = &work;
        m_count = count;
        m_chunks = std::min<std::size_t>(count, static_cast<std::size_t>(size()));
        // Counts every thread, even one without a chunk, since each reports back in serve().
        m_busy = static_cast<int>(m_threads.size());
        m_failure = nullptr;
        ++m_round;
    }
    m_wake.notify_all();
    runChunk(0);
    std::unique_lock<std::mutex> guard(m_lock);
    m_finished.wait(guard, [&] { return m_busy == 0; });
    m_work = nullptr;
    if (m_failure) {
        std::exception_ptr failure = m_failure;
        m_failure = nullptr;
        std::rethrow_exception(failure);
    }
}
