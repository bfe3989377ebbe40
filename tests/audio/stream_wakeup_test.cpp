// Stream wake-up: a signal given before the wait is not lost, several coalesce into one, a stop
// wins over a pending signal and stays until reset, and a thread that waits is woken for every
// hand-over from another thread (a lost wake-up hangs the hand-over loop, which a deadline ends).
#include "audio/stream_wakeup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

TEST(StreamWakeup, SignalsCoalesceAndStopWins) {
    StreamWakeup w;
    w.reset();
    w.notify();
    w.notify();
    EXPECT_FALSE(w.wait()); // both signals taken by one wait
    w.notify();
    w.request_stop();
    EXPECT_TRUE(w.wait()); // stop before the pending signal
    EXPECT_TRUE(w.wait()); // and it stays
    w.reset();
    w.notify();
    EXPECT_FALSE(w.wait());
}

// The waiter counts its wake-ups and answers each; the notifier hands over the next one only
// after the answer, so every signal finds the waiter asleep or about to sleep.
TEST(StreamWakeup, EveryHandOverWakesTheWaiter) {
    constexpr int ROUNDS = 20000;
    StreamWakeup w;
    w.reset();
    std::atomic<int> answered{0};
    std::atomic<bool> abandoned{false};
    std::thread waiter([&] {
        while (!w.wait())
            answered.fetch_add(1, std::memory_order_release);
    });
    auto handovers = std::async(std::launch::async, [&] {
        for (int k = 0; k < ROUNDS; ++k) {
            w.notify();
            while (answered.load(std::memory_order_acquire) <= k) {
                if (abandoned.load()) return;
                std::this_thread::yield();
            }
        }
    });
    const bool done = handovers.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    abandoned = true;
    w.request_stop(); // also ends a waiter that a lost signal left asleep
    waiter.join();
    handovers.wait();
    EXPECT_TRUE(done) << "a hand-over was not answered; answered " << answered.load();
    EXPECT_EQ(answered.load(), ROUNDS);
}

// A stop requested while the thread sleeps wakes it.
TEST(StreamWakeup, StopWakesASleepingWaiter) {
    StreamWakeup w;
    w.reset();
    std::atomic<bool> stopped{false};
    std::thread waiter([&] {
        while (!w.wait()) {
        }
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    w.request_stop();
    waiter.join();
    EXPECT_TRUE(stopped.load());
}

} // namespace
