#pragma once
// Tempo candidates from the volume history: the rises of the hop level form an onset envelope,
// a periodic-Hann-windowed Fourier sum of it is evaluated directly at every whole tempo from 60
// to 240 BPM, and the five largest local maxima of its magnitude are the candidates. The phase
// at a candidate gives the beat offset.
#include <cstdint>
#include <vector>

constexpr int32_t TEMPO_BINS = 181; // bin b stands for b + 60 BPM
constexpr int32_t TEMPO_MIN_BPM = 60;
constexpr int32_t TEMPO_CANDIDATES = 5;

struct TempoResult {
    std::vector<double> onset; // one value per analysed hop, oldest first
    double re[TEMPO_BINS];
    double im[TEMPO_BINS];
    double mag[TEMPO_BINS];
    int32_t candidates[TEMPO_CANDIDATES]; // bins by decreasing magnitude, -1 for an empty slot
    uint32_t start_hop = 0;               // hop index of onset[0]
};

// Analyses the hops below hop_index (read once) that the history still holds: all of them, or
// the last history_len in time order once the history has wrapped (while capturing, 100 fewer,
// clear of the slots the capture thread is about to write). Time is measured from the
// true hop index, so the offset places the grid on the onsets in either case. threads: how many
// threads share the 181 sums (0 = one per core); the result is the same bit for bit.
void tempo_compute(TempoResult& out, unsigned threads = 0);

// Fills the five slots from mag[0 .. 180] with the local maxima, largest first; an equal
// maximum ranks below an earlier one, NaN never qualifies, bins 0 and 180 never do.
void tempo_pick_candidates(const double* mag, int32_t* candidates);

// The beat offset in milliseconds for bin b, in (-60000 / tempo, 0].
int32_t tempo_offset_ms(const TempoResult& r, int32_t b);
