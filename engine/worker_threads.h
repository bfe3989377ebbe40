#pragma once
// The worker threads of the parallel passes (the offline pass, the tempo sums). Workers take
// their work from a shared counter, so a thread the system refuses only leaves its share to the
// others: starting stops at the first refusal and the result stays the same.
#include <functional>
#include <thread>
#include <vector>

// Starts work(t) on a new thread for t = first .. count-1, as many as the system grants. The
// threads are joined when the returned vector is cleared or destroyed.
std::vector<std::jthread> start_worker_threads(unsigned first, unsigned count,
                                               const std::function<void(unsigned)>& work);

// Runs work(t) for t = 0 .. count-1, work(0) on the calling thread and the rest on the threads
// granted, and returns when all have finished.
void run_on_worker_threads(unsigned count, const std::function<void(unsigned)>& work);
