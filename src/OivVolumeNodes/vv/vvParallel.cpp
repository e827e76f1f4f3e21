#include "OivVolumeNodes/vv/vvParallel.h"

#include <algorithm>
#include <exception>

// One call's chunks. Every field is guarded by the pool's lock; the batch lives on the
// caller's stack until its last chunk has finished.
struct vvParallel::Batch {
    const Work* work = nullptr;
    std::size_t count = 0;
    std::size_t chunks = 0;
    std::size_t next = 0;     // the next chunk to claim
    std::size_t finished = 0; // chunks that have run
    int slots = 1;            // worker indices handed out; 0 is the caller's
    std::exception_ptr failure;
};

namespace {

// Claims the next chunk; the batch leaves the queue with its last one.
template <class Queue, class Batch> std::size_t claim(Queue& queue, Batch& batch) {
    const std::size_t chunk = batch.next++;
    if (batch.next == batch.chunks)
        queue.erase(std::find(queue.begin(), queue.end(), &batch));
    return chunk;
}

} // namespace

int vvParallel::hardwareThreads() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

vvParallel::vvParallel(int threads) {
    const int n = threads < 1 ? hardwareThreads() : threads;
    m_threads.reserve(static_cast<std::size_t>(n - 1));
    for (int i = 1; i < n; ++i)
        m_threads.emplace_back([this] { serve(); });
}

vvParallel::~vvParallel() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void vvParallel::runChunks(std::unique_lock<std::mutex>& lock, Batch& batch, std::size_t chunk,
                           int worker) {
    for (;;) {
        lock.unlock();
        std::exception_ptr failure;
        // No more chunks than threads: each chunk is its own worker, so per-worker state
        // holds one chunk's result. More: the thread's slot in the call.
        const int as =
            batch.chunks <= static_cast<std::size_t>(size()) ? static_cast<int>(chunk) : worker;
        try {
            (*batch.work)(batch.count * chunk / batch.chunks,
                          batch.count * (chunk + 1) / batch.chunks, as);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !batch.failure)
            batch.failure = failure;
        if (++batch.finished == batch.chunks)
            m_done.notify_all();
        // Once the lock is released a finished batch may be gone: nothing of it after this.
        if (batch.next >= batch.chunks)
            return;
        chunk = claim(m_queue, batch);
    }
}

void vvParallel::serve() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        Batch& batch = *m_queue.front();
        const std::size_t chunk = claim(m_queue, batch);
        runChunks(lock, batch, chunk, batch.slots++);
    }
}

void vvParallel::forRange(std::size_t count, const Work& work, std::size_t chunks) {
    if (count == 0)
        return;
    const std::size_t n = std::min(count, chunks > 0 ? chunks : static_cast<std::size_t>(size()));
    if (n == 1) {
        work(0, count, 0);
        return;
    }
    Batch batch;
    batch.work = &work;
    batch.count = count;
    batch.chunks = n;
    std::unique_lock<std::mutex> lock(m_lock);
    m_queue.push_back(&batch);
    const std::size_t first = claim(m_queue, batch);
    if (!m_threads.empty())
        m_wake.notify_all();
    runChunks(lock, batch, first, 0);
    m_done.wait(lock, [&] { return batch.finished == batch.chunks; });
    if (batch.failure)
        std::rethrow_exception(batch.failure);
}

void vvParallel::forRange(int threads, std::size_t count, const Work& work) {
    const std::size_t n =
        std::min(count, static_cast<std::size_t>(threads < 1 ? hardwareThreads() : threads));
    if (n <= 1) {
        if (count > 0)
            work(0, count, 0);
        return;
    }
    vvParallel pool(static_cast<int>(n));
    pool.forRange(count, work);
}
