#pragma once
// Wake-up of one audio thread: an auto-reset "work handed over" signal from the server's main
// loop and a stop request that wins over it. Reset before each thread start, so no stop is left
// pending.
// Waiters are woken after the mutex is released, so a woken thread never blocks on it again.
#include <condition_variable>
#include <mutex>

class StreamWakeup {
  public:
    // Before a thread starts: no stop, no pending wake-up.
    void reset() {
        std::lock_guard lock(m_);
        pending_ = false;
        stop_ = false;
    }
    void notify() {
        {
            std::lock_guard lock(m_);
            pending_ = true;
        }
        cv_.notify_all();
    }
    void request_stop() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
    }
    // Waits for a stop (true) or a wake-up (false, consumed).
    bool wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return stop_ || pending_; });
        if (stop_) return true;
        pending_ = false;
        return false;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool pending_ = false;
    bool stop_ = false;
};
