/*
 * Feeds an onset detector hop by hop with samples and with the pitch of an earlier hop, since
 * pitch trails the samples by the method's latency. A recording goes through a local detector
 * behind the streamed offline scan, while a capture uses one shared detector whose onsets land in
 * a ring. Readers take the published count first, then the entries below it.
 */
#include "engine/take_onsets.h"

#include "engine/analysis_state.h"
#include "engine/offline_pass.h"
#include "engine/pitch_method.h"

#include <atomic>

namespace {

// The live loop's detector and its published onsets (capture thread writes, others read).
OnsetDetector live_detector;
OnsetList live_scratch;
std::vector<Onset> live_ring(LIVE_ONSET_CAPACITY);
// Counts onsets since the last restart and is not wrapped; only the slot index is, so an onset
// stays readable until LIVE_ONSET_CAPACITY newer ones have followed.
std::atomic<uint32_t> live_count{0};

} // namespace

void take_onsets_reset(OnsetDetector& d) {
    const AnalysisState& a = analysis;
    const double hop_s = static_cast<double>(a.hop_size) / a.sample_rate;
    const bool precise = a.pitch_method.load(std::memory_order_relaxed) == PITCH_METHOD_PRECISE;
    // With the precise method a pitch value describes the middle of its hop, hence the half-hop
    // shift of the pitch clock.
    onset_detector_reset(d, a.sample_rate, hop_s, precise ? 0.5 * hop_s : 0.0);
}

void take_onsets_feed_hop(OnsetDetector& d, uint32_t hop, const int16_t* first, uint32_t first_len,
                          const int16_t* second, OnsetList& out) {
    const AnalysisState& a = analysis;
    onset_detector_push_samples(d, first, first_len, out);
    // second is read only when first falls short of a hop, so callers with contiguous samples may
    // pass null.
    if (first_len < uint32_t(a.hop_size))
        onset_detector_push_samples(d, second, uint32_t(a.hop_size) - first_len, out);
    const uint32_t latency = pitch_latency_hops(a.active_method);
    // With a latency of 3, hop 10 delivers the pitch of hop 7, and hops 0 to 2 deliver none.
    if (hop >= latency)
        onset_detector_push_pitch(d, a.pitch_history[(hop - latency) % a.history_len], out);
}

OnsetList take_onsets_of_recording(uint32_t n, unsigned threads) {
    AnalysisState& a = analysis;
    // The reset reads pitch_method but the feed reads active_method, so they must agree before the
    // first hop.
    a.active_method = a.pitch_method.load();
    OnsetDetector d;
    take_onsets_reset(d);
    OnsetList onsets;
    const uint32_t hop_size = uint32_t(a.hop_size);
    analysis_scan_recording_streamed(n, threads, [&](uint32_t first, uint32_t end) {
        for (uint32_t h = first; h < end; ++h)
            take_onsets_feed_hop(d, h, a.recording + size_t(h) * hop_size, hop_size, nullptr,
                                 onsets);
    });
    onset_detector_finish(d, onsets);
    return onsets;
}

uint32_t live_onset_count() {
    return live_count.load(std::memory_order_acquire);
}

Onset live_onset(uint32_t index) {
    return live_ring[index % LIVE_ONSET_CAPACITY];
}

void live_onsets_end_hop(uint32_t hop) {
    const AnalysisState& a = analysis;
    if (hop == 0) live_onsets_restart();
    const uint32_t size = a.fft_size, hop_size = uint32_t(a.hop_size);
    // Adding size keeps the unsigned subtraction from wrapping. With size 4096, hop 441 and
    // ring_pos 100, start is 3755: 341 samples up to the ring's end, then 100 from its beginning.
    const uint32_t start = (a.ring_pos + size - hop_size) % size;
    const uint32_t first_len = start + hop_size <= size ? hop_size : size - start;
    live_scratch.clear();
    take_onsets_feed_hop(live_detector, hop, a.ring.data() + start, first_len, a.ring.data(),
                         live_scratch);
    uint32_t count = live_count.load(std::memory_order_relaxed);
    for (const Onset& o : live_scratch)
        live_ring[count++ % LIVE_ONSET_CAPACITY] = o;
    // Published after the slots are written; the release pairs with the acquire in
    // live_onset_count.
    live_count.store(count, std::memory_order_release);
}

void live_onsets_from_recording() {
    const AnalysisState& a = analysis;
    live_onsets_restart();
    const uint32_t hops = a.hop_index.load(std::memory_order_acquire);
    const uint32_t hop_size = uint32_t(a.hop_size);
    // Without samples for every hop the live list stays empty, as the restart left it.
    if (!a.recording || uint64_t(hops) * hop_size > a.recorded_len.load()) return;
    const uint32_t latency = pitch_latency_hops(a.pitch_method.load());
    const uint32_t held_from = hops > a.history_len ? hops - a.history_len : 0;
    live_scratch.clear();
    for (uint32_t h = 0; h < hops; ++h) {
        onset_detector_push_samples(live_detector, a.recording + size_t(h) * hop_size, hop_size,
                                    live_scratch);
        if (h < latency) continue;
        const uint32_t j = h - latency;
        // Pitches older than the history are gone, so 0.0 stands in for them and the detector's
        // pitch clock still advances hop by hop.
        onset_detector_push_pitch(
            live_detector, j >= held_from ? a.pitch_history[j % a.history_len] : 0.0, live_scratch);
    }
    onset_detector_finish(live_detector, live_scratch);
    uint32_t count = 0;
    for (const Onset& o : live_scratch)
        live_ring[count++ % LIVE_ONSET_CAPACITY] = o;
    live_count.store(count, std::memory_order_release);
}

void live_onsets_restart() {
    take_onsets_reset(live_detector);
    // Old entries stay in the ring, but a count of zero puts them out of readers' range.
    live_count.store(0, std::memory_order_release);
}
