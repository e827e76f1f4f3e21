#pragma once

// Threads that share out a slice's work, started once and kept: a frame shares out two
// steps per slice, and starting threads for each would cost as much as a small slice.
// Internal to the stand-in.

#include <condition_variable>
#include <functional>
#include <mutex>

namespace standin {

class WorkerPool {
public:
    // The process's pool; its threads are started on first need and never stopped.
    static WorkerPool& instance();

    // Runs job(t) for every t in [0, threads): t 0 on the calling thread, the others on the
    // pool's threads; returns when all are done. While another caller has the pool, the
    // job runs on threads of its own instead.
    void run(int threads, const std::function<void(int)>& job);

private:
    WorkerPool() = default;
    void work();

    std::mutex m_caller; // held by the one caller that has the pool
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    int m_workers = 0; // guarded by m_mutex, as is the rest
    const std::function<void(int)>* m_job = nullptr;
    int m_count = 0;   // parts of the present job
    int m_next = 0;    // the next part to hand out
    int m_pending = 0; // parts handed out or waiting that are not done
};

} // namespace standin
