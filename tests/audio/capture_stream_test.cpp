// Capture from a null sink's monitor on a private server: a tone played by a second client is
// read as A4 within 0.3 s of its start at 44100 and 48000 Hz, silence gives no pitch, start and
// stop apply their UI effects, a same-entry restart keeps the set-up and another entry redoes it,
// and the metronome recorded during capture clicks every 0.5 s.
#include "audio/audio_backend.h"
#include "audio/capture_session.h"
#include "audio/click_sound.h"
#include "audio/device_list.h"
#include "audio/mixer.h"
#include "audio/render_session.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/pulse_server.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

using namespace audio_test;
using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::PulseServer;

namespace {

std::atomic<int> live_redraws{0};

class Capture : public ::testing::Test {
  protected:
    void start_server(int rate) {
        server = std::make_unique<PulseServer>(rate, "capture_sink");
        ASSERT_TRUE(server->start()) << server->error();
        // A connection to a server of an earlier test must have noticed its end.
        ASSERT_TRUE(wait_until([] { return !audio_connected(); }, 5s) || audio_connect() == 0);
        ASSERT_TRUE(enumerate_capture_devices());
        ASSERT_TRUE(enumerate_render_devices());
        monitor = capture_index_of(server->monitor_name());
        ASSERT_GT(monitor, 0);
    }
    void SetUp() override {
        live_redraws = 0;
        capture_live_redraw = [] { ++live_redraws; };
        settings.metronome = false;
        analysis.recording_enabled = false;
        analysis.vol_threshold = 7000;
        analysis_clear();
    }
    void TearDown() override {
        if (analysis.capturing) capture_stop();
        capture_live_redraw = nullptr;
        settings.metronome = false;
        analysis.recording_enabled = false;
        if (server) server->stop();
        wait_until([] { return !audio_connected(); }, 5s);
    }

    // Plays samples into the test sink with pacat and waits for it to end.
    void play(const std::vector<int16_t>& mono, int rate) {
        const std::string path = server->folder() + "/play.raw";
        write_raw_stereo(path, mono);
        ChildProcess pacat;
        ASSERT_TRUE(
            pacat.spawn({"pacat", "--playback", "--device=" + server->sink_name(), "--format=s16le",
                         "--rate=" + std::to_string(rate), "--channels=2", "--raw", path}));
        const double seconds = double(mono.size()) / rate;
        EXPECT_EQ(pacat.wait(int(seconds * 1000) + 10000), 0);
    }

    std::unique_ptr<PulseServer> server;
    int monitor = -1;
    ReportRecorder reports;
};

uint32_t hops() {
    return analysis.hop_index.load();
}
uint16_t level(uint32_t h) {
    return analysis.volume_history[h % analysis.history_len];
}
double pitch(uint32_t h) {
    return analysis.pitch_history[h % analysis.history_len];
}

} // namespace

TEST_F(Capture, ToneOnMonitorReadsA4Quickly) {
    for (const int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        start_server(rate);
        analysis_clear();
        live_redraws = 0;
        capture_start(monitor);
        ASSERT_TRUE(analysis.capturing.load());
        EXPECT_EQ(analysis.sample_rate, rate);
        play(tone(rate, 440.0, 6000, 0.6, 1.2), rate);
        std::this_thread::sleep_for(200ms);
        capture_stop();
        EXPECT_FALSE(analysis.capturing.load());

        const uint32_t n = hops();
        ASSERT_GT(n, 150u);
        uint32_t start = n;
        for (uint32_t h = 0; h < n && start == n; ++h)
            if (level(h) >= 7000) start = h;
        ASSERT_LT(start, n) << "the tone never reached the capture";
        for (uint32_t h = 0; h < start; ++h)
            ASSERT_FALSE(pitch(h) > 0) << "pitch in silence " << h;
        uint32_t first = n;
        for (uint32_t h = start; h < n && first == n; ++h)
            if (pitch(h) > 0) first = h;
        EXPECT_LE(first, start + 30) << "no pitch within 0.3 s of the tone's start";
        int near_a4 = 0, pitched = 0;
        for (uint32_t h = first; h < start + 110 && h < n; ++h) {
            if (!(pitch(h) > 0)) continue;
            ++pitched;
            near_a4 += std::abs(pitch(h) - 440.0) < 2.0;
        }
        EXPECT_GE(near_a4, pitched * 9 / 10) << near_a4 << " of " << pitched;
        EXPECT_GT(pitched, 80);
        // One live redraw per packet that completes a hop: never more than once per hop.
        EXPECT_LE(live_redraws.load(), int(n) + 1);
        EXPECT_GE(live_redraws.load(), int(n) / 3);
        server->stop();
        wait_until([] { return !audio_connected(); }, 5s);
    }
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(Capture, SilenceGivesNoPitch) {
    start_server(44100);
    capture_start(monitor);
    ASSERT_TRUE(analysis.capturing.load());
    std::this_thread::sleep_for(800ms);
    capture_stop();
    ASSERT_GT(hops(), 50u);
    for (uint32_t h = 0; h < hops(); ++h) {
        ASSERT_EQ(level(h), 0) << h;
        ASSERT_EQ(pitch(h), 0.0) << h;
    }
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(Capture, StartAndStopApplyUiAndReuseTheSetUp) {
    start_server(44100);
    const int other_module = server->load_null_sink("other_sink", 48000, "Other");
    ASSERT_GE(other_module, 0);
    ASSERT_TRUE(enumerate_capture_devices());
    const int other = capture_index_of("other_sink.monitor");
    ASSERT_GT(other, 0);
    EventRecorder events;

    analysis.recording_enabled = true;
    capture_start(monitor);
    ASSERT_TRUE(analysis.capturing.load());
    EXPECT_EQ(events.names(), std::vector<std::string>{"capture_started"});
    ASSERT_TRUE(wait_until([] { return hops() >= 30; }, 5s));
    events.clear();
    capture_stop();
    const int32_t last = int32_t(hops()) - 1;
    // Stopped at the newest hop with a recording (the program shows it ready to play and save).
    ASSERT_EQ(events.names(), std::vector<std::string>{"capture_stopped"});
    EXPECT_EQ(events.events()[0].last_hop, last);
    EXPECT_TRUE(events.events()[0].recorded);
    EXPECT_EQ(graph_view.view_hop.load(), last);
    EXPECT_EQ(analysis.play_pos.load(), 0u);
    EXPECT_GT(analysis.recorded_len.load(), 0u);
    EXPECT_EQ(analysis.recorded_len.load() % 441, 0u);
    EXPECT_EQ(active_device, monitor);

    // Same entry: no new set-up, the timeline continues and the histories stay.
    const uint32_t before = hops();
    const uint32_t mark = (before + 3000) % analysis.history_len;
    analysis.volume_history[mark] = 12345;
    analysis.recording_enabled = false;
    capture_start(monitor);
    ASSERT_TRUE(analysis.capturing.load());
    ASSERT_TRUE(wait_until([&] { return hops() >= before + 10; }, 5s));
    events.clear();
    capture_stop();
    EXPECT_GE(hops(), before + 10);
    EXPECT_EQ(analysis.volume_history[mark], 12345);
    // Recording off: stopped without a recording, and play_pos is the render stream's.
    ASSERT_EQ(events.names(), std::vector<std::string>{"capture_stopped"});
    EXPECT_EQ(events.events()[0].last_hop, int32_t(hops()) - 1);
    EXPECT_FALSE(events.events()[0].recorded);
    EXPECT_GT(analysis.play_pos.load(), before * 441);

    // Another entry: the whole set-up, at that source's rate.
    capture_start(other);
    ASSERT_TRUE(analysis.capturing.load());
    EXPECT_EQ(analysis.sample_rate, 48000);
    capture_stop();
    EXPECT_EQ(active_device, other);

    // A stale set-up (a file import set the sizes) is done again for the same entry.
    analysis_setup(44100);
    analysis.device_setup_stale = true;
    capture_start(other);
    ASSERT_TRUE(analysis.capturing.load());
    EXPECT_EQ(analysis.sample_rate, 48000);
    EXPECT_FALSE(analysis.device_setup_stale.load());
    capture_stop();
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(Capture, MetronomeDuringCaptureClicksEveryHalfSecond) {
    start_server(44100);
    ASSERT_TRUE(load_click_sound());
    ASSERT_TRUE(setup_render_stream());
    settings.metronome = true;
    settings.rhythm_bpm = 120;
    settings.rhythm_ms = 0;
    settings.metronome_beat = 1;
    settings.metronome_style = 0;
    analysis.recording_enabled = true;
    const uint32_t dropouts_before = render_underflow_count() + capture_overflow_count();
    capture_start(monitor); // the render stream plays into the same sink
    ASSERT_TRUE(analysis.capturing.load());
    EXPECT_EQ(render_rate, 44100);
    std::this_thread::sleep_for(10500ms);
    capture_stop();
    const uint32_t dropouts = render_underflow_count() + capture_overflow_count() - dropouts_before;
    const uint32_t len = analysis.recorded_len.load();
    std::vector<int16_t> rec(analysis.recording, analysis.recording + len);
    auto onsets = click_onsets(rec, 3000, 4410);
    // PipeWire may play a new stream's first cycle (256 frames) as silence, so the click at
    // the start of the timeline can reach the recording cut, its onset late: only the clicks
    // after it are spaced as rendered there.
    if (test_support::pipewire_requested() && !onsets.empty()) onsets.erase(onsets.begin());
    ASSERT_GE(onsets.size(), 19u);
    expect_click_spacing(onsets, 22050.0, 44.1, dropouts);
    EXPECT_TRUE(reports.messages().empty());
}
