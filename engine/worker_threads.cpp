/*
 * Workers are jthreads, so destroying the pool joins them: run_on_worker_threads waits that way,
 * whether work(0) returns or throws.
 */
#include "engine/worker_threads.h"

#include <system_error>

std::vector<std::jthread> start_worker_threads(unsigned first, unsigned count,
                                               const std::function<void(unsigned)>& work) {
    std::vector<std::jthread> pool;
    try {
        // With count below first, the unsigned difference would wrap to a huge reservation.
        pool.reserve(count > first ? count - first : 0);
        for (unsigned t = first; t < count; ++t)
            pool.emplace_back(work, t);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started share the work.
    }
    return pool;
}

void run_on_worker_threads(unsigned count, const std::function<void(unsigned)>& work) {
    std::vector<std::jthread> pool = start_worker_threads(1, count, work);
    work(0);
}
