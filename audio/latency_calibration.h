#pragma once
// Latency calibration: a short capture with the metronome clicking half a second apart, in which
// each click's onset is found in the recording and compared with where the click was played.
// The difference is the round trip as the analysis sees it; the sound system reports a part of
// it, and the rest (converters, air, cables, an external interface) is the calibrated extra.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int CALIBRATION_CLICKS = 8;
constexpr double CALIBRATION_SPACING_SECONDS = 0.5;

struct LatencyMeasurement {
    double round_trip_ms = 0; // measured from the recorded clicks
    double reported_ms = 0;   // what the sound system reports for the two streams
    double extra_ms = 0;      // round_trip_ms - reported_ms
    int clicks_found = 0;
};

// The round trip in frames of clicks played at multiples of spacing frames (the click sound's
// own onset at click_onset frames), from their onsets in recording: the median distance of each
// onset from a click, each distance read within [lowest, lowest + spacing). Nothing when fewer
// than half of the clicks are found or their distances disagree by more than 5 ms (an echo,
// noise, a click lost in a dropout).
std::optional<double> round_trip_from_recording(const std::vector<int16_t>& recording,
                                                double spacing, int32_t click_onset, int32_t rate,
                                                int expected_clicks, int* clicks_found = nullptr,
                                                double lowest = 0);

// Index of the first sample of x whose magnitude reaches a quarter of x's peak (-1 for silence).
int32_t click_onset_of(const std::vector<int16_t>& x);

// Runs the measurement on capture entry device: capture_start with the metronome on at 120 BPM
// (the settings and the recording switch are restored afterwards), CALIBRATION_CLICKS clicks,
// capture_stop. Nothing, with why in `why`, when no output could be opened or no clicks were
// found. The analysis state is left as the capture leaves it: run it where that state is not the
// user's (the command-line tool, or a process of its own).
std::optional<LatencyMeasurement> measure_latency(int32_t device, std::string& why);
