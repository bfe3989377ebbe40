#include "engine/onset_detector.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double BAND_LOW_HZ = 30.0;
constexpr double BAND_HIGH_HZ = 16000.0;
constexpr double BANDS_PER_OCTAVE = 24.0;
constexpr uint32_t FLUX_LAG = 2;         // frames between a spectrum and its reference
constexpr uint32_t PEAK_PAST_FRAMES = 6; // a peak is the largest of the last 30 ms
constexpr uint32_t AVG_FRAMES = 20;      // the moving average over 100 ms
constexpr float FLUX_DELTA = 0.06f;      // margin over the average, log10 units a band
constexpr double CONTRAST_FUTURE = 4;    // blocks after the candidate instant (2 ms)
constexpr double CONTRAST_PAST = 16;     // blocks before it (8 ms)
constexpr double ENERGY_FLOOR = 1e-10;   // -100 dB re full scale
constexpr double LEVEL_FLOOR_DB = -55.0; // a re-articulation rises at least to this
constexpr double LEVEL_BLOCKS = 50; // blocks of the level envelope (25 ms: the period of 40 Hz)
constexpr uint64_t RISE_SEARCH_FRAMES = 2; // frames between a rise and the search of its attack
constexpr uint32_t RISE_WINDOW = 20;       // blocks whose energy each step compares (10 ms)
constexpr int64_t RISE_BACK_BLOCKS = 160;  // how far back a rise is followed (80 ms)
constexpr double RISE_OVER_FLOOR = 4.0;    // the attack: 6 dB over the floor of the rise
constexpr double PITCH_AGREE_ST = 0.5;     // hops of one new pitch stay this close to their mean
constexpr uint32_t PITCH_GAP_HOPS = 3;     // unvoiced hops that end a note
constexpr double PITCH_SEARCH_BACK_S = 0.030;
constexpr double PITCH_SEARCH_AHEAD_S = 0.020;
constexpr double PITCH_AFTER_ATTACK_STEP_S = 0.100;  // a new pitch so soon after an attack
constexpr double PITCH_AFTER_ATTACK_START_S = 0.150; // a first pitch so soon after an attack
constexpr double PITCH_MIN_CONTRAST =
    0.69314718055994531; // ln 2, 3 dB: an energy event to align with

constexpr uint32_t ENERGY_MASK = ONSET_ENERGY_BLOCKS - 1;

double energy_at(const OnsetDetector& d, uint64_t k) {
    return d.energy[k & ENERGY_MASK];
}

// Mean block energy of blocks [from, from + count).
double mean_energy(const OnsetDetector& d, uint64_t from, uint32_t count) {
    double sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum += energy_at(d, from + i);
    return sum / count;
}

// The block in [first, last] where the next 2 ms stand out most from the 8 ms before, with that
// contrast (natural log of the energy ratio). Blocks outside the history are left out.
uint64_t sharpest_block(const OnsetDetector& d, int64_t first, int64_t last, double& contrast) {
    const int64_t oldest =
        int64_t(d.blocks) - int64_t(ONSET_ENERGY_BLOCKS) + int64_t(CONTRAST_PAST);
    first = std::max({first, oldest, int64_t(CONTRAST_PAST)});
    last = std::min(last, int64_t(d.blocks) - int64_t(CONTRAST_FUTURE));
    contrast = -1e300;
    uint64_t best = uint64_t(std::max<int64_t>(first, 0));
    for (int64_t k = first; k <= last; ++k) {
        const double future = mean_energy(d, uint64_t(k), uint32_t(CONTRAST_FUTURE));
        const double past =
            mean_energy(d, uint64_t(k - int64_t(CONTRAST_PAST)), uint32_t(CONTRAST_PAST));
        const double c = std::log((future + ENERGY_FLOOR) / (past + ENERGY_FLOOR));
        if (c > contrast) {
            contrast = c;
            best = uint64_t(k);
        }
    }
    return best;
}

// Where the rise that reaches its sharpest at block k starts: the quietest 10 ms of the 80 ms
// before k (not reaching into the onset before), then the first block from there that stands
// 6 dB over them. For a sharp attack that is the attack itself; for a slow one (bowed, sung,
// a swell out of a dip) the start of the swell; for a note cut off by the next one's start, the
// cut.
uint64_t rise_start(const OnsetDetector& d, uint64_t k) {
    const int64_t oldest = int64_t(d.blocks) - int64_t(ONSET_ENERGY_BLOCKS);
    const int64_t previous =
        int64_t(std::llround((d.last_attack_s + ONSET_MIN_GAP_S / 2) * d.rate / d.block));
    const int64_t from = std::max({int64_t(k) - RISE_BACK_BLOCKS, oldest, previous, int64_t(0)});
    const int64_t last = int64_t(k) - int64_t(RISE_WINDOW);
    if (last < from) return k;
    double sum = mean_energy(d, uint64_t(from), RISE_WINDOW) * RISE_WINDOW;
    double lowest = sum;
    int64_t j = from;
    for (int64_t w = from + 1; w <= last; ++w) {
        sum += energy_at(d, uint64_t(w + RISE_WINDOW - 1)) - energy_at(d, uint64_t(w - 1));
        if (sum < lowest) {
            lowest = sum;
            j = w;
        }
    }
    const double floor = lowest / RISE_WINDOW + ENERGY_FLOOR;
    for (; j < int64_t(k); ++j)
        if (energy_at(d, uint64_t(j)) > RISE_OVER_FLOOR * floor) break;
    return uint64_t(j);
}

double block_time(const OnsetDetector& d, uint64_t k) {
    return double(k) * d.block / d.rate;
}

double sample_clock_s(const OnsetDetector& d) {
    return double(d.samples) / d.rate;
}

double pitch_clock_s(const OnsetDetector& d) {
    return d.pitch_first_instant + double(d.pitch_hops) * d.hop_seconds;
}

void publish(OnsetDetector& d, double horizon, OnsetList& out) {
    size_t n = 0;
    while (n < d.pending.size() && d.pending[n].time_s + ONSET_PUBLISH_S <= horizon) {
        d.last_published_s = d.pending[n].time_s;
        out.push_back(d.pending[n++]);
    }
    d.pending.erase(d.pending.begin(), d.pending.begin() + long(n));
}

void publish_ready(OnsetDetector& d, OnsetList& out) {
    publish(d, std::min(sample_clock_s(d), pitch_clock_s(d)), out);
}

// Adds a decided onset: one closer than ONSET_MIN_GAP_S to an onset already there merges with
// it (an attack replaces a pitch change; otherwise the one there stays). Published onsets are
// out of reach: a new one comes less than ONSET_PUBLISH_S after its instant.
void add_onset(OnsetDetector& d, const Onset& o) {
    if (o.time_s < d.last_published_s + ONSET_MIN_GAP_S) return;
    auto at = d.pending.begin();
    while (at != d.pending.end() && at->time_s < o.time_s)
        ++at;
    if (at != d.pending.begin() && o.time_s - (at - 1)->time_s < ONSET_MIN_GAP_S) --at;
    if (at != d.pending.end() && at->time_s - o.time_s < ONSET_MIN_GAP_S) {
        if (o.kind != OnsetKind::attack || at->kind != OnsetKind::pitch_change) return;
        d.pending.erase(at);
        add_onset(d, o);
        return;
    }
    d.pending.insert(at, o);
}

void add_attack(OnsetDetector& d, double time_s, float strength) {
    if (time_s < d.last_attack_s + ONSET_MIN_GAP_S) return;
    d.last_attack_s = time_s;
    d.recent_attacks[d.attack_count++ % ONSET_RECENT_ATTACKS] = time_s;
    add_onset(d, Onset{time_s, strength, OnsetKind::attack});
}

// Whether an attack lies in [from, to].
bool attack_between(const OnsetDetector& d, double from, double to) {
    const uint32_t n = std::min<uint32_t>(d.attack_count, ONSET_RECENT_ATTACKS);
    for (uint32_t i = 0; i < n; ++i) {
        const double t = d.recent_attacks[i];
        if (t >= from && t <= to) return true;
    }
    return false;
}

void build_bands(OnsetDetector& d) {
    const uint32_t bins = d.window / 2;
    d.band_of_bin.assign(bins + 1, 0);
    std::vector<uint32_t> width;
    int32_t last_raw = -1;
    for (uint32_t k = 0; k <= bins; ++k) {
        const double hz = double(k) * d.rate / d.window;
        if (k == 0 || hz < BAND_LOW_HZ || hz > BAND_HIGH_HZ) {
            d.band_of_bin[k] = UINT16_MAX;
            continue;
        }
        const int32_t raw = int32_t(std::floor(BANDS_PER_OCTAVE * std::log2(hz / BAND_LOW_HZ)));
        if (raw != last_raw) width.push_back(0);
        last_raw = raw;
        d.band_of_bin[k] = uint16_t(width.size() - 1);
        ++width.back();
    }
    d.bands = uint32_t(width.size());
    d.band_scale.resize(d.bands);
    for (uint32_t b = 0; b < d.bands; ++b)
        d.band_scale[b] = 1.0f / float(width[b]);
}

// The log-compressed band spectrum of the newest window into spec_now.
void band_spectrum(OnsetDetector& d) {
    const uint32_t n = d.window;
    for (uint32_t i = 0; i < n; ++i)
        d.buf[i] = d.hann[i] * d.ring[(d.ring_pos + i) & (n - 1)];
    d.fft.run(1, d.buf.data());
    std::fill(d.spec_now.begin(), d.spec_now.end(), 0.0f);
    for (uint32_t k = 1; k < n / 2; ++k) {
        const uint16_t b = d.band_of_bin[k];
        if (b == UINT16_MAX) continue;
        const double re = d.buf[2 * k], im = d.buf[2 * k + 1];
        d.spec_now[b] += float(std::sqrt(re * re + im * im));
    }
    for (uint32_t b = 0; b < d.bands; ++b)
        d.spec_now[b] = std::log10(1.0f + d.spec_now[b] * d.band_scale[b]);
}

void level_dip_and_rise(OnsetDetector& d) {
    if (d.blocks < uint64_t(LEVEL_BLOCKS)) return;
    // A rise found two frames ago: its attack is searched now that the blocks after it are in.
    if (d.rise_due && d.frames >= d.rise_due) {
        double contrast = 0;
        const uint64_t k = sharpest_block(d, d.rise_search_from, int64_t(d.blocks), contrast);
        add_attack(d, block_time(d, rise_start(d, k)), d.rise_strength);
        d.rise_due = 0;
    }
    const double e = mean_energy(d, d.blocks - uint64_t(LEVEL_BLOCKS), uint32_t(LEVEL_BLOCKS));
    const float db = float(10.0 * std::log10(e + ENERGY_FLOOR));
    if (!d.in_dip) {
        d.level_peak_db = std::max(d.level_peak_db, db);
        if (db < d.level_peak_db - ONSET_DIP_DB) {
            d.in_dip = true;
            d.level_dip_db = db;
            d.dip_block = d.blocks;
        }
        return;
    }
    if (db < d.level_dip_db) {
        d.level_dip_db = db;
        d.dip_block = d.blocks;
    } else if (db > d.level_dip_db + ONSET_RISE_DB && db > LEVEL_FLOOR_DB) {
        d.rise_due = d.frames + RISE_SEARCH_FRAMES;
        d.rise_search_from = int64_t(d.dip_block) - int64_t(LEVEL_BLOCKS);
        d.rise_strength = float(db - d.level_dip_db) / 20.0f;
        d.in_dip = false;
        d.level_peak_db = db;
    }
}

// Frame `frames` has its spectrum: its flux, and the peak decision on the frame before.
void flux_frame(OnsetDetector& d) {
    const uint64_t f = d.frames;
    std::vector<float>& ref = d.spec_prev[f % FLUX_LAG];
    float sum = 0;
    if (f >= FLUX_LAG)
        for (uint32_t b = 0; b < d.bands; ++b)
            sum += std::max(0.0f, d.spec_now[b] - ref[b]);
    const float flux = sum / float(d.bands);
    // The reference of frame f + FLUX_LAG: this spectrum, maximum-filtered over three bands.
    for (uint32_t b = 0; b < d.bands; ++b) {
        const float left = b ? d.spec_now[b - 1] : d.spec_now[b];
        const float right = b + 1 < d.bands ? d.spec_now[b + 1] : d.spec_now[b];
        ref[b] = std::max({left, d.spec_now[b], right});
    }
    d.flux[f & 7] = flux;

    // Candidate c = f - 1: the largest of the last 30 ms, not below frame f, above the average of
    // the 100 ms before it plus the margin.
    if (f >= PEAK_PAST_FRAMES + 1 + FLUX_LAG) {
        const uint64_t c = f - 1;
        const float v = d.flux[c & 7];
        bool peak = v >= flux && v > d.flux[(c - 1) & 7];
        for (uint32_t i = 2; peak && i <= PEAK_PAST_FRAMES; ++i)
            peak = v >= d.flux[(c - i) & 7];
        const float avg = float(d.avg_sum / AVG_FRAMES);
        if (peak && v >= avg + FLUX_DELTA) {
            // The attack lies in the window of frame c or just after: search it.
            const int64_t end = int64_t((c + 1) * d.frame_hop / d.block);
            const int64_t first = end - int64_t(d.window / d.block);
            double contrast = 0;
            const uint64_t k = sharpest_block(d, first, end + 2, contrast);
            add_attack(d, block_time(d, rise_start(d, k)), v - avg);
        }
        // The average moves on past c.
        const uint32_t slot = uint32_t(c % AVG_FRAMES);
        d.avg_sum += v - d.flux_avg_ring[slot];
        d.flux_avg_ring[slot] = v;
    }
}

void end_block(OnsetDetector& d) {
    d.energy[d.blocks & ENERGY_MASK] = float(d.block_sum / d.block);
    ++d.blocks;
    d.block_sum = 0;
    d.block_fill = 0;
}

void end_frame(OnsetDetector& d) {
    band_spectrum(d);
    flux_frame(d);
    level_dip_and_rise(d);
    ++d.frames;
    d.frame_fill = 0;
}

double midi_of(double hz) {
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

} // namespace

void onset_detector_reset(OnsetDetector& d, int32_t rate, double hop_seconds,
                          double pitch_first_instant) {
    d = OnsetDetector{};
    d.rate = rate;
    d.window = rate <= 48000 ? 1024 : 2048;
    d.frame_hop = uint32_t(rate / int32_t(ONSET_FRAMES_PER_S));
    d.block = uint32_t(std::max(1, rate / 2000));
    d.hop_seconds = hop_seconds;
    d.pitch_first_instant = pitch_first_instant;
    d.fft.setup(d.window);
    d.hann.assign(d.window, 0.0);
    for (uint32_t i = 0; i < d.window; ++i)
        d.hann[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / d.window);
    d.buf.assign(d.window, 0.0);
    d.ring.assign(d.window, 0.0f);
    d.energy.assign(ONSET_ENERGY_BLOCKS, 0.0f);
    build_bands(d);
    for (auto& s : d.spec_prev)
        s.assign(d.bands, 0.0f);
    d.spec_now.assign(d.bands, 0.0f);
    d.flux_avg_ring.assign(AVG_FRAMES, 0.0f);
}

void onset_detector_push_samples(OnsetDetector& d, const int16_t* s, uint32_t count,
                                 OnsetList& out) {
    constexpr float SCALE = 1.0f / 32768.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const float x = float(s[i]) * SCALE;
        d.ring[d.ring_pos] = x;
        d.ring_pos = (d.ring_pos + 1) & (d.window - 1);
        d.block_sum += double(x) * x;
        ++d.samples;
        if (++d.block_fill == d.block) end_block(d);
        if (++d.frame_fill == d.frame_hop) end_frame(d);
    }
    publish_ready(d, out);
}

void onset_detector_push_pitch(OnsetDetector& d, double hz, OnsetList& out) {
    const uint64_t hop = d.pitch_hops++;
    if (!(hz > 0 && std::isfinite(hz))) {
        d.cand_hops = 0;
        if (++d.unvoiced_run >= PITCH_GAP_HOPS) d.in_note = false;
        publish_ready(d, out);
        return;
    }
    d.unvoiced_run = 0;
    const double m = midi_of(hz);
    if (d.in_note && std::abs(m - d.note_midi) <= ONSET_STEP_ST) {
        // The note's pitch is the mean of its hops: the middle of a vibrato.
        d.note_sum += m;
        d.note_midi = d.note_sum / ++d.note_hops;
        d.cand_hops = 0;
        publish_ready(d, out);
        return;
    }
    if (d.cand_hops == 0 || std::abs(m - d.cand_sum / d.cand_hops) > PITCH_AGREE_ST) {
        d.cand_hops = 0;
        d.cand_sum = 0;
        d.cand_start = hop;
    }
    d.cand_sum += m;
    if (++d.cand_hops >= ONSET_PITCH_CONFIRM) {
        const double mean = d.cand_sum / d.cand_hops;
        const double t0 = d.pitch_first_instant + double(d.cand_start) * d.hop_seconds;
        double contrast = 0;
        const uint64_t k = sharpest_block(
            d, int64_t(std::floor((t0 - PITCH_SEARCH_BACK_S) * d.rate / d.block)),
            int64_t(std::floor((t0 + PITCH_SEARCH_AHEAD_S) * d.rate / d.block)), contrast);
        const double t = contrast >= PITCH_MIN_CONTRAST ? block_time(d, rise_start(d, k)) : t0;
        const float step = d.in_note ? float(std::abs(mean - d.note_midi)) : 0.0f;
        // The pitch of an attacked note settles, or first shows, some hops after its attack:
        // that is the attack's note, not a new one.
        const double quiet = d.in_note ? PITCH_AFTER_ATTACK_STEP_S : PITCH_AFTER_ATTACK_START_S;
        if (!attack_between(d, t - quiet, t + ONSET_MIN_GAP_S))
            add_onset(d, Onset{t, step, OnsetKind::pitch_change});
        d.in_note = true;
        d.note_midi = mean;
        d.note_sum = d.cand_sum;
        d.note_hops = d.cand_hops;
        d.cand_hops = 0;
    }
    publish_ready(d, out);
}

void onset_detector_finish(OnsetDetector& d, OnsetList& out) {
    publish(d, 1e300, out);
}
