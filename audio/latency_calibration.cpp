#include "audio/latency_calibration.h"

#include "audio/capture_session.h"
#include "audio/click_sound.h"
#include "audio/latency_compensation.h"
#include "audio/mixer.h"
#include "audio/render_session.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

constexpr int QUIET_PEAK = 300; // below this (about -40 dBFS) nothing was heard
constexpr double AGREEMENT_SECONDS = 0.005;
// After the last click: room for a round trip of up to a spacing.
constexpr double TAIL_SECONDS = CALIBRATION_SPACING_SECONDS + 0.2;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The settings a measurement changes, put back when it ends.
struct SavedSettings {
    bool metronome = settings.metronome.load();
    int32_t bpm = settings.rhythm_bpm.load(), ms = settings.rhythm_ms.load();
    int32_t beat = settings.metronome_beat.load(), style = settings.metronome_style.load();
    bool compensation = settings.latency_compensation.load();
    bool recording = analysis.recording_enabled.load();
    ~SavedSettings() {
        settings.metronome = metronome;
        settings.rhythm_bpm = bpm;
        settings.rhythm_ms = ms;
        settings.metronome_beat = beat;
        settings.metronome_style = style;
        settings.latency_compensation = compensation;
        analysis.recording_enabled = recording;
    }
};

} // namespace

int32_t click_onset_of(const std::vector<int16_t>& x) {
    int peak = 0;
    for (int16_t s : x)
        peak = std::max(peak, std::abs(int{s}));
    if (peak == 0) return -1;
    for (size_t i = 0; i < x.size(); ++i)
        if (4 * std::abs(int{x[i]}) >= peak) return static_cast<int32_t>(i);
    return -1;
}

std::optional<double> round_trip_from_recording(const std::vector<int16_t>& recording,
                                                double spacing, int32_t click_onset, int32_t rate,
                                                int expected_clicks, int* clicks_found,
                                                double lowest) {
    int peak = 0;
    for (int16_t s : recording)
        peak = std::max(peak, std::abs(int{s}));
    if (clicks_found) *clicks_found = 0;
    if (peak < QUIET_PEAK) return std::nullopt;
    // One onset per click: the first sample over a quarter of the peak, then a quiet gap of
    // half a spacing before the next may start.
    std::vector<double> trips;
    const auto gap = static_cast<size_t>(spacing / 2);
    for (size_t i = 0; i < recording.size(); ++i) {
        if (4 * std::abs(int{recording[i]}) < peak) continue;
        const double since = std::fmod(double(i) - click_onset - lowest, spacing);
        trips.push_back(lowest + (since < 0 ? since + spacing : since));
        i += gap;
    }
    if (clicks_found) *clicks_found = static_cast<int>(trips.size());
    if (2 * static_cast<int>(trips.size()) < expected_clicks) return std::nullopt;
    const double m = median(trips);
    const double agree = AGREEMENT_SECONDS * rate;
    const auto near = std::count_if(trips.begin(), trips.end(),
                                    [&](double t) { return std::fabs(t - m) <= agree; });
    if (2 * near < expected_clicks) return std::nullopt;
    return m;
}

std::optional<LatencyMeasurement> measure_latency(int32_t device, std::string& why) {
    if (!load_click_sound() || !setup_render_stream()) {
        why = "no output to play the clicks on";
        return std::nullopt;
    }
    const SavedSettings saved;
    settings.metronome = true;
    settings.rhythm_bpm = static_cast<int32_t>(std::lround(60 / CALIBRATION_SPACING_SECONDS));
    settings.rhythm_ms = 0;
    settings.metronome_beat = 1;
    settings.metronome_style = 0;
    settings.latency_compensation = false;
    analysis.recording_enabled = true;
    // The recording goes on from where it stands; this capture's samples follow.
    const uint32_t recorded_before = analysis.recording ? analysis.recorded_len.load() : 0;
    capture_start(device);
    if (!analysis.capturing.load()) {
        why = "the capture did not start";
        return std::nullopt;
    }
    std::vector<double> reported;
    const auto end =
        std::chrono::steady_clock::now() +
        std::chrono::duration<double>(CALIBRATION_CLICKS * CALIBRATION_SPACING_SECONDS +
                                      TAIL_SECONDS - CALIBRATION_SPACING_SECONDS);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (const auto frames = reported_round_trip_frames()) reported.push_back(double(*frames));
    }
    capture_stop();
    const int32_t rate = analysis.sample_rate;
    const uint32_t len = analysis.recorded_len.load();
    // Clicks from the grid position of the capture's start on (0 after a fresh start).
    std::vector<int16_t> rec(analysis.recording + std::min(recorded_before, len),
                             analysis.recording + len);
    const std::vector<int16_t> click(click_samples, click_samples + click_len);
    const double spacing = CALIBRATION_SPACING_SECONDS * rate;
    // Index i of this capture's samples is timeline position first + i (play_pos has moved on
    // since the start).
    const uint32_t first = capture_timeline_start();
    const int32_t onset = click_onset_of(click) - static_cast<int32_t>(first % uint32_t(spacing));
    LatencyMeasurement m;
    if (reported.empty()) {
        why = "no click found in the capture";
        return std::nullopt;
    }
    // The round trip on the analysis timeline can be a little below zero (on a busy machine the
    // output may start a block before the input, which the reported part shows too): the
    // distances are read from a quarter spacing below the reported part, not from zero, so such
    // a trip is not taken for nearly a whole spacing.
    const double reported_frames = median(reported);
    const std::optional<double> trip =
        round_trip_from_recording(rec, spacing, onset, rate, CALIBRATION_CLICKS, &m.clicks_found,
                                  reported_frames - spacing / 4);
    if (!trip) {
        why = "no click found in the capture";
        return std::nullopt;
    }
    m.round_trip_ms = *trip * 1000.0 / rate;
    m.reported_ms = reported_frames * 1000.0 / rate;
    m.extra_ms = m.round_trip_ms - m.reported_ms;
    return m;
}
