#pragma once
// The precise pitch method: a causal per-hop tracker of the YIN family.
//   - YIN difference function and its cumulative-mean normalisation (A. de Cheveigne and
//     H. Kawahara, "YIN, a fundamental frequency estimator for speech and music", JASA 111(4),
//     2002, eqs. 6 and 8), computed "backward": every lag's comparison ends at the newest sample;
//   - probabilistic candidates over a Beta-distributed threshold and an HMM over pitch bins
//     decoded by Viterbi (M. Mauch and S. Dixon, "pYIN: a fundamental frequency estimator using
//     probabilistic threshold distributions", ICASSP 2014), here with a fixed lag of a few hops
//     so that it runs live.
// Each hop's observation is a pure function of the newest samples (so hops may be observed on
// several threads at once); the tracker that turns observations into values is sequential.
// The observation at the end of hop k describes hop k - 1; the tracker decides it
// PRECISE_VITERBI_LAG hops later, so the value of hop j is known at the end of hop
// j + PRECISE_LATENCY_HOPS.
#include <cstdint>
#include <vector>

#include "engine/aligned_buffer.h"
#include "engine/real_fft.h"

constexpr uint32_t PRECISE_CANDIDATES = 8;
constexpr uint32_t PRECISE_DESCRIBED_BACK = 1; // observation at hop k's end describes hop k-1
constexpr uint32_t PRECISE_VITERBI_LAG = 3;
constexpr uint32_t PRECISE_LATENCY_HOPS = PRECISE_DESCRIBED_BACK + PRECISE_VITERBI_LAG;

// One hop's observation: the candidate periods as frequencies with their probabilities.
struct PreciseFrame {
    float hz[PRECISE_CANDIDATES];
    float prob[PRECISE_CANDIDATES];
    uint32_t count;  // candidates held, shortest lag (highest frequency) first
    float best_d;    // lowest normalised difference among the candidates (1 when none)
    float energy_db; // mean square of the newest integration window, dB re full scale
    float rise_db;   // energy after the described instant over as long a stretch before it, dB
};

// Sizes for one sample rate (every length scales with the rate) and the tables the
// observations share read-only: the FFT tables and the threshold prior.
struct PreciseSizes {
    int32_t rate = 0;
    uint32_t window = 0;       // integration window, samples
    uint32_t lag_min = 0;      // shortest lag searched (highest frequency)
    uint32_t lag_max = 0;      // longest lag searched (lowest frequency)
    uint32_t span = 0;         // filtered samples an observation works on: >= window + lag_max + 2
    uint32_t block = 0;        // FFT size, a power of two; the newest block samples of the span
    uint32_t fft_lags = 0;     // lags up to this from the FFT, longer ones summed directly
    uint32_t input = 0;        // newest samples an observation reads
    RealFft fft;               // of block
    uint32_t warmup = 0;       // samples the pre-filter runs before the span
    double lowpass[2][5] = {}; // pre-filter: two biquads b0 b1 b2 a1 a2 (a0 = 1)
    std::vector<float> prior;  // weight of each candidate threshold
};

// The buffers of one observation in progress; one per thread that observes.
struct PreciseWork {
    AlignedDoubles raw, x, a, prefix, d, dn, tilted;
    void setup(const PreciseSizes& sizes);
};

// The sequential part: voicing gate with its running energy maximum and the fixed-lag Viterbi.
struct PreciseTracker {
    uint64_t frames = 0; // observations since the reset
    std::vector<float> energy_ring;
    std::vector<float> delta;   // log score per pitch bin, newest frame, between -inf margins
    std::vector<float> scratch; // the next frame's scores in progress
    std::vector<int32_t> best;  // the next frame's best predecessors in progress
    std::vector<uint16_t> back; // back-pointers of the last PRECISE_VITERBI_LAG frames
    PreciseFrame recent[PRECISE_VITERBI_LAG + 1];
    bool voiced[PRECISE_VITERBI_LAG + 1];
    void setup(const PreciseSizes& sizes);
    void reset();
};

void precise_setup(int32_t rate, PreciseSizes& sizes);
// The observation of the newest sizes.input samples: older[0 .. older_len) followed by
// newer[0 .. input - older_len), oldest first.
void precise_observe(const PreciseSizes& sizes, PreciseWork& work, const int16_t* older,
                     uint32_t older_len, const int16_t* newer, PreciseFrame& out);
// Takes the next observation. Returns true once PRECISE_VITERBI_LAG observations precede it,
// with hz the value (NaN when unvoiced) of the observation that many frames back.
bool precise_track(PreciseTracker& tracker, const PreciseFrame& frame, double& hz);
