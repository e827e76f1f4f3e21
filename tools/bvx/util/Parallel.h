#pragma once

#include <cstddef>
#include <functional>

// Splits index ranges over a few threads for the tool's bulk work (encoding, reducing,
// packing). Each call starts and joins its own threads; nothing outlives it.
class Parallel {
public:
    // Threads a call uses: every core of the machine, at least 1.
    static int workers();

    // Runs work(begin, end, worker) over disjoint chunks that cover [0, count); worker is
    // 0 .. workers() - 1 and tells which per-thread state to use. The first exception a
    // chunk throws is rethrown after all threads have finished.
    static void
    forRange(std::size_t count,
             const std::function<void(std::size_t begin, std::size_t end, int worker)>& work);
};
