#pragma once
// Audio threads that may report failures while another thread waits to join them. A report
// from an audio thread waits until the user has seen it; when the box is shown by the very
// thread that is joining (the user-interface thread stopping a capture), a plain join would
// wait forever. So the joiner runs the wait pump (installed by the program: it shows the
// reports queued for it) until the thread has ended.
#include "audio/audio_events.h"

#include <atomic>
#include <thread>
#include <utility>

// The pump is failure_wait_pump (audio/audio_events.h).

class ReportingThread {
  public:
    template <class F> void start(F&& body) {
        ended_.store(false, std::memory_order_relaxed);
        thread_ = std::thread([this, body = std::forward<F>(body)]() mutable {
            body();
            ended_.store(true, std::memory_order_release);
        });
    }
    bool joinable() const { return thread_.joinable(); }
    // Joins, running the wait pump meanwhile.
    void join();

  private:
    std::thread thread_;
    std::atomic<bool> ended_{true};
};
