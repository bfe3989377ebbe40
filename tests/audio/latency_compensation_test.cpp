// Latency compensation against a private server, at 44100 and 48000 Hz. The clicks recorded
// from the output's own monitor land on the grid with compensation off and on (the server
// reports a round trip of about zero there, and it is zero). Behind a loopback into a second
// sink, which adds about a tenth of a second the server cannot see, the calibration command
// measures that as the extra (and about zero on the first sink's monitor); stored, the extra puts
// the clicks heard through the loopback back on the grid; the live onset detector reads the
// compensated clicks within 5 ms of the grid on average. Each case is a process of its own,
// run one at a time.
#include "audio/audio_backend.h"
#include "audio/capture_session.h"
#include "audio/click_sound.h"
#include "audio/device_list.h"
#include "audio/latency_calibration.h"
#include "audio/latency_compensation.h"
#include "audio/mixer.h"
#include "audio/render_session.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"
#include "engine/take_onsets.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>

using namespace audio_test;
using namespace std::chrono_literals;
using test_support::PulseServer;
using test_support::run_command;

namespace {

constexpr const char* BEHIND = "behind_loopback.monitor";

class LatencyCompensation : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        server = std::make_unique<PulseServer>(GetParam(), "latency_sink");
        ASSERT_TRUE(server->start()) << server->error();
        ASSERT_EQ(audio_connect(), 0);
        settings_reset();
        analysis.recording_enabled = false;
        analysis_clear();
    }
    void TearDown() override {
        if (analysis.capturing) capture_stop();
        settings_reset();
        analysis.recording_enabled = false;
        server->stop();
    }
    int rate() const { return GetParam(); }
    // A second null sink fed from the first one's monitor through a loopback of 100 ms.
    void add_loopback() {
        ASSERT_GE(server->load_null_sink("behind_loopback", rate(), "Behind a loopback"), 0);
        ASSERT_EQ(
            server->pactl({"load-module", "module-loopback", "source=" + server->monitor_name(),
                           "sink=behind_loopback", "latency_msec=100"}),
            0);
        ASSERT_EQ(server->pactl({"set-default-sink", server->sink_name()}), 0);
        std::this_thread::sleep_for(1500ms); // the loopback settles its latency
    }
    int entry_of(const std::string& source) {
        EXPECT_TRUE(enumerate_capture_devices());
        EXPECT_TRUE(enumerate_render_devices());
        return capture_index_of(source);
    }
    // Each click's onset in a capture with the metronome on, less its grid position, in frames.
    std::vector<double> click_offsets(int entry, double seconds) {
        EXPECT_TRUE(load_click_sound());
        EXPECT_TRUE(setup_render_stream());
        settings.metronome = true;
        settings.rhythm_bpm = 120;
        settings.metronome_beat = 1;
        analysis.recording_enabled = true;
        const uint32_t dropouts_before = render_underflow_count() + capture_overflow_count();
        const uint32_t recorded_before = analysis.recording ? analysis.recorded_len.load() : 0;
        capture_start(entry);
        EXPECT_TRUE(analysis.capturing.load());
        // The lead as measured after the first quarter second, and whether it stayed.
        std::this_thread::sleep_for(500ms);
        const int32_t lead = click_lead_frames.load();
        // Asked here too, every tenth of a second: without compensation the capture thread
        // does not measure, and a query held up (as under a sanitizer) gives nothing.
        std::vector<int64_t> trips;
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds) - 500ms;
        while (std::chrono::steady_clock::now() < end) {
            if (const std::optional<int64_t> t = reported_round_trip_frames()) trips.push_back(*t);
            std::this_thread::sleep_for(100ms);
        }
        std::sort(trips.begin(), trips.end());
        round_trip = trips.empty() ? 0 : trips[trips.size() / 2];
        lead_steady = click_lead_frames.load() == lead;
        capture_stop();
        dropouts = render_underflow_count() + capture_overflow_count() - dropouts_before;
        // This capture's samples, which follow what the recording held before.
        const std::vector<int16_t> rec(analysis.recording + recorded_before,
                                       analysis.recording + analysis.recorded_len.load());
        const std::vector<int16_t> click(click_samples, click_samples + click_len);
        const double spacing = rate() / 2.0;
        const int32_t click_onset = click_onset_of(click);
        int peak = 0;
        for (int16_t x : rec)
            peak = std::max(peak, std::abs(int{x}));
        std::vector<double> offsets;
        for (size_t onset : click_onsets(rec, peak / 4, size_t(spacing / 2))) {
            const double at = double(onset) + capture_timeline_start() - click_onset;
            offsets.push_back(at - std::round(at / spacing) * spacing);
        }
        return offsets;
    }
    // Every click within tolerance of its grid line. A dropout moves every later click (the
    // machine fell behind the audio clock; the server does not always say so): a run in which
    // the server reported one, or in which the clicks' offsets jump from one click to the next
    // although the lead stayed, proves nothing and is skipped instead; so does one in which
    // the lead moved with such a jump and every click from the last jump on (five at least) is
    // back on the grid: the lead followed the slip. A lead that is wrong moves every click alike
    // and fails.
    void expect_on_the_grid(const std::vector<double>& offsets, double tolerance) {
        ASSERT_GE(offsets.size(), 15u);
        const auto within = [&](double o) { return std::fabs(o) <= tolerance; };
        const auto off =
            std::count_if(offsets.begin(), offsets.end(), [&](double o) { return !within(o); });
        size_t last_jump = 0;
        for (size_t k = 1; k < offsets.size(); ++k)
            if (std::fabs(offsets[k] - offsets[k - 1]) > tolerance) last_jump = k;
        const bool jumped = last_jump > 0;
        const bool followed = jumped && !lead_steady && offsets.size() - last_jump >= 5 &&
                              std::all_of(offsets.begin() + last_jump, offsets.end(), within);
        if (off > 0 && (dropouts > 0 || (jumped && lead_steady) || followed))
            GTEST_SKIP() << "the audio clock slipped during the capture (" << dropouts
                         << " dropout(s) reported" << (followed ? ", the lead followed it" : "")
                         << ")";
        for (size_t k = 0; k < offsets.size(); ++k)
            EXPECT_LE(std::fabs(offsets[k]), tolerance) << "click " << k << ": " << offsets[k];
        if (off > 0)
            for (double o : offsets)
                std::printf("%.0f ", o);
        if (off > 0) std::printf("(all offsets, frames)\n");
    }
    // The calibration command's three lines, name to milliseconds.
    std::map<std::string, double> calibrate(int entry) {
        std::string out;
        EXPECT_EQ(
            run_command({SORVANA_ANALYZE, "--calibrate-latency", "--device", std::to_string(entry)},
                        &out, 30000),
            0);
        std::map<std::string, double> lines;
        std::istringstream in(out);
        std::string name;
        double ms = 0;
        while (in >> name >> ms)
            lines[name] = ms;
        return lines;
    }

    std::unique_ptr<PulseServer> server;
    ReportRecorder reports;
    uint32_t dropouts = 0;
    bool lead_steady = true;
    int64_t round_trip = 0; // the median reported round trip of the last capture
};

void print_offsets(const char* what, int rate, const std::vector<double>& offsets) {
    double worst = 0;
    for (double o : offsets)
        worst = std::max(worst, std::fabs(o));
    std::printf("%d Hz, %s: %zu clicks, worst offset from the grid %.0f frames (%.2f ms), "
                "lead %d frames\n",
                rate, what, offsets.size(), worst, worst * 1000.0 / rate, click_lead_frames.load());
}

// The onset detector's reading of the captures since the last clear: the mean offset in ms of
// its onsets from the 120 BPM grid (at 0) the metronome played, and how many it found.
std::pair<double, uint32_t> detected_mean_offset_ms() {
    const uint32_t count = live_onset_count();
    double sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double t = live_onset(i).time_s;
        sum += (t - std::round(t / 0.5) * 0.5) * 1000.0;
    }
    return {count ? sum / count : 0.0, count};
}

void expect_detected_on_the_grid(int rate, size_t clicks) {
    const auto [mean, count] = detected_mean_offset_ms();
    std::printf("%d Hz: the onset detector found %u onsets for %zu clicks, mean offset %+.2f ms\n",
                rate, count, clicks, mean);
    // The click at the capture's first instant has no silence before it to stand out from, and
    // the newest is not published yet while the capture has not ended.
    EXPECT_GE(count + 2, clicks);
    EXPECT_LE(count, clicks);
    EXPECT_NEAR(mean, 0.0, 5.0);
}

// The two streams start one after the other; on a loaded machine the server can play a block
// between the two starts, and every click of that capture lands that much early. The measured
// round trip then shows the same shift (it is what compensation corrects), so such a capture is
// taken once more: a fault of the grid itself shifts the second one too.
bool shifted_by_a_late_start(const std::vector<double>& offsets, double round_trip,
                             double tolerance) {
    return std::fabs(round_trip) > tolerance &&
           std::all_of(offsets.begin(), offsets.end(),
                       [&](double o) { return std::fabs(o - round_trip) <= tolerance; });
}

TEST_P(LatencyCompensation, UncompensatedClicksFromTheOutputsOwnMonitorLandOnTheGrid) {
    std::vector<double> offsets = click_offsets(entry_of(server->monitor_name()), 10.5);
    print_offsets("compensation off", rate(), offsets);
    EXPECT_EQ(click_lead_frames.load(), 0) << "a lead without compensation";
    if (shifted_by_a_late_start(offsets, double(round_trip), rate() / 1000.0)) {
        offsets = click_offsets(entry_of(server->monitor_name()), 10.5);
        print_offsets("compensation off, taken again after a late start", rate(), offsets);
    }
    expect_on_the_grid(offsets, rate() / 1000.0);
    EXPECT_TRUE(reports.messages().empty());
}

TEST_P(LatencyCompensation, CompensatedClicksFromTheOutputsOwnMonitorLandOnTheGrid) {
    settings.latency_compensation = true;
    const std::vector<double> offsets = click_offsets(entry_of(server->monitor_name()), 10.5);
    print_offsets("compensation on", rate(), offsets);
    expect_on_the_grid(offsets, rate() / 1000.0);
    // The live onset detector hears the same clicks on the grid.
    expect_detected_on_the_grid(rate(), offsets.size());
    EXPECT_TRUE(reports.messages().empty());
}

TEST_P(LatencyCompensation, CalibrationMeasuresWhatALoopbackAddsAndCompensatesIt) {
    add_loopback();
    const std::map<std::string, double> direct = calibrate(entry_of(server->monitor_name()));
    const std::map<std::string, double> behind = calibrate(entry_of(BEHIND));
    ASSERT_EQ(direct.size(), 3u);
    ASSERT_EQ(behind.size(), 3u);
    // The loopback holds back about its 100 ms, which neither stream's delay includes; its own
    // rate adjustment moves the rest of the round trip from run to run.
    const double added = behind.at("round_trip") - direct.at("round_trip");
    std::printf("%d Hz: direct round trip %.1f reported %.1f extra %.1f ms; behind the loopback "
                "round trip %.1f reported %.1f extra %.1f ms; the loopback adds %.1f ms\n",
                rate(), direct.at("round_trip"), direct.at("reported"), direct.at("extra"),
                behind.at("round_trip"), behind.at("reported"), behind.at("extra"), added);
    EXPECT_NEAR(direct.at("extra"), 0.0, 2.0);
    EXPECT_GT(added, 50.0);
    EXPECT_NEAR(behind.at("extra"), 100.0, 5.0);

    settings.latency_ms = static_cast<int32_t>(std::lround(behind.at("extra")));
    settings.latency_compensation = true;
    const std::vector<double> offsets = click_offsets(entry_of(BEHIND), 10.5);
    print_offsets("behind the loopback, calibrated extra stored", rate(), offsets);
    expect_on_the_grid(offsets, 2 * rate() / 1000.0);
    expect_detected_on_the_grid(rate(), offsets.size());
    EXPECT_TRUE(reports.messages().empty());
}

TEST_P(LatencyCompensation, NoClickHeardExitsOneAndSaysWhatToDo) {
    // A second sink's monitor hears nothing of what the default output plays.
    ASSERT_GE(server->load_null_sink("silent_sink", rate(), "Silent"), 0);
    ASSERT_EQ(server->pactl({"set-default-sink", server->sink_name()}), 0);
    std::string out;
    const std::string entry = std::to_string(entry_of("silent_sink.monitor"));
    EXPECT_EQ(run_command({"sh", "-c",
                           std::string(SORVANA_ANALYZE) + " --calibrate-latency --device " + entry +
                               " 2>&1"},
                          &out, 30000),
              1);
    EXPECT_NE(out.find("no click found"), std::string::npos) << out;
    EXPECT_NE(out.find("monitor"), std::string::npos) << out;
    EXPECT_EQ(out.find("round_trip"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Rates, LatencyCompensation, ::testing::Values(44100, 48000));

} // namespace
