#include "engine/analysis_state.h"

#include "engine/pitch_estimator.h"
#include "engine/pitch_method.h"
#include "engine/precise_hop.h"
#include "engine/settings.h"
#include "engine/take_onsets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

AnalysisState analysis;
std::atomic<void (*)(uint32_t code, int32_t line)> analysis_report{nullptr};

namespace {

void report(uint32_t code, int32_t line) {
    if (auto present = analysis_report.load())
        present(code, line);
    else
        std::fprintf(stderr, "code : %x (sorvana.cpp:%d)\n", code, line);
}

// 2^e by repeated squaring, as the sizes are defined.
double power_of_two(int e) {
    double result = 1.0, base = 2.0;
    for (unsigned k = static_cast<unsigned>(e); k; k >>= 1) {
        if (k & 1) result *= base;
        base *= base;
    }
    return result;
}

void stop_recording_growth(uint32_t code) {
    if (analysis.recording_full) return;
    analysis.recording_full = true;
    report(code, SITE_RECORDING_GROWTH);
}

constexpr uint32_t ENOMEM_CODE = 12;
constexpr uint32_t EFBIG_CODE = 27;

} // namespace

bool analysis_is_set_up() {
    return analysis.fft_size != 0;
}

void analysis_setup(int32_t rate) {
    AnalysisState& a = analysis;
    a.sample_rate = rate;
    const int e = static_cast<int>(std::log(rate * 0.19) / std::log(2.0));
    a.fft_size = static_cast<uint32_t>(power_of_two(e));

    a.ring.assign(a.fft_size, 0);
    a.fft.setup(a.fft_size);
    make_hann_window(a.fft_size, a.hann_window);

    a.hop_size = rate / 100;
    a.history_len = static_cast<uint32_t>(rate) * 600u / static_cast<uint32_t>(a.hop_size);
    a.pitch_history.assign(a.history_len, 0.0);
    a.volume_history.assign(a.history_len, 0);
    a.redraw_interval = static_cast<uint32_t>(a.hop_size);
    a.lag_hist_size = rate / 55;
    precise_setup(rate, a.precise_sizes); // before the work objects, which take its sizes
    a.precise_tracker.setup(a.precise_sizes);
    a.level_gate.reset();
    estimator_work_setup(a.estimator_work, a.fft_size, a.lag_hist_size);
    // The live loop estimates one block per hop, after its tables have left the cache.
    a.estimator_work.autocorrelation.pass_tables = false;

    // A smaller ring after a lower rate: start it over.
    if (a.ring_pos >= a.fft_size) a.ring_pos = 0;
    live_onsets_restart();
}

void analysis_free_recording() {
    AnalysisState& a = analysis;
    std::free(a.recording);
    a.recording = nullptr;
    a.recording_capacity.store(RECORDING_STEP);
    a.recorded_len.store(0);
    a.recording_full = false;
}

void analysis_reset(int32_t rate) {
    AnalysisState& a = analysis;
    analysis_free_recording();
    a.recording_enabled.store(false);
    a.play_pos.store(0);
    a.capturing.store(false);
    a.playing.store(false);
    a.vol_threshold.store(DEFAULT_VOL_THRESHOLD);
    a.threshold_mode.store(THRESHOLD_FIXED);
    a.hop_threshold.store(DEFAULT_VOL_THRESHOLD);
    a.level_gate.reset();
    a.pitch_method.store(PITCH_METHOD_DEFAULT);
    a.active_method = PITCH_METHOD_DEFAULT;
    a.clear_requested.store(false);
    a.device_setup_stale.store(false);
    a.ring_pos = 0;
    a.hop_fill = 0;
    a.hop_index.store(0);
    a.redraw_count = 0;
    analysis_setup(rate);
}

void analysis_open_recording() {
    AnalysisState& a = analysis;
    if (a.recording) return;
    a.recording = static_cast<int16_t*>(std::calloc(a.recording_capacity.load(), 1));
    if (!a.recording) {
        a.recording_capacity.store(0);
        stop_recording_growth(ENOMEM_CODE);
    }
}

void analysis_reserve_recording(uint32_t frames) {
    AnalysisState& a = analysis;
    if (!a.recording || a.recording_full) return;
    const uint64_t needed = uint64_t(a.recorded_len.load(std::memory_order_relaxed)) + frames;
    const uint32_t capacity = a.recording_capacity.load(std::memory_order_relaxed);
    if (needed < capacity / 2) return;
    if (capacity > RECORDING_CAPACITY_MAX - RECORDING_STEP) {
        stop_recording_growth(EFBIG_CODE);
        return;
    }
    const uint32_t grown = capacity + RECORDING_STEP;
    void* block = std::realloc(a.recording, grown);
    if (!block) {
        stop_recording_growth(ENOMEM_CODE);
        return;
    }
    std::memset(static_cast<char*>(block) + capacity, 0, RECORDING_STEP);
    a.recording = static_cast<int16_t*>(block);
    a.recording_capacity.store(grown, std::memory_order_release);
}

void analysis_push_sample(HopRange& range, int16_t s, bool live) {
    AnalysisState& a = analysis;
    a.ring[a.ring_pos] = s;
    a.ring_pos = (a.ring_pos + 1) % a.fft_size;
    if (s > range.max)
        range.max = s;
    else if (s < range.min)
        range.min = s;
    if (live && a.recording_enabled.load(std::memory_order_relaxed) && a.recording) {
        const uint32_t len = a.recorded_len.load(std::memory_order_relaxed);
        if (len < a.recording_capacity.load(std::memory_order_relaxed) / 2) {
            a.recording[len] = s;
            a.recorded_len.store(len + 1, std::memory_order_relaxed);
        }
        // A full buffer (growth failed, or the 32-bit limit) drops the sample; the failure was
        // reported once when the growth stopped.
    }
    if (++a.hop_fill == a.hop_size) {
        analysis_end_hop(range);
        a.hop_fill = 0;
    }
}

int32_t analysis_hop_threshold(uint16_t level) {
    AnalysisState& a = analysis;
    int32_t threshold = a.vol_threshold.load(std::memory_order_relaxed);
    if (a.threshold_mode.load(std::memory_order_relaxed) == THRESHOLD_AUTO)
        threshold = level_gate_step(a.level_gate, level, threshold);
    a.hop_threshold.store(threshold, std::memory_order_relaxed);
    return threshold;
}

void analysis_gate_restart() {
    analysis.level_gate.reset();
}

void analysis_end_hop(HopRange& range) {
    AnalysisState& a = analysis;
    const uint16_t level = static_cast<uint16_t>(range.max - range.min);
    const uint32_t hop = a.hop_index.load(std::memory_order_relaxed);
    const uint32_t slot = hop % a.history_len;
    a.volume_history[slot] = level;
    if ((range.max == INT16_MAX || range.min == INT16_MIN) &&
        a.capturing.load(std::memory_order_relaxed))
        a.clipped_hops.fetch_add(1, std::memory_order_relaxed);
    range = HopRange{};
    const int32_t method = a.pitch_method.load(std::memory_order_relaxed);
    if (method != a.active_method) {
        a.active_method = method;
        precise_restart();
    }
    if (method == PITCH_METHOD_PRECISE) {
        // Every hop is observed, whatever its level: the tracker needs them all in order.
        PreciseFrame frame;
        precise_observe_ring(a.estimator_work.precise, frame);
        precise_store_hop(hop, frame, analysis_hop_threshold(level));
        a.hop_index.store(hop + 1, std::memory_order_release);
    } else if (static_cast<int32_t>(level) < analysis_hop_threshold(level)) {
        a.pitch_history[slot] = 0.0;
        a.hop_index.store(hop + 1, std::memory_order_release);
    } else {
        pitch_estimate();
    }
    live_onsets_end_hop(hop);
}

namespace {
// The mono samples of count frames into the ring and the hop's range; frames null is silence.
template <int16_t (*Mix)(int16_t, int16_t)>
void mix_run(HopRange& range, int16_t* ring, const int16_t* frames, uint32_t count) {
    HopRange r = range;
    for (uint32_t k = 0; k < count; ++k) {
        const int16_t s = frames ? Mix(frames[2 * k], frames[2 * k + 1]) : int16_t{0};
        ring[k] = s;
        if (s > r.max)
            r.max = s;
        else if (s < r.min)
            r.min = s;
    }
    range = r;
}

// Samples of a packet that reach neither the end of the ring nor that of the hop, as
// analysis_push_sample takes them one by one (live): the ring, the hop's range, the recording.
void feed_run(HopRange& range, const int16_t* frames, uint32_t count) {
    AnalysisState& a = analysis;
    int16_t* ring = a.ring.data() + a.ring_pos;
    if (settings.input_average.load(std::memory_order_relaxed))
        mix_run<mono_average>(range, ring, frames, count);
    else
        mix_run<mono_sample>(range, ring, frames, count);
    a.ring_pos += count;
    if (a.ring_pos == a.fft_size) a.ring_pos = 0;
    a.hop_fill += static_cast<int32_t>(count);
    if (!a.recording_enabled.load(std::memory_order_relaxed) || !a.recording) return;
    // Samples past a full buffer are dropped, as one by one.
    const uint32_t len = a.recorded_len.load(std::memory_order_relaxed);
    const uint32_t room = a.recording_capacity.load(std::memory_order_relaxed) / 2;
    if (len >= room) return;
    const uint32_t n = std::min(count, room - len);
    std::memcpy(a.recording + len, ring, n * sizeof(int16_t));
    a.recorded_len.store(len + n, std::memory_order_relaxed);
}
} // namespace

void analysis_feed_packet(HopRange& range, const int16_t* frames, uint32_t count, bool silent) {
    AnalysisState& a = analysis;
    // In runs that end at the end of the ring or of a hop, where the hop is ended before the
    // next sample, as analysis_push_sample does.
    for (uint32_t k = 0; k < count;) {
        const uint32_t run = std::min(
            {count - k, a.fft_size - a.ring_pos, static_cast<uint32_t>(a.hop_size - a.hop_fill)});
        feed_run(range, silent ? nullptr : frames + 2 * size_t(k), run);
        k += run;
        if (a.hop_fill == a.hop_size) {
            analysis_end_hop(range);
            a.hop_fill = 0;
        }
    }
    // Publish the samples of this packet to the render and user-interface threads.
    analysis.recorded_len.store(analysis.recorded_len.load(std::memory_order_relaxed),
                                std::memory_order_release);
}

void analysis_finish_capture() {
    AnalysisState& a = analysis;
    const uint32_t hop = static_cast<uint32_t>(a.hop_size);
    a.recorded_len.store(a.recorded_len.load() / hop * hop, std::memory_order_release);
    a.hop_fill = 0;
    a.redraw_count = 0;
}

namespace {
void apply_clear() {
    AnalysisState& a = analysis;
    a.hop_index.store(0, std::memory_order_release);
    a.ring_pos = 0;
    a.recorded_len.store(0, std::memory_order_release);
    // Keep sample k of the recording in hop k / hop_size after the clear.
    a.hop_fill = 0;
    precise_restart();
    analysis_gate_restart();
}
} // namespace

void analysis_clear() {
    if (analysis.capturing.load()) {
        analysis.clear_requested.store(true);
        return;
    }
    apply_clear();
}

bool analysis_apply_clear_request(HopRange& range) {
    if (!analysis.clear_requested.exchange(false)) return false;
    apply_clear();
    range = HopRange{};
    return true;
}
