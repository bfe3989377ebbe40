#pragma once
// Wake-up of one audio thread: an auto-reset "data or space available" signal from the server's
// main loop, a stop request that wins over it, and an arm switch that holds wake-ups back until
// the stream has been started. Reset before each thread start, so no stop is left pending.
#include <condition_variable>
#include <mutex>

class StreamWakeup {
  public:
    // Before a thread starts: no stop, no pending wake-up; armed or held back.
    void reset(bool armed) {
        std::lock_guard lock(m_);
        pending_ = false;
        stop_ = false;
        armed_ = armed;
    }
    void arm() {
        std::lock_guard lock(m_);
        armed_ = true;
        cv_.notify_all();
    }
    void notify() {
        std::lock_guard lock(m_);
        pending_ = true;
        cv_.notify_all();
    }
    void request_stop() {
        std::lock_guard lock(m_);
        stop_ = true;
        cv_.notify_all();
    }
    // Waits for a stop (true) or an armed wake-up (false, consumed).
    bool wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return stop_ || (armed_ && pending_); });
        if (stop_) return true;
        pending_ = false;
        return false;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool pending_ = false;
    bool stop_ = false;
    bool armed_ = true;
};
