#pragma once
// The one analysis state: sizes derived from the sample rate, the ring of the newest mono
// samples, the FFT tables and window weights the estimators share, the live loop's estimator
// work buffers, the per-hop histories, the recording buffer and
// the counters that tie them together. Fed sample by sample by the live capture loop and by the
// offline pass over a decoded file.
//
// Threads: during capture the capture thread is the only writer. Counters and flags that other
// threads read are atomics; hop_index and recorded_len are published with release stores, so a
// reader that loads them with acquire sees complete history entries and samples below them.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/aligned_buffer.h"
#include "engine/estimator_work.h"
#include "engine/level_gate.h"
#include "engine/precise_pitch.h"
#include "engine/real_fft.h"

// Recording capacity grows in steps of 1 MiB.
constexpr uint32_t RECORDING_STEP = 1048576;
// The level threshold of a first start (and of a missing or unusable stored value).
constexpr int32_t DEFAULT_VOL_THRESHOLD = 7000;
// The rate audio files are decoded to: the rate of their offline analysis, of their times in the
// analyser's output, and of a saved recording when no device set the state up.
constexpr int32_t DECODE_RATE = 44100;

struct AnalysisState {
    // Sizes, set by analysis_setup.
    int32_t sample_rate = 0;
    uint32_t fft_size = 0;
    int32_t hop_size = 0;
    uint32_t history_len = 0;
    int32_t lag_hist_size = 0;
    uint32_t redraw_interval = 0;

    // Buffers, (re)allocated and zeroed by analysis_setup.
    std::vector<int16_t> ring;
    RealFft fft;                  // the transform of fft_size: fft.ip and fft.w are its tables
    AlignedDoubles hann_window;   // the estimator's fft_size window weights, made at set-up
    EstimatorWork estimator_work; // the live loop's; each offline worker has its own
    std::vector<double> pitch_history;
    std::vector<uint16_t> volume_history;

    // Counters and positions.
    uint32_t ring_pos = 0;
    int32_t hop_fill = 0;
    std::atomic<uint32_t> hop_index{0};
    // Hops of a capture whose mono sum reached full scale (saturated), since start-up; the
    // meter's clip mark compares it with the count at its last reset.
    std::atomic<uint32_t> clipped_hops{0};
    uint32_t redraw_count = 0;

    // Recording: mono samples in arrival order, grown by realloc in 1 MiB steps.
    std::atomic<bool> recording_enabled{false};
    int16_t* recording = nullptr;
    std::atomic<uint32_t> recording_capacity{RECORDING_STEP}; // bytes
    std::atomic<uint32_t> recorded_len{0};                    // samples
    std::atomic<uint32_t> play_pos{0};                        // samples on the render timeline
    bool recording_full = false; // growth failed or hit the 32-bit limit: appending stopped

    // Mode flags.
    std::atomic<bool> capturing{false};
    std::atomic<bool> playing{false};

    // A hop whose level reaches this gets a pitch estimate.
    std::atomic<int32_t> vol_threshold{DEFAULT_VOL_THRESHOLD};
    // Fixed or automatic (engine/level_gate.h); the automatic gate's state, stepped by the loop
    // that analyses, and the threshold the newest hop met (the meter's mark).
    std::atomic<int32_t> threshold_mode{THRESHOLD_FIXED};
    LevelGate level_gate;
    std::atomic<int32_t> hop_threshold{DEFAULT_VOL_THRESHOLD};

    // The pitch method chosen (engine/pitch_method.h), read at every hop end; the loop that
    // analyses keeps the one it runs in active_method and starts the tracker over on a switch.
    std::atomic<int32_t> pitch_method{0};
    int32_t active_method = 0;
    // The precise method's sizes and tables (shared read-only) and the live loop's tracker.
    PreciseSizes precise_sizes;
    PreciseTracker precise_tracker;

    // Clear pressed during capture: the capture thread applies it between two packets.
    std::atomic<bool> clear_requested{false};

    // Set when something other than a capture start set the sizes up (a file import at
    // DECODE_RATE): the next capture start must set its device up again so that sample_rate is
    // its rate.
    std::atomic<bool> device_setup_stale{false};
};

extern AnalysisState analysis;

// Largest recording capacity in bytes: the last 1 MiB step below 2^32.
constexpr uint32_t RECORDING_CAPACITY_MAX = 4095u * RECORDING_STEP;

// Where the engine reports a failure of its own (a recording that cannot grow). The program
// points it at report_failure; left null, the message goes to standard error. An upward hook of
// the kind described in audio/audio_events.h.
extern std::atomic<void (*)(uint32_t code, int32_t line)> analysis_report;
// Site of the recording growth check (no platform call of its own, so a number of ours).
constexpr int32_t SITE_RECORDING_GROWTH = 1710;

// The running hop maximum and minimum of one loop (the live loop or one offline pass).
struct HopRange {
    int16_t max = 0;
    int16_t min = 0;
};

void analysis_setup(int32_t rate);
// The threshold the hop just ended (of peak-to-peak level `level`) must reach: vol_threshold, or
// in automatic mode the gate's, stepped once per hop in order; also kept in hop_threshold.
int32_t analysis_hop_threshold(uint16_t level);
// The automatic gate starts over with the timeline (a clear, a pass over a recording).
void analysis_gate_restart();
// The state of a fresh start, set up for rate: no recording buffer, idle flags, the default
// threshold and pitch method, counters and positions at zero, zeroed ring and histories. Not while
// capturing or playing.
void analysis_reset(int32_t rate);
bool analysis_is_set_up();
void analysis_open_recording();
// No recording buffer: freed, its capacity back to one step, nothing recorded, not full. Not
// while capturing or playing.
void analysis_free_recording();
void analysis_reserve_recording(uint32_t frames);
// One packet of count interleaved stereo frames; a silent packet's data are not read.
void analysis_feed_packet(HopRange& range, const int16_t* frames, uint32_t count, bool silent);
// live: append to the recording when recording_enabled (the offline pass does not).
void analysis_push_sample(HopRange& range, int16_t s, bool live);
void analysis_end_hop(HopRange& range);
// The offline pass over recording[0 .. n-1] (offline_pass.h): from 2 s of samples on it runs on
// several threads, with the same result as the sample-by-sample pass.
void analysis_scan_recording(uint32_t n);
void analysis_finish_capture();
// While capturing this only posts a request; analysis_apply_clear_request applies it.
void analysis_clear();
// Called by the capture thread between packets: applies a pending clear. Returns true if it did.
bool analysis_apply_clear_request(HopRange& range);

// Mono sample of a stereo frame: left + right, no halving, saturated to the 16-bit range. A sum
// that fits is exact; a loud input clips instead of wrapping round to the other sign, which would
// put clicks into the recording and garble the pitch.
inline int16_t mono_sample(int16_t left, int16_t right) {
    const int32_t sum = int32_t{left} + int32_t{right};
    return static_cast<int16_t>(sum > INT16_MAX ? INT16_MAX : sum < INT16_MIN ? INT16_MIN : sum);
}
// The mean of the two channels instead (the option for two-channel inputs whose sum clips):
// never saturates, rounds toward minus infinity.
inline int16_t mono_average(int16_t left, int16_t right) {
    return static_cast<int16_t>((int32_t{left} + int32_t{right}) >> 1);
}
