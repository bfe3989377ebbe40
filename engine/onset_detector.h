#pragma once
// Causal onset detection from the samples and the pitch track of a take, the same code for a
// capture and for a file, hop by hop.
//   - Attacks: the SuperFlux onset function (S. Böck and G. Widmer, "Maximum filter vibrato
//     suppression for onset detection", DAFx 2013): positive differences of a log-compressed,
//     log-frequency magnitude spectrum against a maximum-filtered earlier frame, 200 frames a
//     second, with online peak picking (a local maximum over the past 30 ms and one frame ahead,
//     over a moving average plus a margin; S. Böck, F. Krebs and M. Schedl, "Evaluating the
//     online capabilities of onset detection methods", ISMIR 2012).
//   - Re-articulations: the level falls by at least ONSET_DIP_DB from its peak and rises again
//     by ONSET_RISE_DB (a note tongued, bowed or sung again on the same pitch).
//   - Pitch changes: a new stable pitch in the pitch track (a step of more than ONSET_STEP_ST
//     semitones that holds for ONSET_PITCH_CONFIRM hops and agrees with itself; vibrato never
//     qualifies), or a pitch after an unvoiced gap (a new note after a breath).
// Each onset's time is the attack's instant, not the moment of its detection: the point of
// greatest energy contrast (the next 2 ms against the 8 ms before, in 0.5 ms blocks) in the
// stretch that led to the detection. An attack is decided within about 30 ms of its instant
// (the flux peak and one frame of confirmation); onsets are published in time order once
// ONSET_PUBLISH_S has passed on both the sample and the pitch clock, so that a pitch change
// (decided later) merges with an attack near it, the attack's time winning. Published onsets
// are final and depend only on the samples and pitch values pushed, whatever the packets.
#include <cstdint>
#include <vector>

#include "engine/aligned_buffer.h"
#include "engine/onset.h"
#include "engine/real_fft.h"

constexpr double ONSET_FRAMES_PER_S = 200.0;
constexpr double ONSET_MIN_GAP_S = 0.040; // two onsets closer than this are one
constexpr double ONSET_PUBLISH_S = 0.080;
constexpr double ONSET_DIP_DB = 10.0;
constexpr double ONSET_RISE_DB = 6.0;
constexpr double ONSET_STEP_ST = 0.6;
constexpr uint32_t ONSET_PITCH_CONFIRM = 3;
constexpr uint32_t ONSET_RECENT_ATTACKS = 8;
constexpr uint32_t ONSET_ENERGY_BLOCKS = 1024; // history of 0.5-ms block energies, a power of 2

struct OnsetDetector {
    // Sizes for the rate.
    int32_t rate = 0;
    uint32_t window = 0; // FFT size
    uint32_t frame_hop = 0;
    uint32_t block = 0; // samples of one energy block
    double hop_seconds = 0.01;
    double pitch_first_instant = 0; // the instant pitch hop 0 describes
    RealFft fft;
    AlignedDoubles hann, buf;
    std::vector<uint16_t> band_of_bin; // band of each FFT bin, bands() for none
    std::vector<float> band_scale;
    uint32_t bands = 0;

    // Sample clock.
    uint64_t samples = 0;
    std::vector<float> ring; // the newest `window` samples, scaled to +-1
    uint32_t ring_pos = 0;
    uint32_t frame_fill = 0;
    uint64_t frames = 0;
    std::vector<float> energy; // block energies by block index & (ONSET_ENERGY_BLOCKS - 1)
    double block_sum = 0;
    uint32_t block_fill = 0;
    uint64_t blocks = 0;

    // Flux.
    std::vector<float> spec_prev[2]; // max-filtered band spectra of the last two frames
    std::vector<float> spec_now;
    float flux[8] = {}; // newest flux values, by frame & 7
    double avg_sum = 0; // sum of the flux values in flux_avg_ring
    std::vector<float> flux_avg_ring;
    double last_attack_s = -1;
    double recent_attacks[ONSET_RECENT_ATTACKS] = {}; // the newest attacks' instants
    uint32_t attack_count = 0;

    // Level dip and rise.
    float level_peak_db = -200;
    float level_dip_db = 200;
    bool in_dip = false;
    uint64_t dip_block = 0;
    uint64_t rise_due = 0; // frame at which a rise's attack is searched, 0 for none
    int64_t rise_search_from = 0;
    float rise_strength = 0;

    // Pitch clock and the pitch-change state.
    uint64_t pitch_hops = 0;
    uint32_t unvoiced_run = 1000;
    bool in_note = false;
    double note_midi = 0; // the mean of the note's hops so far
    double note_sum = 0;
    uint32_t note_hops = 0;
    uint32_t cand_hops = 0;
    uint64_t cand_start = 0;
    double cand_sum = 0;
    double cand_first = 0;

    std::vector<Onset> pending; // decided, not yet published; time order
    double last_published_s = -1;
};

// A fresh detector for samples at rate; pitch hops of hop_seconds whose values describe
// pitch_first_instant + j * hop_seconds.
void onset_detector_reset(OnsetDetector& d, int32_t rate, double hop_seconds,
                          double pitch_first_instant);
// The next count samples of the take.
void onset_detector_push_samples(OnsetDetector& d, const int16_t* s, uint32_t count,
                                 OnsetList& out);
// The next pitch hop's final value (Hz; not a positive finite number: unvoiced).
void onset_detector_push_pitch(OnsetDetector& d, double hz, OnsetList& out);
// The take has ended: every onset decided so far is published.
void onset_detector_finish(OnsetDetector& d, OnsetList& out);
