#pragma once
// Wake-up of one audio thread: an auto-reset "work handed over" signal from the server's main
// loop and a stop request that wins over it. Reset before each thread start, so no stop is left
// pending. One thread waits on an object.
//
// On Linux the signal is one atomic word and a futex on it: a hand-over is one atomic operation,
// plus one wake call only while the thread sleeps; the woken thread takes no lock (a condition
// variable costs two wake calls per broadcast and one more at the waiter's unlock). Elsewhere a
// mutex and a condition variable; waiters are woken after the mutex is released, so a woken
// thread never blocks on it again.
#include <cstdint>

#if defined(__linux__)
#include <atomic>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

class StreamWakeup {
  public:
    // Before a thread starts: no stop, no pending wake-up.
    void reset() { state_.store(0, std::memory_order_release); }
    void notify() { raise(PENDING); }
    void request_stop() { raise(STOP); }
    // Waits for a stop (true) or a wake-up (false, consumed).
    bool wait() {
        uint32_t s = state_.load(std::memory_order_acquire);
        for (;;) {
            if (s & STOP) return true;
            if (s & PENDING) {
                if (state_.compare_exchange_weak(s, s & ~(PENDING | SLEEPING),
                                                 std::memory_order_acquire))
                    return false;
                continue;
            }
            // Announce the sleep; a signal raised after this sees it and wakes the thread, one
            // raised before changed the word and the exchange fails.
            if (!(s & SLEEPING) &&
                !state_.compare_exchange_weak(s, s | SLEEPING, std::memory_order_acquire))
                continue;
            // Sleeps only while the word is still "sleeping, nothing pending".
            futex(FUTEX_WAIT_PRIVATE, s | SLEEPING);
            s = state_.load(std::memory_order_acquire);
        }
    }

  private:
    static constexpr uint32_t PENDING = 1, STOP = 2, SLEEPING = 4;

    void raise(uint32_t bit) {
        if (state_.fetch_or(bit, std::memory_order_acq_rel) & SLEEPING)
            futex(FUTEX_WAKE_PRIVATE, 1);
    }
    void futex(int op, uint32_t value) {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), op, value, nullptr, nullptr, 0);
    }

    std::atomic<uint32_t> state_{0};
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
};

#else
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
        cv_.notify_one();
    }
    void request_stop() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_one();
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
#endif
