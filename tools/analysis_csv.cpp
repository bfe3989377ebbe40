// CSV rows of the analyser: hop rows from the histories, the note name rule of the pitch
// readout, and the tempo candidates with their offsets.
#include "tools/analysis_csv.h"

#include <cmath>

#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/tempo_estimator.h"

namespace {
constexpr double HALF_SEMITONE = 0.0288811325;
constexpr const char* NOTE_NAMES[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                        "F#", "G",  "G#", "A",  "A#", "B"};
constexpr double CSV_TIME_RATE = 44100.0;
} // namespace

std::string note_name(double hz) {
    if (!(hz > 0)) return {};
    const double index = (std::log(hz) - LN_C1 + HALF_SEMITONE) / LN_SEMITONE;
    if (!(index >= 1.0) || index > 1e6) return {};
    const int n = static_cast<int>(index);
    return std::string(NOTE_NAMES[n % 12]) + std::to_string(n / 12 + 1);
}

void print_hop_header(std::FILE* out) {
    std::fputs("hop,time_s,level,pitch_hz,note\n", out);
}

void print_hop_row(std::FILE* out, uint32_t h) {
    const AnalysisState& a = analysis;
    const uint32_t slot = h % a.history_len;
    const double pitch = a.pitch_history[slot];
    const double time = static_cast<double>(h) * a.hop_size / CSV_TIME_RATE;
    std::fprintf(out, "%u,%.2f,%u,", h, time, static_cast<unsigned>(a.volume_history[slot]));
    if (std::isnan(pitch))
        std::fputs("nan", out);
    else if (pitch == 0.0)
        std::fputs("0", out);
    else
        std::fprintf(out, "%.6f", pitch);
    std::fprintf(out, ",%s\n", note_name(pitch).c_str());
}

void scan_recording_to_csv(std::FILE* out, uint32_t n) {
    AnalysisState& a = analysis;
    a.recorded_len.store(n, std::memory_order_release);
    a.hop_index.store(0, std::memory_order_release);
    a.hop_fill = 0;
    HopRange range;
    print_hop_header(out);
    for (uint32_t k = 0; k < n; ++k) {
        const bool ends_hop = a.hop_fill + 1 == a.hop_size;
        analysis_push_sample(range, a.recording[k], false);
        if (ends_hop) print_hop_row(out, a.hop_index.load(std::memory_order_relaxed) - 1);
    }
}

void print_tempo_csv(std::FILE* out) {
    TempoResult r;
    tempo_compute(r);
    std::fputs("rank,bpm,offset_ms,magnitude\n", out);
    for (int32_t rank = 0; rank < TEMPO_CANDIDATES; ++rank) {
        const int32_t b = r.candidates[rank];
        if (b < 0) break;
        std::fprintf(out, "%d,%d,%d,%.6g\n", rank + 1, b + TEMPO_MIN_BPM, tempo_offset_ms(r, b),
                     r.mag[b]);
    }
}
