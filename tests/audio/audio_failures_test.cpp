// Failures against a real server: no server at all, a device removed between the listing and
// the start, the server killed during capture and during playback. Each is reported with its
// code and site, nothing hangs, a stop after it is harmless, and a later start works again once
// the server is back.
#include "audio/audio_backend.h"
#include "audio/capture_session.h"
#include "audio/click_sound.h"
#include "audio/device_list.h"
#include "audio/mixer.h"
#include "audio/render_session.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/pulse_server.h"

#include <future>
#include <gtest/gtest.h>

using namespace audio_test;
using namespace std::chrono_literals;
using test_support::PulseServer;

namespace {

class AudioFailures : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error();
        ASSERT_TRUE(wait_until([] { return !audio_connected(); }, 5s) || audio_connect() == 0);
        analysis.recording_enabled = false;
        settings.metronome = false;
    }
    void TearDown() override {
        if (analysis.capturing) capture_stop();
        stop_playback();
        server.stop();
        wait_until([] { return !audio_connected(); }, 5s);
    }
    void kill_server() {
        server.stop();
        ASSERT_TRUE(wait_until([] { return !audio_connected(); }, 5s));
    }
    // Runs f on another thread and fails (instead of hanging) when it takes over 10 s.
    void bounded(const char* what, const std::function<void()>& f) {
        auto done = std::async(std::launch::async, f);
        ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << what << " hangs";
    }

    PulseServer server{44100, "failure_sink"};
    ReportRecorder reports;
};

} // namespace

TEST_F(AudioFailures, NoServerIsReportedOnceAndStartsLaterWork) {
    kill_server();
    ASSERT_TRUE(enumerate_capture_devices()); // not fatal: the program starts anyway
    ASSERT_TRUE(enumerate_render_devices());
    EXPECT_EQ(capture_device_names, std::vector<std::string>{"Default Multimedia Device"});
    EXPECT_EQ(render_device_names, std::vector<std::string>{"Default Multimedia Device"});
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_EQ(reports.messages()[0].rfind("code : 88890010 ", 0), 0u) << reports.messages()[0];
    EXPECT_NE(reports.messages()[0].find(":3373)"), std::string::npos);

    struct Attempt {
        const char* what;
        std::function<void()> run;
        const char* site;
    };
    EventRecorder events;
    const Attempt attempts[] = {
        {"render set-up", [] { EXPECT_FALSE(setup_render_stream()); }, ":2148)"},
        {"capture start, default entry", [] { capture_start(0); }, ":1348)"},
        {"playback start", [] { start_playback(); }, ":2148)"},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.what);
        reports.clear();
        events.clear();
        bounded(a.what, a.run);
        ASSERT_EQ(reports.messages().size(), 1u);
        EXPECT_EQ(reports.count("code : 88890010 "), 1) << reports.messages()[0];
        EXPECT_EQ(reports.count(a.site), 1) << reports.messages()[0];
        EXPECT_FALSE(analysis.capturing.load());
        EXPECT_FALSE(analysis.playing.load());
    }
    // The failed playback start said so after its start (the program puts its controls back).
    EXPECT_EQ(events.names(),
              (std::vector<std::string>{"playback_started", "playback_not_started"}));
    reports.clear();
    bounded("stops after failed starts", [] {
        capture_stop();
        stop_playback();
    });
    EXPECT_TRUE(reports.messages().empty());

    // The server comes back: the next starts connect again.
    ASSERT_TRUE(server.start()) << server.error();
    const uint32_t before = analysis.hop_index.load();
    capture_start(0);
    EXPECT_TRUE(analysis.capturing.load());
    EXPECT_TRUE(wait_until([&] { return analysis.hop_index.load() >= before + 20; }, 5s));
    bounded("capture stop", [] { capture_stop(); });
    EXPECT_TRUE(reports.messages().empty()) << reports.messages()[0];
}

TEST_F(AudioFailures, DeviceRemovedAfterListing) {
    const int module = server.load_null_sink("gone_sink", 44100, "Gone");
    ASSERT_GE(module, 0);
    ASSERT_TRUE(enumerate_capture_devices());
    const int gone = capture_index_of("gone_sink.monitor");
    const int kept = capture_index_of(server.monitor_name());
    ASSERT_GT(gone, 0);
    ASSERT_GT(kept, 0);
    ASSERT_TRUE(server.unload_module(module));

    bounded("start on a removed device", [&] { capture_start(gone); });
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_EQ(reports.count("code : 88890004 "), 1) << reports.messages()[0];
    EXPECT_EQ(reports.count(":1366)"), 1) << reports.messages()[0];
    EXPECT_FALSE(analysis.capturing.load());
    bounded("stop after the failed start", [] { capture_stop(); });

    // An entry past the list is refused the same way, at the list lookup.
    reports.clear();
    capture_start(int32_t(capture_device_names.size()));
    EXPECT_EQ(reports.count(":1357)"), 1);
    EXPECT_FALSE(analysis.capturing.load());

    reports.clear();
    const uint32_t before = analysis.hop_index.load();
    capture_start(kept);
    EXPECT_TRUE(analysis.capturing.load());
    // No stop signal was left behind for the new capture thread: it takes packets.
    EXPECT_TRUE(wait_until([&] { return analysis.hop_index.load() >= before + 20; }, 5s));
    bounded("capture stop", [] { capture_stop(); });
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(AudioFailures, ServerKilledDuringCaptureAndPlayback) {
    ASSERT_TRUE(enumerate_capture_devices());
    ASSERT_TRUE(setup_render_stream());
    ASSERT_TRUE(load_click_sound());
    settings.metronome = true;
    capture_start(capture_index_of(server.monitor_name()));
    ASSERT_TRUE(analysis.capturing.load());
    std::this_thread::sleep_for(300ms);
    kill_server();
    std::this_thread::sleep_for(300ms);
    bounded("capture stop after the server died", [] { capture_stop(); });
    EXPECT_FALSE(analysis.capturing.load());
    // One report for the lost output, not one per block.
    EXPECT_LE(reports.messages().size(), 1u);

    // Playback on a server that then dies.
    ASSERT_TRUE(server.start()) << server.error();
    reports.clear();
    analysis.recording_enabled = true;
    capture_start(0);
    ASSERT_TRUE(analysis.capturing.load());
    std::this_thread::sleep_for(1500ms);
    bounded("capture stop", [] { capture_stop(); });
    ASSERT_GT(analysis.recorded_len.load(), 44100u);
    EXPECT_TRUE(reports.messages().empty());
    start_playback();
    ASSERT_TRUE(analysis.playing.load());
    kill_server();
    ASSERT_TRUE(wait_until([this] { return reports.messages().size() >= 1; }, 5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reports.messages().size(), 1u);
    bounded("playback stop after the server died", [] { stop_playback(); });
    EXPECT_FALSE(analysis.playing.load());

    // And back again.
    ASSERT_TRUE(server.start()) << server.error();
    reports.clear();
    analysis.play_pos = 0;
    start_playback();
    EXPECT_TRUE(analysis.playing.load());
    // The new render thread runs: the play position moves on past the first block.
    EXPECT_TRUE(wait_until([] { return analysis.play_pos.load() > 2 * render_buffer_frames; }, 5s));
    bounded("playback stop", [] { stop_playback(); });
    EXPECT_TRUE(reports.messages().empty());
}
