#include "engine/take_notes.h"

#include "engine/analysis_state.h"
#include "engine/offline_pass.h"
#include "engine/pitch_method.h"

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

NoteList take_notes_of_recording(uint32_t n, unsigned threads) {
    AnalysisState& a = analysis;
    a.active_method = a.pitch_method.load();
    NoteSegmenter s;
    take_notes_reset(s);
    NoteList notes;
    const uint32_t latency = pitch_latency_hops(a.active_method);
    uint32_t fed = 0;
    analysis_scan_recording_streamed(n, threads, [&](uint32_t, uint32_t end) {
        if (end > fed + latency) {
            take_notes_feed(s, fed, end - latency, notes);
            fed = end - latency;
        }
    });
    take_notes_feed(s, fed, a.hop_index.load(), notes);
    note_segmenter_finish(s, notes);
    return notes;
}
