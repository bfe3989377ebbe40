// The latency query against a private server: during playback the render stream reports about
// its buffer plus the sink's own delay, as pactl reports them for the same stream; during
// capture the capture stream reports a delay below one second; without a stream or a server the
// query says so instead of giving a number.
#include "audio/audio_backend.h"
#include "audio/capture_session.h"
#include "audio/device_list.h"
#include "audio/render_session.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>
#include <regex>

using namespace audio_test;
using namespace std::chrono_literals;
using test_support::PulseServer;

namespace {

class StreamLatency : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error();
        ASSERT_TRUE(wait_until([] { return !audio_connected(); }, 5s) || audio_connect() == 0);
        ASSERT_TRUE(enumerate_capture_devices());
        settings.metronome = false;
        analysis.recording_enabled = false;
    }
    void TearDown() override {
        if (analysis.capturing) capture_stop();
        stop_playback();
        server.stop();
        wait_until([] { return !audio_connected(); }, 5s);
    }
    // Sum of the "Buffer Latency" and "Sink Latency" pactl reports for our playback stream.
    int64_t pactl_render_latency() {
        std::string out;
        EXPECT_EQ(server.pactl({"list", "sink-inputs"}, &out), 0);
        std::smatch m;
        static const std::regex buffer("Buffer Latency: ([0-9]+) usec");
        static const std::regex sink("Sink Latency: ([0-9]+) usec");
        int64_t sum = 0;
        if (std::regex_search(out, m, buffer)) sum += std::stoll(m[1]);
        if (std::regex_search(out, m, sink)) sum += std::stoll(m[1]);
        return sum;
    }

    PulseServer server{44100, "latency_sink"};
    ReportRecorder reports;
};

} // namespace

TEST_F(StreamLatency, RenderAndCaptureReportTheServersDelay) {
    analysis_setup(44100);
    analysis_clear();
    analysis_open_recording();
    analysis_reserve_recording(44100 * 4);
    analysis.recorded_len = 44100 * 4;
    analysis.play_pos = 0;
    ASSERT_TRUE(setup_render_stream());
    start_playback();
    ASSERT_TRUE(analysis.playing.load());
    std::this_thread::sleep_for(500ms);
    int64_t ours = 0;
    ASSERT_EQ(audio_stream_latency(AudioDirection::render, ours), 0);
    const int64_t theirs = pactl_render_latency();
    stop_playback();
    // The buffer (about 30-40 ms) and the sink's delay; the two readings are taken a moment
    // apart, so they differ by what the stream played and was refilled with meanwhile.
    EXPECT_GT(ours, 1000);
    EXPECT_LT(ours, 500000);
    EXPECT_NEAR(double(ours), double(theirs), 30000.0) << "pactl " << theirs;

    capture_start(capture_index_of(server.monitor_name()));
    ASSERT_TRUE(analysis.capturing.load());
    std::this_thread::sleep_for(300ms);
    int64_t input = -1;
    ASSERT_EQ(audio_stream_latency(AudioDirection::capture, input), 0);
    capture_stop();
    // A monitor's data may be captured before the sink has played it: the server reports a
    // negative delay then.
    EXPECT_GT(input, -500000);
    EXPECT_LT(input, 500000);
    EXPECT_TRUE(reports.messages().empty());

    server.stop();
    ASSERT_TRUE(wait_until([] { return !audio_connected(); }, 5s));
    for (const AudioDirection d : {AudioDirection::render, AudioDirection::capture}) {
        int64_t us = 12345;
        EXPECT_NE(audio_stream_latency(d, us), 0);
        EXPECT_EQ(us, 0);
    }
}
