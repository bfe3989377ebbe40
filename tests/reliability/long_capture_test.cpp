// A long real capture through the program (recording and metronome on, live redraws) on the
// private server: the capture keeps up with the server's clock (no packet lost to an overflow:
// the hops seen match the wall time that passed), every captured sample is recorded, resident
// memory grows only with the recording, and nothing is reported. Prints the CPU time per
// second of audio and the resident memory (figures, not checked against a time).
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "engine/analysis_state.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>

#ifndef LONG_CAPTURE_SECONDS
#define LONG_CAPTURE_SECONDS 180
#endif

using test_support::rss_kib;
using test_support::RSS_MEANINGFUL;

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

// Runs the event loop for ms milliseconds, idle between events.
void run_events_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(LongCapture, KeepsUpWithTheServerAndMemoryFollowsTheRecording) {
    int seconds = LONG_CAPTURE_SECONDS;
    if (const char* s = std::getenv("SORVANA_LONG_CAPTURE_SECONDS")) seconds = std::atoi(s);
    shell_test::init_app();
    ASSERT_NE(shell_test::server(), nullptr);
    shell_test::remove_settings();
    MainWnd* window = shell_test::start_program_for_test();
    ASSERT_NE(window, nullptr);
    ToolbarPanel* panel = window->panel();
    panel->record_check()->click();
    panel->metronome_check()->click();

    AnalysisState& a = analysis;
    panel->start_button()->click();
    ASSERT_TRUE(a.capturing.load());
    // Measure from the first hop on, so that the stream's start-up is not counted.
    ASSERT_TRUE(shell_test::wait_until([&] { return a.hop_index.load() >= 100; }, 20000));
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const uint32_t hops0 = a.hop_index.load();
    const double cpu0 = cpu_seconds();
    const long rss0 = rss_kib();
    const uint32_t capacity0 = a.recording_capacity.load();

    run_events_for(seconds * 1000);

    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const uint32_t hops = a.hop_index.load() - hops0;
    const double cpu = cpu_seconds() - cpu0;
    const long rss1 = rss_kib();
    const uint32_t capacity1 = a.recording_capacity.load();
    panel->start_button()->click();
    EXPECT_FALSE(a.capturing.load());

    const double audio_seconds = hops / 100.0;
    const long growth_kib = static_cast<long>(capacity1 - capacity0) / 1024;
    std::printf("capture: %.1f s of audio in %.1f s; CPU %.4f s per audio second (%.2f%% of a "
                "core); RSS %ld -> %ld KiB (+%ld), recording capacity +%ld KiB\n",
                audio_seconds, wall, cpu / audio_seconds, 100.0 * cpu / wall, rss0, rss1,
                rss1 - rss0, growth_kib);
    ::testing::Test::RecordProperty("cpu_per_audio_second", std::to_string(cpu / audio_seconds));
    ::testing::Test::RecordProperty("rss_start_kib", std::to_string(rss0));
    ::testing::Test::RecordProperty("rss_end_kib", std::to_string(rss1));

    // The server's clock produced wall seconds of audio; the capture lost none of it (a lost
    // packet would leave hops behind; the server buffers far more than the slack below).
    EXPECT_GE(audio_seconds, wall * 0.99 - 1.0) << "hops fell behind the wall time";
    EXPECT_EQ(a.recorded_len.load(), a.hop_index.load() * static_cast<uint32_t>(a.hop_size));
    if (RSS_MEANINGFUL) {
        EXPECT_LT(rss1 - rss0, growth_kib + 32 * 1024) << "memory grew beyond the recording";
    }
    EXPECT_TRUE(shell_test::failures().empty()) << shell_test::failures()[0];
    shell_test::stop_program();
}

} // namespace
