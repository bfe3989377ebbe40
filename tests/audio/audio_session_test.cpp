// The audio session on the fake backend (no server): capture start and stop run their steps in
// order and reuse the set-up; holes arrive as silent packets; a clear pressed during capture is
// applied between two packets; playback plays the recording after one silent block and ends
// once; each failing step is reported at its site; a failure event of either stream is handled
// without a hang and a later start works again; a lost device is handed over to the program once
// (a lost connection is not) and a lost output ends the playback as its end does; the device
// lists follow their naming rules.
#include "audio/capture_session.h"
#include "audio/device_list.h"
#include "audio/mixer.h"
#include "audio/render_session.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/fake_audio_backend.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace audio_test;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

namespace {

std::atomic<int> end_calls{0};

class Session : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }
    void start(const fake_audio::Config& config) {
        fake_audio::reset(config);
        active_device = -1;
        render_rate = 0;
        click_samples = nullptr;
        click_len = 0;
        settings.metronome = false;
        analysis.recording_enabled = false;
        analysis.device_setup_stale = false;
        analysis_setup(44100);
        analysis_clear();
        end_calls = 0;
        mixer_end_of_playback = [] { ++end_calls; };
        ASSERT_TRUE(enumerate_capture_devices());
        ASSERT_TRUE(enumerate_render_devices());
        fake_audio::clear_calls();
    }
    void TearDown() override {
        if (analysis.capturing) capture_stop();
        if (analysis.playing) stop_playback();
        render_thread_join();
        mixer_end_of_playback = nullptr;
        analysis.recording_enabled = false;
        fake_audio::reset();
    }
    static uint32_t hops() { return analysis.hop_index.load(); }

    ReportRecorder reports;
};

// Stereo frames of packets whose samples all hold one value per packet: 1, 2, 3, ...
std::vector<int16_t> numbered_packets(int count, uint32_t frames) {
    std::vector<int16_t> out;
    for (int k = 1; k <= count; ++k)
        out.insert(out.end(), size_t(frames) * 2, int16_t(k));
    return out;
}

} // namespace

TEST_F(Session, CaptureStartAndStopRunTheirStepsInOrder) {
    EventRecorder events;
    analysis.recording_enabled = true;
    capture_start(1);
    ASSERT_TRUE(analysis.capturing.load());
    EXPECT_EQ(fake_audio::calls(),
              (Calls{"connect", "capture_open fake_source", "connect", "render_open 0",
                     "render_write", "render_resume", "capture_resume"}));
    EXPECT_EQ(events.names(), Calls{"capture_started"});
    ASSERT_TRUE(wait_until([] { return hops() >= 30; }, 5s));
    fake_audio::clear_calls();
    events.clear();
    capture_stop();
    EXPECT_FALSE(analysis.capturing.load());
    EXPECT_EQ(fake_audio::calls(),
              (Calls{"capture_pause", "capture_flush", "render_pause", "render_flush"}));
    ASSERT_EQ(events.names(), Calls{"capture_stopped"});
    EXPECT_EQ(events.events()[0].last_hop, int32_t(hops()) - 1);
    EXPECT_TRUE(events.events()[0].recorded);
    EXPECT_EQ(analysis.recorded_len.load(), hops() * 441);
    EXPECT_EQ(active_device, 1);

    // The same entry again: the streams are kept, only resumed.
    fake_audio::clear_calls();
    capture_start(1);
    ASSERT_TRUE(analysis.capturing.load());
    EXPECT_EQ(fake_audio::calls(), (Calls{"render_write", "render_resume", "capture_resume"}));
    capture_stop();

    // A stale set-up (a file import set the sizes) opens the stream again.
    analysis.device_setup_stale = true;
    fake_audio::clear_calls();
    capture_start(1);
    EXPECT_EQ(fake_audio::calls().at(1), "capture_open fake_source");
    EXPECT_FALSE(analysis.device_setup_stale.load());
    capture_stop();
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(Session, HolesArriveAsSilentPacketsAndLevelsFollow) {
    const uint32_t packet = 441;
    std::vector<int16_t> loud(size_t(packet) * 10 * 2, 9000); // level 18000 in mono
    fake_audio::queue_capture_samples(loud);
    fake_audio::queue_capture_hole(packet * 10);
    fake_audio::queue_capture_samples(loud);
    analysis.recording_enabled = true;
    capture_start(1);
    ASSERT_TRUE(wait_until([] { return fake_audio::delivered_packets() >= 25; }, 5s));
    capture_stop();
    ASSERT_GE(hops(), 30u);
    ASSERT_GE(analysis.recorded_len.load(), 30u * packet);
    for (uint32_t h = 0; h < 30; ++h) {
        const bool hole = h >= 10 && h < 20;
        EXPECT_EQ(analysis.volume_history[h], hole ? 0 : 18000) << h;
        for (uint32_t k = h * packet; k < (h + 1) * packet; ++k)
            ASSERT_EQ(analysis.recording[k], hole ? 0 : 18000) << k;
    }
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(Session, ClearDuringCaptureIsAppliedBetweenPackets) {
    const uint32_t packet = 441;
    fake_audio::queue_capture_samples(numbered_packets(3000, packet));
    analysis.recording_enabled = true;
    capture_start(1);
    ASSERT_TRUE(wait_until([] { return hops() >= 40; }, 5s));
    analysis_clear(); // while capturing: a request the capture thread applies
    ASSERT_TRUE(wait_until([] { return !analysis.clear_requested.load(); }, 5s));
    ASSERT_TRUE(wait_until([] { return hops() >= 20; }, 5s));
    capture_stop();
    // Hop k of the timeline after the clear is the k-th whole packet after it.
    const uint32_t n = analysis.recorded_len.load();
    ASSERT_EQ(n, hops() * packet);
    const int16_t first = analysis.recording[0];
    EXPECT_GT(first, 2 * 40) << "the clear was not applied";
    for (uint32_t k = 0; k < n; ++k)
        ASSERT_EQ(analysis.recording[k], first + 2 * int16_t(k / packet)) << k;
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(Session, PlaybackPlaysTheRecordingAfterOneSilentBlockAndEndsOnce) {
    std::vector<int16_t> rec(44100);
    uint32_t x = 12345;
    for (auto& v : rec) {
        x = x * 1664525u + 1013904223u;
        v = int16_t(int((x >> 16) % 16000) - 8000);
    }
    analysis_open_recording();
    analysis_reserve_recording(uint32_t(rec.size()));
    std::copy(rec.begin(), rec.end(), analysis.recording);
    analysis.recorded_len = uint32_t(rec.size());
    analysis.play_pos = 0;
    EventRecorder events;

    start_playback();
    ASSERT_TRUE(analysis.playing.load());
    EXPECT_EQ(fake_audio::calls(),
              (Calls{"connect", "render_open 0", "render_write", "render_resume"}));
    ASSERT_TRUE(wait_until([] { return end_calls.load() > 0; }, 10s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(end_calls.load(), 1);
    stop_playback(); // what the program's end-of-playback handler does
    EXPECT_FALSE(analysis.playing.load());
    EXPECT_EQ(events.names(), (Calls{"playback_started", "playback_stopped"}));

    const std::vector<int16_t> heard = fake_audio::rendered_left();
    const size_t first = render_buffer_frames;
    ASSERT_GE(heard.size(), rec.size() - render_buffer_frames);
    for (size_t k = 0; k < first; ++k)
        ASSERT_EQ(heard[k], 0) << "first block not silent at " << k;
    for (size_t k = first; k + render_buffer_frames < rec.size(); ++k)
        ASSERT_EQ(heard[k], rec[k]) << k;
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(Session, EachFailingStepIsReportedAtItsSite) {
    struct Case {
        const char* what;
        int32_t entry;
        AudioOpenStep step;
        const char* site;
        bool capturing; // the capture goes on (without the metronome's output), else it has
                        // been stopped again
    };
    const Case cases[] = {
        {"capture_open", 0, AudioOpenStep::device, ":1348)", false},
        {"capture_open", 1, AudioOpenStep::device, ":1366)", false},
        {"capture_open", 1, AudioOpenStep::activate, ":1366)", false},
        {"capture_open", 1, AudioOpenStep::initialize, ":1399)", false},
        {"capture_resume", 1, AudioOpenStep::device, ":1549)", false},
        {"render_open", 1, AudioOpenStep::device, ":2148)", true},
        {"render_open", 1, AudioOpenStep::activate, ":2170)", true},
        {"render_open", 1, AudioOpenStep::initialize, ":2205)", true},
        {"render_open", 1, AudioOpenStep::buffer, ":2240)", true},
        {"render_resume", 1, AudioOpenStep::device, ":1541)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.site);
        start({});
        reports.clear();
        fake_audio::fail_next(c.what, 0x7777, c.step);
        EXPECT_EQ(capture_start(c.entry), c.capturing);
        ASSERT_EQ(reports.messages().size(), 1u);
        EXPECT_EQ(reports.count("code : 7777 fake error 30583(sorvana.cpp"), 1)
            << reports.messages()[0];
        EXPECT_EQ(reports.count(c.site), 1) << reports.messages()[0];
        EXPECT_EQ(analysis.capturing.load(), c.capturing);
        capture_stop();
        EXPECT_FALSE(analysis.capturing.load());
        EXPECT_EQ(reports.messages().size(), 1u);
    }

    // No server: reported with the connection's error at the start's own site.
    start({});
    reports.clear();
    fake_audio::reset(fake_audio::Config{.server_up = false});
    capture_start(0);
    EXPECT_EQ(reports.count(":1348)"), 1);
    start_playback();
    EXPECT_EQ(reports.count(":2148)"), 1);
    EXPECT_EQ(reports.count("code : 7002 "), 2);
    EXPECT_FALSE(analysis.capturing.load());
    EXPECT_FALSE(analysis.playing.load());
    // An entry past the list, at the list lookup.
    start({});
    reports.clear();
    capture_start(int32_t(capture_device_names.size()));
    EXPECT_EQ(reports.count("code : 7001 "), 1);
    EXPECT_EQ(reports.count(":1357)"), 1);
}

TEST_F(Session, StreamFailureEventsEndNothingAndLaterStartsWork) {
    // The render stream fails during playback: one report, the render thread ends, the stop
    // after it is harmless and the next start opens the stream again.
    analysis_open_recording();
    analysis_reserve_recording(44100 * 5);
    analysis.recorded_len = 44100 * 5;
    analysis.play_pos = 0;
    start_playback();
    ASSERT_TRUE(analysis.playing.load());
    ASSERT_TRUE(wait_until([] { return analysis.play_pos.load() > 4 * render_buffer_frames; }, 5s));
    fake_audio::fail_render_stream(0x7003);
    ASSERT_TRUE(wait_until([this] { return !reports.messages().empty(); }, 5s));
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_EQ(reports.count("code : 7003 "), 1) << reports.messages()[0];
    EXPECT_EQ(reports.count(":2270)"), 1) << reports.messages()[0];
    stop_playback();
    EXPECT_FALSE(analysis.playing.load());
    EXPECT_EQ(reports.messages().size(), 1u);
    fake_audio::clear_calls();
    reports.clear();
    analysis.play_pos = 0;
    start_playback();
    EXPECT_EQ(fake_audio::calls().at(1), "render_open 0");
    const uint32_t pos = analysis.play_pos.load();
    EXPECT_TRUE(wait_until([&] { return analysis.play_pos.load() > pos + 1000; }, 5s));
    stop_playback();

    // The capture stream fails: the session receives the event, the capture runs on until it
    // is stopped, and the next start of the same entry opens the stream again.
    const uint32_t failures = capture_stream_failure_count();
    capture_start(1);
    ASSERT_TRUE(analysis.capturing.load());
    fake_audio::fail_capture_stream(0x7004);
    ASSERT_TRUE(wait_until([&] { return capture_stream_failure_count() == failures + 1; }, 5s));
    EXPECT_TRUE(analysis.capturing.load());
    capture_stop();
    EXPECT_FALSE(analysis.capturing.load());
    fake_audio::clear_calls();
    capture_start(1);
    EXPECT_EQ(fake_audio::calls().at(1), "capture_open fake_source");
    const uint32_t before = hops();
    EXPECT_TRUE(wait_until([&] { return hops() >= before + 20; }, 5s));
    capture_stop();
    EXPECT_TRUE(reports.messages().empty());
}

std::atomic<int> device_lost_calls{0};

TEST_F(Session, ADeviceLossIsHandedOverOnceAndALostConnectionIsNot) {
    device_lost_calls = 0;
    capture_device_lost = [] { ++device_lost_calls; };
    // Capture: the loss of the device is handed over once, with its error; the program then
    // stops the capture and reports it at the capture thread's site.
    capture_start(1);
    ASSERT_TRUE(analysis.capturing.load());
    fake_audio::fail_capture_stream(0x7005);
    ASSERT_TRUE(wait_until([] { return device_lost_calls.load() == 1; }, 5s));
    EXPECT_EQ(capture_take_device_loss(), 0x7005);
    EXPECT_EQ(capture_take_device_loss(), 0) << "taken once";
    capture_stop();
    report_capture_device_loss(0x7005);
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_EQ(reports.count("code : 7005 "), 1) << reports.messages()[0];
    EXPECT_EQ(reports.count(":1772)"), 1) << reports.messages()[0];
    reports.clear();

    // A lost connection is not handed over: the capture runs on until it is stopped.
    capture_start(1);
    fake_audio::fail_capture_stream(fake_audio::ERROR_DISCONNECTED);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(device_lost_calls.load(), 1);
    EXPECT_EQ(capture_take_device_loss(), 0);
    EXPECT_TRUE(analysis.capturing.load());
    capture_stop();

    // A loss not taken before the next start concerns that start no more.
    capture_start(1);
    fake_audio::fail_capture_stream(0x7006);
    ASSERT_TRUE(wait_until([] { return device_lost_calls.load() == 2; }, 5s));
    capture_stop();
    capture_start(1);
    EXPECT_EQ(capture_take_device_loss(), 0);
    capture_stop();
    capture_device_lost = nullptr;

    // Playback: the output's loss is reported once and ends the playback as its end does; a
    // lost connection leaves the playback to the user's stop.
    analysis_open_recording();
    analysis_reserve_recording(44100 * 5);
    analysis.recorded_len = 44100 * 5;
    for (const int error : {0x7007, fake_audio::ERROR_DISCONNECTED}) {
        SCOPED_TRACE(error);
        reports.clear();
        end_calls = 0;
        analysis.play_pos = 0;
        start_playback();
        ASSERT_TRUE(wait_until([] { return analysis.play_pos.load() > render_buffer_frames; }, 5s));
        fake_audio::fail_render_stream(error);
        ASSERT_TRUE(wait_until([this] { return !reports.messages().empty(); }, 5s));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(reports.messages().size(), 1u);
        const bool device = error != fake_audio::ERROR_DISCONNECTED;
        EXPECT_EQ(end_calls.load(), device ? 1 : 0);
        EXPECT_EQ(analysis.playing.load(), !device);
        stop_playback();
    }
}

TEST_F(Session, DeviceListsFollowTheNamingRules) {
    std::string long_utf8;
    for (int k = 0; k < 130; ++k)
        long_utf8 += "\xC3\xA9"; // é
    fake_audio::Config config;
    config.sources = {{"a", "Alpha"}, {"b", std::nullopt}, {"c", long_utf8}, {"d", ""}};
    config.sinks = {{"s", "Sink"}};
    start(config);
    EXPECT_EQ(capture_device_names, (Calls{"Default Multimedia Device", "Alpha", "Unknown",
                                           long_utf8.substr(0, 127 * 2), ""}));
    EXPECT_EQ(capture_source_names, (Calls{"", "a", "b", "c", "d"}));
    EXPECT_EQ(render_device_names, (Calls{"Default Multimedia Device", "Sink"}));
    EXPECT_EQ(render_sink_names, (Calls{"", "s"}));
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_EQ(reports.messages()[0].rfind("code : 8007007a ", 0), 0u) << reports.messages()[0];
    EXPECT_EQ(reports.count(":1323)"), 1);

    // Without a server: entry 0 alone, one report, and start-up goes on.
    reports.clear();
    fake_audio::reset(fake_audio::Config{.server_up = false});
    EXPECT_TRUE(enumerate_capture_devices());
    EXPECT_TRUE(enumerate_render_devices());
    EXPECT_EQ(capture_device_names, Calls{"Default Multimedia Device"});
    EXPECT_EQ(render_device_names, Calls{"Default Multimedia Device"});
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_EQ(reports.count("code : 7002 "), 1);
    EXPECT_EQ(reports.count(":3373)"), 1);

    // A listing that fails is reported at its site and fails the start-up.
    fake_audio::reset();
    reports.clear();
    fake_audio::fail_next("list", 0x7005);
    EXPECT_FALSE(enumerate_capture_devices());
    EXPECT_EQ(reports.count(":3380)"), 1);
}
