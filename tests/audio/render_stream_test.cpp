// Render stream on a private server, heard through the sink's monitor (parec): playback is
// sample-exact after the first, silent block and ends by itself once; the metronome during
// playback clicks every 0.5 s, and on the slowed grid of a slowed loop; the stream follows the
// recording's rate.
#include "audio/audio_backend.h"
#include "audio/click_sound.h"
#include "audio/device_list.h"
#include "audio/mixer.h"
#include "audio/practice_playback.h"
#include "audio/render_session.h"
#include "engine/analysis_state.h"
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

std::atomic<int> end_calls{0};

class Render : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error();
        ASSERT_TRUE(wait_until([] { return !audio_connected(); }, 5s) || audio_connect() == 0);
        ASSERT_TRUE(enumerate_capture_devices());
        ASSERT_TRUE(setup_render_stream());
        ASSERT_TRUE(load_click_sound());
        end_calls = 0;
        mixer_end_of_playback = [] { ++end_calls; };
        settings.metronome = false;
    }
    void TearDown() override {
        stop_playback();
        mixer_end_of_playback = nullptr;
        settings.metronome = false;
        server.stop();
        wait_until([] { return !audio_connected(); }, 5s);
    }

    // A recording of the given samples at rate.
    void make_recording(const std::vector<int16_t>& samples, int rate) {
        analysis_setup(rate);
        analysis_clear();
        analysis_open_recording();
        ASSERT_NE(analysis.recording, nullptr);
        while (analysis.recording_capacity / 2 <= samples.size())
            analysis_reserve_recording(uint32_t(samples.size()));
        std::copy(samples.begin(), samples.end(), analysis.recording);
        analysis.recorded_len = uint32_t(samples.size());
        analysis.play_pos = 0;
    }

    // Plays the recording to its end while parec records the monitor; the left channel heard.
    std::vector<int16_t> play_and_listen(double seconds) {
        const std::string path = server.folder() + "/heard.raw";
        ChildProcess parec;
        EXPECT_TRUE(parec.spawn({"parec", "--server=" + server.address(),
                                 "--device=" + server.monitor_name(), "--format=s16le",
                                 "--rate=44100", "--channels=2", "--latency-msec=20", "--raw"},
                                path));
        std::this_thread::sleep_for(300ms); // parec connected and recording
        start_playback();
        EXPECT_TRUE(analysis.playing.load());
        EXPECT_TRUE(wait_until([] { return end_calls.load() > 0; },
                               std::chrono::milliseconds(int(seconds * 1000) + 5000)));
        // What the program's end-of-playback handler does.
        stop_playback();
        analysis.play_pos = 0;
        std::this_thread::sleep_for(300ms);
        parec.stop();
        return read_raw_left(path);
    }

    PulseServer server{44100, "render_sink"};
    ReportRecorder reports;
};

} // namespace

TEST_F(Render, PlaybackIsSampleExactAndEndsOnce) {
    std::vector<int16_t> rec(88200);
    uint32_t x = 12345;
    for (auto& v : rec) {
        x = x * 1664525u + 1013904223u;
        v = int16_t(int((x >> 16) % 16000) - 8000);
        if (v == 0) v = 1;
    }
    make_recording(rec, 44100);
    EventRecorder events;
    static std::atomic<uint32_t> end_pos{0};
    mixer_end_of_playback = [] {
        end_pos = analysis.play_pos.load();
        ++end_calls;
    };
    const auto heard = play_and_listen(2.0);
    // The end comes when the next block would reach the end of the recording.
    EXPECT_LE(end_pos.load(), rec.size());
    EXPECT_GT(end_pos.load() + render_buffer_frames, rec.size());
    EXPECT_EQ(end_calls.load(), 1);
    EXPECT_FALSE(analysis.playing.load());
    EXPECT_EQ(events.names(), (std::vector<std::string>{"playback_started", "playback_stopped"}));

    // The first block is silent; the recording follows from render_buffer_frames on.
    const size_t first = render_buffer_frames;
    ASSERT_LT(first, rec.size());
    size_t at = heard.size();
    for (size_t j = 0; j + 64 < heard.size() && at == heard.size(); ++j)
        if (std::equal(rec.begin() + first, rec.begin() + first + 64, heard.begin() + j)) at = j;
    ASSERT_LT(at, heard.size()) << "recording not heard";
    ASSERT_GE(at, first);
    for (size_t k = at - first; k < at; ++k)
        ASSERT_EQ(heard[k], 0) << "first block not silent";
    // Every sample from there on as recorded, none changed or missing, up to where the stop
    // after the end cut the queued rest; silence after that.
    size_t same = 0;
    while (first + same < end_pos && at + same < heard.size() &&
           heard[at + same] == rec[first + same])
        ++same;
    EXPECT_GE(first + same + 2 * render_buffer_frames, size_t(end_pos));
    for (size_t k = at + same; k < heard.size(); ++k)
        ASSERT_EQ(heard[k], 0) << k - at;
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(Render, MetronomeDuringPlaybackClicksEveryHalfSecond) {
    make_recording(std::vector<int16_t>(44100 * 21 / 2, 0), 44100);
    settings.metronome = true;
    settings.rhythm_bpm = 120;
    settings.rhythm_ms = 0;
    settings.metronome_beat = 1;
    settings.metronome_style = 0;
    const uint32_t underflows_before = render_underflow_count();
    const auto heard = play_and_listen(10.5);
    EXPECT_EQ(end_calls.load(), 1);
    const auto onsets = click_onsets(heard, 1500, 4410);
    ASSERT_GE(onsets.size(), 19u);
    expect_click_spacing(onsets, 22050.0, 44.1, render_underflow_count() - underflows_before);
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(Render, StreamFollowsTheRecordingRate) {
    EXPECT_EQ(render_rate, 44100);
    make_recording(std::vector<int16_t>(48000, 0), 48000);
    start_playback();
    EXPECT_EQ(render_rate, 48000);
    stop_playback();
    make_recording(std::vector<int16_t>(44100, 0), 44100);
    start_playback();
    EXPECT_EQ(render_rate, 44100);
    stop_playback();
    EXPECT_TRUE(reports.messages().empty());
}

// A loop of two bars at 60% on the real server: the clicks heard are the slowed grid's, 0.5 s /
// 0.6 apart, across the loop's seam; the recording's beats (a pip on each) are heard as far
// apart, so what is played and what clicks stay in step.
TEST_F(Render, SlowedLoopClicksOnTheStretchedGrid) {
    const int rate = 44100;
    const uint32_t beat = 22050;
    std::vector<int16_t> pips(12 * beat, 0);
    for (uint32_t b = 0; b < 12; ++b)
        for (uint32_t i = 0; i < 1323; ++i)
            pips[b * beat + i] = int16_t(12000 * std::sin(2 * 3.14159265358979 * 1000 * i / rate));
    practice_request = PracticeRequest{};
    practice_request.loop = true;
    practice_request.loop_begin = 2 * beat;
    practice_request.loop_end = 10 * beat;
    practice_request.stretch = {0.6, 2.0, StretchEngine::finer};
    const double spacing = beat / 0.6;
    for (const bool metronome : {true, false}) {
        SCOPED_TRACE(metronome ? "clicks" : "recording");
        make_recording(metronome ? std::vector<int16_t>(12 * beat, 0) : pips, rate);
        settings.metronome = metronome;
        settings.rhythm_bpm = 120;
        settings.rhythm_ms = 0;
        settings.metronome_beat = 1;
        settings.metronome_style = 0;
        const uint32_t underflows_before = render_underflow_count();
        const std::string path = server.folder() + "/heard.raw";
        ChildProcess parec;
        ASSERT_TRUE(parec.spawn({"parec", "--server=" + server.address(),
                                 "--device=" + server.monitor_name(), "--format=s16le",
                                 "--rate=44100", "--channels=2", "--latency-msec=20", "--raw"},
                                path));
        std::this_thread::sleep_for(300ms);
        start_playback();
        std::this_thread::sleep_for(std::chrono::milliseconds(int(12 * spacing / rate * 1000)));
        EXPECT_TRUE(analysis.playing.load()); // a loop plays on until stopped
        stop_playback();
        std::this_thread::sleep_for(300ms);
        parec.stop();
        const auto onsets = click_onsets(read_raw_left(path), 1500, 4410);
        ASSERT_GE(onsets.size(), 10u); // over the seam after 8 beats
        expect_click_spacing(onsets, spacing, metronome ? 44.1 : 0.010 * rate,
                             render_underflow_count() - underflows_before);
    }
    practice_request = PracticeRequest{};
    EXPECT_TRUE(reports.messages().empty());
}
