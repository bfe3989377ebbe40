// The audio session on the WASAPI backend, as the program runs it, against a private
// PulseAudio server through Wine's audio driver (with-pulse.sh): the device lists the toolbar
// shows, and a capture of the default sink's monitor with the metronome on, whose recording
// holds the clicks the render stream played into that sink, one every half second.
#include "audio/capture_session.h"
#include "audio/click_sound.h"
#include "audio/device_list.h"
#include "audio/failure_report.h"
#include "audio/render_session.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::mutex reports_mutex;
std::vector<std::string> reports;

void record_report(const std::string& message) {
    std::lock_guard guard(reports_mutex);
    reports.push_back(message);
}

// Sample positions where the level rises above threshold after at least gap quiet samples.
std::vector<size_t> onsets(const int16_t* x, size_t n, int threshold, size_t gap) {
    std::vector<size_t> out;
    size_t quiet = gap;
    for (size_t k = 0; k < n; ++k) {
        if (std::abs(int(x[k])) > threshold) {
            if (quiet >= gap) out.push_back(k);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

class WasapiSession : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        set_failure_presenter(record_report);
        ASSERT_TRUE(enumerate_capture_devices());
        ASSERT_TRUE(enumerate_render_devices());
        ASSERT_TRUE(load_click_sound());
        ASSERT_TRUE(setup_render_stream());
    }
};

TEST_F(WasapiSession, DeviceListsStartWithTheDefaultEntryThenTheEndpoints) {
    for (const auto* names : {&capture_device_names, &render_device_names}) {
        ASSERT_GE(names->size(), 3u); // the default entry and the two null sinks (or monitors)
        EXPECT_EQ((*names)[0], "Default Multimedia Device");
        for (size_t k = 1; k < names->size(); ++k) {
            EXPECT_FALSE((*names)[k].empty()) << k;
            EXPECT_LE((*names)[k].size(), 127u * 4);
        }
    }
    EXPECT_EQ(capture_source_names.size(), capture_device_names.size());
    EXPECT_EQ(render_sink_names.size(), render_device_names.size());
}

TEST_F(WasapiSession, MetronomeDuringCaptureClicksEveryHalfSecondInTheMonitor) {
    settings.metronome = true;
    settings.rhythm_bpm = 120;
    settings.rhythm_ms = 0;
    settings.metronome_beat = 1;
    settings.metronome_style = 0;
    analysis.recording_enabled = true;
    const uint32_t overflows_before = capture_overflow_count();
    capture_start(0); // the default capture entry: the default sink's monitor
    ASSERT_TRUE(analysis.capturing.load());
    std::this_thread::sleep_for(5500ms);
    capture_stop();
    EXPECT_FALSE(analysis.capturing.load());
    const uint32_t rate = static_cast<uint32_t>(analysis.sample_rate);
    const uint32_t n = analysis.recorded_len.load();
    ASSERT_GE(n, rate * 5);
    const std::vector<size_t> clicks = onsets(analysis.recording, n, 1500, rate / 10);
    ASSERT_GE(clicks.size(), 9u);
    const uint32_t dropouts = capture_overflow_count() - overflows_before;
    uint32_t off = 0;
    for (size_t k = 1; k < clicks.size(); ++k) {
        const double interval = double(clicks[k] - clicks[k - 1]);
        if (std::abs(interval - rate / 2.0) <= rate / 1000.0) continue; // within 1 ms
        ++off;
        std::printf("click %zu: %.0f samples after the previous one\n", k, interval);
    }
    EXPECT_LE(off, dropouts) << off << " click intervals off without a gap in the input";
    std::lock_guard guard(reports_mutex);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

} // namespace
