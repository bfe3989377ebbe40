// The real program against audio server faults: the private server is killed during a capture,
// during a playback and while idle, then started again on the same address; a capture source
// is removed between start-up and 開始. Each fault is reported once, the recording and the
// histories survive, stop works, and a later capture or playback starts without a restart.
// A watchdog ends the test with a message if any of this hangs.
#include "app/control_ids.h"
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "audio/device_list.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"
#include "tests/app/shell_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using shell_test::failures;
using shell_test::process_events;
using shell_test::wait_until;

// Aborts the process when not disarmed in time: a hang becomes a failure with its step named.
class Watchdog {
  public:
    Watchdog(const char* what, int seconds) : what_(what) {
        thread_ = std::thread([this, seconds] {
            std::unique_lock lock(m_);
            if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                std::fprintf(stderr, "hang: %s did not finish\n", what_);
                std::abort();
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

  private:
    const char* what_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// What a fault must leave as it was: the recording and the histories below a hop.
struct Kept {
    uint32_t hops = 0, samples = 0;
    std::vector<uint16_t> volume;
    std::vector<int16_t> recording;
};

Kept keep() {
    const AnalysisState& a = analysis;
    Kept k;
    k.hops = a.hop_index.load(std::memory_order_acquire);
    k.samples = a.recorded_len.load(std::memory_order_acquire);
    k.volume.assign(a.volume_history.begin(), a.volume_history.begin() + k.hops);
    k.recording.assign(a.recording, a.recording + k.samples);
    return k;
}

// The kept hops and samples are still there, unchanged.
void expect_kept(const Kept& k) {
    const AnalysisState& a = analysis;
    ASSERT_GE(a.hop_index.load(), k.hops);
    ASSERT_GE(a.recorded_len.load(), k.samples);
    EXPECT_TRUE(std::equal(k.volume.begin(), k.volume.end(), a.volume_history.begin()))
        << "volume history changed";
    EXPECT_TRUE(std::equal(k.recording.begin(), k.recording.end(), a.recording))
        << "recording changed";
}

class ServerFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        ASSERT_NE(shell_test::server(), nullptr) << "private audio server did not start";
        if (!shell_test::server()->running()) {
            ASSERT_TRUE(shell_test::server()->start());
        }
        shell_test::remove_settings();
    }
    void TearDown() override {
        if (!shell_test::server()->running()) shell_test::server()->start();
        if (window) {
            Watchdog dog("shutdown", 30);
            shell_test::stop_program();
        }
    }
    void start_program() {
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
        panel = window->panel();
        ASSERT_TRUE(failures().empty()) << failures()[0];
    }
    // Capture with recording and the metronome on (its clicks reach the capture through the
    // null sink's monitor, so the histories hold levels), until hops more hops have passed.
    void capture(uint32_t hops) {
        if (!panel->record_check()->isChecked()) panel->record_check()->click();
        if (!panel->metronome_check()->isChecked()) panel->metronome_check()->click();
        const uint32_t from = analysis.hop_index.load();
        {
            Watchdog dog("capture start", 30);
            panel->start_button()->click();
        }
        ASSERT_TRUE(analysis.capturing.load());
        ASSERT_TRUE(wait_until([&] { return analysis.hop_index.load() >= from + hops; }, 20000))
            << "capture did not run; failures: " << failures().size();
    }
    void stop_capture() {
        Watchdog dog("capture stop", 30);
        panel->start_button()->click();
        EXPECT_FALSE(analysis.capturing.load());
    }
    // Waits until exactly one report came, then a little longer to see that no more follow.
    void expect_one_report() {
        EXPECT_TRUE(wait_until([] { return !failures().empty(); }, 10000)) << "no report";
        process_events(500);
        EXPECT_EQ(failures().size(), 1u);
        for (const auto& f : failures())
            std::printf("reported: %s\n", f.c_str());
    }
    void kill_server() { shell_test::server()->stop(); }
    void restart_server() {
        ASSERT_TRUE(shell_test::server()->start()) << shell_test::server()->error();
        shell_test::clear_failures();
    }

    MainWnd* window = nullptr;
    ToolbarPanel* panel = nullptr;
};

TEST_F(ServerFaults, KilledDuringCaptureReportsOnceKeepsEverythingAndCapturesAgain) {
    start_program();
    capture(150);
    const Kept before = keep();
    EXPECT_TRUE(std::any_of(before.volume.begin(), before.volume.end(), [](uint16_t v) {
        return v > 0;
    })) << "the clicks did not reach the capture";
    kill_server();
    expect_one_report();
    stop_capture();
    expect_kept(before);
    EXPECT_EQ(analysis.recorded_len.load(),
              analysis.hop_index.load() * static_cast<uint32_t>(analysis.hop_size));
    EXPECT_TRUE(panel->play_button()->isEnabled());

    restart_server();
    const Kept after_stop = keep();
    capture(100);
    EXPECT_TRUE(failures().empty()) << failures()[0];
    stop_capture();
    expect_kept(after_stop); // the new capture continued the timeline, the old part intact
    EXPECT_TRUE(failures().empty());
}

TEST_F(ServerFaults, KilledDuringPlaybackReportsOnceStopWorksAndPlaysAgain) {
    start_program();
    capture(200);
    stop_capture();
    const Kept recorded = keep();
    ASSERT_TRUE(panel->play_button()->isEnabled());

    panel->play_button()->click();
    ASSERT_TRUE(analysis.playing.load());
    ASSERT_TRUE(wait_until([] { return analysis.play_pos.load() > 8820; }, 10000));
    kill_server();
    expect_one_report();
    {
        Watchdog dog("playback stop", 30);
        panel->play_button()->click(); // 停止
    }
    EXPECT_FALSE(analysis.playing.load());
    EXPECT_EQ(panel->play_button()->text(), ui_text(res::PANEL, ids::PLAY));
    EXPECT_TRUE(panel->start_button()->isEnabled());
    expect_kept(recorded);
    EXPECT_EQ(analysis.recorded_len.load(), recorded.samples);

    restart_server();
    const uint32_t from = analysis.play_pos.load();
    panel->play_button()->click();
    EXPECT_TRUE(analysis.playing.load());
    EXPECT_TRUE(wait_until([&] { return analysis.play_pos.load() > from + 4410; }, 10000))
        << "playback did not run after the restart";
    EXPECT_TRUE(failures().empty()) << failures()[0];
    Watchdog dog("playback stop", 30);
    if (analysis.playing.load()) panel->play_button()->click();
}

TEST_F(ServerFaults, KilledWhileIdleReportsAtTheNextStartThenStartsAfterRestart) {
    start_program();
    kill_server();
    process_events(300);
    EXPECT_TRUE(failures().empty()) << "nothing was in use: " << failures()[0];
    {
        Watchdog dog("capture start without a server", 30);
        panel->start_button()->click();
    }
    EXPECT_FALSE(analysis.capturing.load());
    expect_one_report();

    restart_server();
    capture(100); // the caption says 停止 after the failed start; this click starts again
    EXPECT_TRUE(failures().empty()) << failures()[0];
    stop_capture();
    EXPECT_TRUE(failures().empty());
}

TEST_F(ServerFaults, SourceRemovedBeforeStartIsReportedAndAnotherSourceWorks) {
    const int module = shell_test::server()->load_null_sink("going_sink", 48000, "Going");
    ASSERT_GE(module, 0);
    start_program();
    int going = -1;
    for (size_t k = 0; k < capture_source_names.size(); ++k)
        if (capture_source_names[k] == "going_sink.monitor") going = static_cast<int>(k);
    ASSERT_GT(going, 0) << "the extra source is not listed";
    ASSERT_TRUE(shell_test::server()->unload_module(module));

    panel->device_combo()->setCurrentIndex(going);
    {
        Watchdog dog("capture start on a removed source", 30);
        panel->start_button()->click();
    }
    EXPECT_FALSE(analysis.capturing.load());
    expect_one_report();

    shell_test::clear_failures();
    panel->device_combo()->setCurrentIndex(0);
    capture(100);
    EXPECT_TRUE(failures().empty()) << failures()[0];
    stop_capture();
}

} // namespace
