/*
 * Splits a job into numbered parts and runs them on the caller and on threads kept between calls.
 * run publishes the job and its counters under m_mutex and wakes the workers; each worker takes a
 * part number, runs it unlocked and counts it off, and the last one wakes the caller.
 */
#include "WorkerPool.h"

#include <thread>
#include <vector>

namespace standin {

WorkerPool& WorkerPool::instance() {
    // Never destroyed: its threads wait on it until the process ends.
    static WorkerPool* pool = new WorkerPool;
    return *pool;
}

void WorkerPool::run(int threads, const std::function<void(int)>& job) {
    if (threads <= 1) {
        job(0);
        return;
    }
    std::unique_lock<std::mutex> caller(m_caller, std::try_to_lock);
    // Waiting for the pool is avoided: a second caller starts and joins its own threads.
    if (!caller.owns_lock()) {
        std::vector<std::thread> workers;
        for (int t = 1; t < threads; ++t)
            workers.emplace_back([&job, t] { job(t); });
        job(0);
        for (std::thread& worker : workers)
            worker.join();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The pool grows to the largest need so far; part 0 is the caller's, so four parts need
        // three workers.
        for (; m_workers < threads - 1; ++m_workers)
            std::thread([this] { work(); }).detach();
        m_job = &job;
        m_count = threads;
        m_next = 1;
        m_pending = threads - 1;
    }
    m_wake.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The workers use the caller's job by reference, so run must not return before the last part
    // is done.
    m_done.wait(lock, [this] { return m_pending == 0; });
    m_job = nullptr;
}

void WorkerPool::work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_job != nullptr && m_next < m_count; });
        const int part = m_next++;
        const std::function<void(int)>& job = *m_job;
        lock.unlock();
        job(part);
        lock.lock();
        if (--m_pending == 0)
            m_done.notify_one();
    }
}

} // namespace standin
