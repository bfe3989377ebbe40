/*
 * Joins an audio thread by polling its ended flag every 2 ms between pump calls, or directly
 * without a pump.
 */
#include "audio/reporting_thread.h"

#include <chrono>

std::atomic<void (*)()> failure_wait_pump{nullptr};

void ReportingThread::join() {
    if (!thread_.joinable()) return;
    if (void (*pump)() = failure_wait_pump.load()) {
        while (!ended_.load(std::memory_order_acquire)) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    thread_.join();
}
