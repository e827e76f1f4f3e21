/*
 * Cuts an index range into near-equal chunks, gives each its own thread and joins them all before
 * returning or rethrowing.
 */
#include "util/Parallel.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

int Parallel::workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::max(1u, cores));
}

void Parallel::forRange(std::size_t count,
                        const std::function<void(std::size_t, std::size_t, int)>& work) {
    // No more threads than items, so no chunk is empty.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(workers()), count);
    if (n <= 1) {
        if (count > 0)
            work(0, count, 0);
        return;
    }
    std::exception_ptr failure;
    std::mutex lock;
    std::vector<std::thread> threads;
    threads.reserve(n);
    for (std::size_t w = 0; w < n; ++w) {
        // For count 10 and n 4 the bounds are 0, 2, 5, 7, 10.
        const std::size_t begin = count * w / n;
        const std::size_t end = count * (w + 1) / n;
        threads.emplace_back([&, begin, end, w] {
            // An exception leaving a thread's function would end the process, so it is kept for
            // the caller.
            try {
                work(begin, end, static_cast<int>(w));
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                if (!failure)
                    failure = std::current_exception();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}
