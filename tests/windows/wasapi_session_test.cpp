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
#include "tests/windows/pulse_control.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        failure_presenter = record_report;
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

// The loudest hop level of the last half second captured.
int recent_level() {
    const uint32_t hops = analysis.hop_index.load();
    int level = 0;
    for (uint32_t h = hops > 50 ? hops - 50 : 0; h < hops; ++h)
        level = std::max<int>(level, analysis.volume_history[h % analysis.history_len]);
    return level;
}

// The position of the first entry whose name contains text; 0 when none.
size_t entry_named(const std::string& text) {
    for (size_t k = 1; k < capture_device_names.size(); ++k)
        if (capture_device_names[k].find(text) != std::string::npos) return k;
    return 0;
}

TEST_F(WasapiSession, EachCaptureEntryOpensTheEndpointListedThere) {
    // A tone into the null sink "Lost" alone: only the entry of its monitor hears it. The
    // entries follow the list made at start-up, as the stored device index does; Wine may list
    // the endpoints in another order in another run, and the index then names another one.
    settings.metronome = false;
    analysis.recording_enabled = false;
    const size_t lost = entry_named("Lost");
    ASSERT_NE(lost, 0u);
    const std::string module = pactl("load-module module-sine sink=sorvana_lost frequency=440");
    for (size_t k = 1; k < capture_device_names.size(); ++k) {
        SCOPED_TRACE(capture_device_names[k]);
        capture_start(static_cast<int32_t>(k));
        ASSERT_TRUE(analysis.capturing.load());
        std::this_thread::sleep_for(1500ms);
        capture_stop();
        if (k == lost)
            EXPECT_GT(recent_level(), 5000);
        else if (capture_device_names[k].find("Monitor") != std::string::npos)
            EXPECT_LT(recent_level(), 100);
    }
    pactl("unload-module " + module);
    std::lock_guard guard(reports_mutex);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(WasapiSession, EntryPastTheListIsReportedAndNothingStarts) {
    {
        std::lock_guard guard(reports_mutex);
        reports.clear();
    }
    capture_start(static_cast<int32_t>(capture_device_names.size()));
    EXPECT_FALSE(analysis.capturing.load());
    std::lock_guard guard(reports_mutex);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("80070057"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(":1357)"), std::string::npos) << reports[0];
    reports.clear();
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
    // Wine's driver keeps a stream of its own on the server and tells its clients of no late
    // turn there: on a loaded machine one click in a run may come a few milliseconds late.
    EXPECT_LE(off, dropouts + 1) << off << " click intervals off without a gap in the input";
    std::lock_guard guard(reports_mutex);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

} // namespace
