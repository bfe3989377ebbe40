#include "audio/reporting_thread.h"

#include <chrono>

namespace {
std::atomic<void (*)()> wait_pump{nullptr};
} // namespace

void set_failure_wait_pump(void (*pump)()) {
    wait_pump.store(pump);
}

void ReportingThread::join() {
    if (!thread_.joinable()) return;
    if (void (*pump)() = wait_pump.load()) {
        while (!ended_.load(std::memory_order_acquire)) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    thread_.join();
}
