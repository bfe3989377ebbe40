#include "engine/take_notes.h"

#include "engine/analysis_state.h"
#include "engine/offline_pass.h"
#include "engine/pitch_method.h"
#include "engine/take_onsets.h"

#include <cmath>

namespace {

// Hops the segmenter stays behind the onset detector, so that every attack of a hop is known
// before the hop is segmented: the detector publishes an onset once ONSET_PUBLISH_S has passed
// on the pitch clock, which itself trails the samples by the method's latency.
} // namespace

uint32_t take_notes_lag_hops(const NoteSegmenter& s) {
    return pitch_latency_hops(analysis.active_method) +
           static_cast<uint32_t>(std::ceil(ONSET_PUBLISH_S / s.hop_seconds)) + 2;
}

void take_notes_reset(NoteSegmenter& s) {
    const AnalysisState& a = analysis;
    const double hop_s = static_cast<double>(a.hop_size) / a.sample_rate;
    const bool precise = a.active_method == PITCH_METHOD_PRECISE;
    note_segmenter_reset(s, hop_s, precise ? 0.5 * hop_s : 0.0);
}

void take_notes_feed(NoteSegmenter& s, uint32_t from, uint32_t to, NoteList& out) {
    const AnalysisState& a = analysis;
    for (uint32_t h = from; h < to; ++h) {
        const uint32_t slot = h % a.history_len;
        note_segmenter_push(s, a.pitch_history[slot], a.volume_history[slot], out);
    }
}

void take_notes_give_attacks(NoteSegmenter& s, const OnsetList& onsets, size_t& given) {
    for (; given < onsets.size(); ++given) {
        const Onset& o = onsets[given];
        if (o.kind != OnsetKind::attack) continue; // the segmenter follows the pitch itself
        const double hop = std::floor((o.time_s - s.first_instant) / s.hop_seconds + 0.5);
        if (hop >= 0) note_segmenter_attack(s, static_cast<uint32_t>(hop));
    }
}

NoteList take_notes_of_recording(uint32_t n, unsigned threads) {
    AnalysisState& a = analysis;
    a.active_method = a.pitch_method.load();
    NoteSegmenter s;
    take_notes_reset(s);
    OnsetDetector d;
    take_onsets_reset(d);
    OnsetList onsets;
    NoteList notes;
    size_t given = 0;
    const uint32_t lag = take_notes_lag_hops(s);
    const uint32_t hop_size = uint32_t(a.hop_size);
    uint32_t fed = 0;
    analysis_scan_recording_streamed(n, threads, [&](uint32_t first, uint32_t end) {
        for (uint32_t h = first; h < end; ++h)
            take_onsets_feed_hop(d, h, a.recording + size_t(h) * hop_size, hop_size, nullptr,
                                 onsets);
        take_notes_give_attacks(s, onsets, given);
        if (end > fed + lag) {
            take_notes_feed(s, fed, end - lag, notes);
            fed = end - lag;
        }
    });
    onset_detector_finish(d, onsets);
    take_notes_give_attacks(s, onsets, given);
    take_notes_feed(s, fed, a.hop_index.load(), notes);
    note_segmenter_finish(s, notes);
    return notes;
}
