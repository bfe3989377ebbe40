// The precise pitch method (see precise_pitch.h for the method and its papers). Per hop: a
// 4th-order Butterworth low-pass at 3 kHz (two biquads run from rest over a short warm-up, so
// the result depends on the hop's samples alone), the backward YIN difference function over the
// newest integration window (cross term by FFT, energies by prefix sums), its cumulative-mean
// normalisation, the record dips as candidates (those that behave as narrow-band noise left out)
// with pYIN threshold probabilities, a check of the deepest dip against its harmonics and against
// the newest of notes ringing under each other; then a voicing gate (which follows a note down
// its decay and holds back a hop whose window ends in an onset) and one step of a Viterbi over
// 20-cent pitch bins, decided a fixed number of hops later.
#include "engine/precise_pitch.h"

#include "engine/real_fft.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double REFERENCE_RATE = 44100.0;
constexpr double WINDOW_AT_REFERENCE = 1024.0; // integration window at 44100 Hz
constexpr double HIGHEST_HZ = 2000.0;
constexpr double LOWEST_HZ = 50.0;
// Above the highest fundamental with room for its transition band; a lower cut keeps less
// broadband noise in the difference function.
constexpr double LOWPASS_HZ = 3000.0;
constexpr double LOWPASS_Q[2] = {0.54119610, 1.30656296}; // 4th-order Butterworth
// The pre-filter starts from rest this long before the span; its transient has died out
// (below 1e-12) by the span's first sample, so the span is a function of the input alone.
constexpr double WARMUP_SECONDS = 0.003;
constexpr double FULL_SCALE_SQUARED = 32768.0 * 32768.0;
// When the span just exceeds a power of two (48000 Hz: 2077 samples), the FFT stays at that
// power and the few longest lags are summed directly: cheaper than a transform twice as long.
constexpr uint32_t DIRECT_LAGS_MAX = 64;

constexpr int THRESHOLDS = 100; // 0.01 .. 1.00
constexpr double BETA_A = 2.0, BETA_B = 18.0;
constexpr double NO_DIP_SHARE = 0.01;
constexpr double RECORD_MARGIN = 1.0 / THRESHOLDS;

// Subharmonic check: the deepest dip against a candidate at 2 or 3 times its frequency (within
// 3 %), compared on a weighted copy of the signal that keeps the band of the harmonic's first
// partials: a second difference (+12 dB per octave, so components below the harmonic fall well
// behind it) and two one-pole low-passes at twice the harmonic's frequency (at most 2 kHz), so
// that broadband noise above that band is not lifted with it.
constexpr int HARMONIC_FACTORS[] = {2, 3};
constexpr double HARMONIC_TOLERANCE = 0.03;
constexpr double TILT_BAND_FACTOR = 2.0;
constexpr double TILT_LOWPASS_MAX_HZ = 2000.0;
constexpr float HARMONIC_SHARE = 0.7f; // of the deep dip's probability, given to the harmonic

// Noise-likeness: a candidate above NOISE_CHECK_MIN_HZ must still match itself a whole number
// of its periods back, NOISE_LAG_SECONDS or more away. Narrow-band noise (a fricative's
// resonance, a radio channel's) makes a dip at its centre frequency, but its phase wanders
// within a few cycles, so the difference there is that of unrelated stretches (about 1 relative
// to their energies) and far above the difference at one period; a tone, even with vibrato or in
// broadband noise, differs about as much there as at one period.
constexpr double NOISE_CHECK_MIN_HZ = 600.0;
constexpr double NOISE_LAG_SECONDS = 0.006;
constexpr double NOISE_DIFFERENCE_MIN = 0.5;
constexpr double NOISE_DIFFERENCE_GAIN = 0.3;

constexpr double VOICED_D_MAX = 0.5;
constexpr float ENERGY_FLOOR_DB = -75.0f;
constexpr float ENERGY_RANGE_DB = 30.0f;
constexpr uint32_t ENERGY_MEMORY_HOPS = 150; // 1.5 s of hops
// Below that range, down to DECAY_RANGE_DB under the loudest, a note is followed down while it
// decays: the hop before was voiced and the deepest dip stays within DECAY_STABLE_BINS of that
// hop's (the quiet decay of a struck note, the end of a sung phrase).
constexpr float DECAY_RANGE_DB = 50.0f;
constexpr double DECAY_STABLE_BINS = 4.0;
// A hop whose window gains this much energy after the instant it describes ends in an onset:
// its period is that of the coming sound, so the instant itself is left unvoiced.
constexpr float ONSET_RISE_DB = 10.0f;
constexpr double DESCRIBED_HOPS_BEFORE_END = PRECISE_DESCRIBED_BACK + 0.5;

constexpr double BIN_BASE_HZ = 45.0;
constexpr double BIN_CENTS = 20.0;
constexpr uint32_t BINS = 336; // to 2183 Hz; a multiple of the vector width
constexpr int LOCAL_BINS = 15; // +-3 semitones
constexpr double JUMP_PROB = 0.02;
constexpr float EMISSION_FLOOR = 1e-4f;

uint32_t next_power_of_two(uint32_t n) {
    uint32_t p = 2;
    while (p < n)
        p *= 2;
    return p;
}

double bin_of(double hz) {
    return 1200.0 * std::log2(hz / BIN_BASE_HZ) / BIN_CENTS;
}

// Log weight of a move by d bins: triangular over +-LOCAL_BINS, the jump share taken out.
struct MoveWeights {
    float local[LOCAL_BINS + 1];
    float jump;
    MoveWeights() {
        double sum = 0;
        for (int d = -LOCAL_BINS; d <= LOCAL_BINS; ++d)
            sum += LOCAL_BINS + 1 - std::abs(d);
        for (int d = 0; d <= LOCAL_BINS; ++d)
            local[d] = float(std::log((1 - JUMP_PROB) * (LOCAL_BINS + 1 - d) / sum));
        jump = float(std::log(JUMP_PROB / BINS));
    }
};
const MoveWeights MOVES;

// Newest `count` samples of the two runs, oldest first, as doubles.
void gather(const int16_t* older, uint32_t older_len, const int16_t* newer, uint32_t count,
            double* out) {
    const uint32_t first = std::min(older_len, count);
    for (uint32_t i = 0; i < first; ++i)
        out[i] = older[i];
    for (uint32_t i = first; i < count; ++i)
        out[i] = newer[i - first];
}

// Parabola through (t-1, t, t+1) of v: offset of its vertex from t, within +-1.
double vertex_offset(const double* v, uint32_t t) {
    const double l = v[t - 1], c = v[t], r = v[t + 1];
    const double curve = l - 2 * c + r;
    if (!(curve > 0)) return 0.0;
    return std::clamp(0.5 * (l - r) / curve, -1.0, 1.0);
}

// next[b], best[b] = from[b] + weight, b + dlt where that is greater, for all BINS bins (SSE2
// four at a time: the same comparisons and selects as the scalar loop).
void relax_move(const float* from, float weight, int32_t dlt, float* next, int32_t* best) {
    uint32_t b = 0;
#if defined(__SSE2__)
    const __m128 w4 = _mm_set1_ps(weight);
    const __m128i four = _mm_set1_epi32(4);
    __m128i index = _mm_setr_epi32(dlt, dlt + 1, dlt + 2, dlt + 3);
    for (; b + 4 <= BINS; b += 4) {
        const __m128 c = _mm_add_ps(_mm_loadu_ps(from + b), w4);
        const __m128 n = _mm_loadu_ps(next + b);
        const __m128 better = _mm_cmpgt_ps(c, n);
        _mm_storeu_ps(next + b, _mm_or_ps(_mm_and_ps(better, c), _mm_andnot_ps(better, n)));
        const __m128i mask = _mm_castps_si128(better);
        __m128i* at = reinterpret_cast<__m128i*>(best + b);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(mask, index),
                                          _mm_andnot_si128(mask, _mm_loadu_si128(at))));
        index = _mm_add_epi32(index, four);
    }
#endif
    for (; b < BINS; ++b) {
        const float c = from[b] + weight;
        if (c > next[b]) {
            next[b] = c;
            best[b] = int32_t(b) + dlt;
        }
    }
}

// The filtered input (raw, s.input samples) weighted for a harmonic at hz: second difference,
// then two one-pole low-passes; from rest at the first samples, so it is a function of the
// observation's samples alone.
void tilt(const PreciseSizes& s, const double* raw, double hz, double* y) {
    const double cut = std::min(TILT_BAND_FACTOR * hz, TILT_LOWPASS_MAX_HZ);
    const double b = std::exp(-2 * M_PI * cut / s.rate);
    double u = 0;
    y[0] = y[1] = 0;
    for (uint32_t i = 2; i < s.input; ++i) {
        u = (1 - b) * (raw[i] - 2 * raw[i - 1] + raw[i - 2]) + b * u;
        y[i] = (1 - b) * u + b * y[i - 1];
    }
}

// Squared difference of y at lag t over the newest window, over the two stretches' energies:
// 0 for an exact period, about 1 for none.
double relative_difference(const PreciseSizes& s, const double* y, double hz) {
    const uint32_t t = static_cast<uint32_t>(std::lround(s.rate / hz));
    double diff = 0, energy = 0;
    for (uint32_t j = s.input - s.window; j < s.input; ++j) {
        diff += (y[j] - y[j - t]) * (y[j] - y[j - t]);
        energy += y[j] * y[j] + y[j - t] * y[j - t];
    }
    return energy > 0 ? diff / energy : 1.0;
}

// The deepest dip (the last candidate) may lie at a multiple of the period when the sound also
// carries components below its fundamental (the attack of some plucked basses has one at a third
// of it). Its harmonic at 2 or 3 times the frequency wins most of its probability when, with the
// components below the harmonic weakened by the weighting, that shorter period is at least as
// exact.
void check_subharmonic(const PreciseSizes& s, PreciseWork& w, uint32_t count, PreciseFrame& out) {
    const uint32_t last = count - 1;
    const double f = out.hz[last];
    double* y = w.tilted.data();
    for (uint32_t c = 0; c < last; ++c) {
        for (int k : HARMONIC_FACTORS) {
            if (std::fabs(out.hz[c] / (k * f) - 1) > HARMONIC_TOLERANCE) continue;
            tilt(s, w.raw.data(), out.hz[c], y);
            if (relative_difference(s, y, out.hz[c]) <= relative_difference(s, y, f)) {
                const float moved = HARMONIC_SHARE * out.prob[last];
                out.prob[c] += moved;
                out.prob[last] -= moved;
                return;
            }
        }
    }
}

// Difference at lag t relative to the energies of the two stretches compared.
double relative_at(const PreciseSizes& s, const double* d, const double* prefix, uint32_t t) {
    const uint32_t len = s.span, win = s.window;
    const double e = (prefix[len] - prefix[len - win]) + (prefix[len - t] - prefix[len - win - t]);
    return e > 0 ? d[t] / e : 1.0;
}

// Whether the candidate at lag t (hz) looks like narrow-band noise: its best match near the
// multiple of its period NOISE_LAG_SECONDS back is worse than NOISE_DIFFERENCE_MIN and worse by
// NOISE_DIFFERENCE_GAIN than the match at one period.
bool noise_like(const PreciseSizes& s, const double* d, const double* prefix, uint32_t lag,
                double hz) {
    if (hz < NOISE_CHECK_MIN_HZ) return false;
    const double period = s.rate / hz;
    const double multiple = std::ceil(NOISE_LAG_SECONDS * hz) * period;
    const auto centre = static_cast<uint32_t>(std::lround(multiple));
    if (centre + 2 > s.lag_max) return false;
    double best = std::numeric_limits<double>::infinity();
    for (uint32_t t = centre - 2; t <= centre + 2; ++t)
        best = std::min(best, relative_at(s, d, prefix, t));
    return best > NOISE_DIFFERENCE_MIN &&
           best > relative_at(s, d, prefix, lag) + NOISE_DIFFERENCE_GAIN;
}

// Notes ringing under each other (an arpeggio on a bar instrument, a harp, a piano with the pedal
// down) make the deepest dip at their common period L. The newest, loudest note then matches
// itself at L / k far better than the others do at theirs: at most CHORD_NOTE_MAX relative to
// the energies, while another note at L / j (j and k without a common factor) still shows at
// most CHORD_OTHER_MAX. That period, k from 3, takes HARMONIC_SHARE of the deepest's probability
// (added as a candidate when it is not one). A single note's partials do not pass: at a
// fraction of its period most of its partials cancel out of step.
constexpr int CHORD_K_MIN = 3, CHORD_K_MAX = 12;
constexpr double CHORD_NOTE_MAX = 0.4;
constexpr double CHORD_OTHER_MAX = 0.7;
constexpr double CHORD_DIP_DEPTH = 0.5;

int gcd(int a, int b) {
    while (b) {
        const int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

double relative_near(const PreciseSizes& s, const double* d, const double* prefix, double lag,
                     uint32_t& at) {
    double best = std::numeric_limits<double>::infinity();
    const auto centre = static_cast<uint32_t>(std::lround(lag));
    for (uint32_t t = centre - 1; t <= centre + 1; ++t) {
        const double r = relative_at(s, d, prefix, t);
        if (r < best) best = r, at = t;
    }
    return best;
}

void prefer_newest_note(const PreciseSizes& s, const double* d, const double* prefix,
                        uint32_t& count, double* value, PreciseFrame& out) {
    const uint32_t last = count - 1;
    const double lag = s.rate / out.hz[last];
    double r[CHORD_K_MAX + 1];
    uint32_t at[CHORD_K_MAX + 1] = {};
    // A period is a dip: at half of it the stretches are out of step (any smooth signal matches
    // itself at a short lag, so the value there alone says nothing).
    for (int k = 2; k <= CHORD_K_MAX; ++k) {
        r[k] = 1.0;
        if (lag / (2 * k) < s.lag_min) continue;
        uint32_t half = 0;
        const double here = relative_near(s, d, prefix, lag / k, at[k]);
        if (relative_near(s, d, prefix, lag / (2 * k), half) >= here + CHORD_DIP_DEPTH) r[k] = here;
    }
    int newest = 0;
    for (int k = CHORD_K_MIN; k <= CHORD_K_MAX; ++k)
        if (r[k] <= CHORD_NOTE_MAX && (newest == 0 || r[k] < r[newest])) newest = k;
    if (newest == 0) return;
    bool other = false;
    for (int j = 2; j <= CHORD_K_MAX; ++j)
        other = other || (j != newest && gcd(j, newest) == 1 && r[j] <= CHORD_OTHER_MAX);
    if (!other) return;
    const double hz = s.rate / (at[newest] + vertex_offset(d, at[newest]));
    uint32_t c = 0;
    while (c < last && std::fabs(out.hz[c] / hz - 1) > HARMONIC_TOLERANCE)
        ++c;
    if (c == last) { // not a candidate: it joins them in lag order (the shortest one out if full)
        if (count == PRECISE_CANDIDATES) {
            std::copy(out.hz + 1, out.hz + count, out.hz);
            std::copy(out.prob + 1, out.prob + count, out.prob);
            std::copy(value + 1, value + count, value);
            --count;
        }
        c = 0;
        while (c + 1 < count && out.hz[c] > hz)
            ++c;
        std::copy_backward(out.hz + c, out.hz + count, out.hz + count + 1);
        std::copy_backward(out.prob + c, out.prob + count, out.prob + count + 1);
        std::copy_backward(value + c, value + count, value + count + 1);
        out.hz[c] = float(hz);
        out.prob[c] = 0.0f;
        value[c] = r[newest];
        ++count;
    }
    const float moved = HARMONIC_SHARE * out.prob[count - 1];
    out.prob[c] += moved;
    out.prob[count - 1] -= moved;
}

// Sum of u[j] v[j] over j < count, in eight interleaved partial sums (a fixed order, so the
// result is the same wherever it runs) that the processor can add in parallel.
double direct_cross(const double* u, const double* v, uint32_t count) {
    double part[8] = {};
    size_t j = 0;
    for (; j + 8 <= count; j += 8)
        for (size_t k = 0; k < 8; ++k)
            part[k] += u[j + k] * v[j + k];
    for (; j < count; ++j)
        part[0] += u[j] * v[j];
    return ((part[0] + part[1]) + (part[2] + part[3])) +
           ((part[4] + part[5]) + (part[6] + part[7]));
}

} // namespace

void precise_setup(int32_t rate, PreciseSizes& s) {
    s.rate = rate;
    const double scale = rate / REFERENCE_RATE;
    s.window = static_cast<uint32_t>(std::lround(WINDOW_AT_REFERENCE * scale));
    s.lag_min = std::max<uint32_t>(2, static_cast<uint32_t>(std::floor(rate / HIGHEST_HZ)));
    s.lag_max = static_cast<uint32_t>(std::ceil(rate / LOWEST_HZ));
    const uint32_t needed = s.window + s.lag_max + 2;
    s.block = next_power_of_two(needed);
    if (s.block / 2 > s.window && needed - 1 - s.block / 2 <= DIRECT_LAGS_MAX) s.block /= 2;
    s.span = std::max(s.block, needed);
    s.fft_lags = s.block - s.window; // the window against the block without wrapping
    const double w0 = 2 * M_PI * std::min(LOWPASS_HZ, 0.45 * rate) / rate;
    for (int k = 0; k < 2; ++k) {
        const double alpha = std::sin(w0) / (2 * LOWPASS_Q[k]), c = std::cos(w0);
        const double a0 = 1 + alpha;
        double* q = s.lowpass[k];
        q[0] = (1 - c) / 2 / a0;
        q[1] = (1 - c) / a0;
        q[2] = (1 - c) / 2 / a0;
        q[3] = -2 * c / a0;
        q[4] = (1 - alpha) / a0;
    }
    s.warmup = static_cast<uint32_t>(std::lround(WARMUP_SECONDS * rate));
    s.input = s.span + s.warmup;
    s.fft.setup(s.block);

    // Beta(2, 18) density at the thresholds, normalised to sum 1.
    s.prior.assign(THRESHOLDS, 0.0f);
    double sum = 0;
    std::vector<double> p(THRESHOLDS);
    for (int i = 0; i < THRESHOLDS; ++i) {
        const double x = (i + 1) / double(THRESHOLDS);
        p[i] = std::pow(x, BETA_A - 1) * std::pow(1 - x, BETA_B - 1);
        sum += p[i];
    }
    for (int i = 0; i < THRESHOLDS; ++i)
        s.prior[i] = float(p[i] / sum);
}

void PreciseWork::setup(const PreciseSizes& s) {
    raw.assign(s.input, 0.0);
    x.assign(s.block, 0.0);
    a.assign(s.block, 0.0);
    prefix.assign(s.span + 1, 0.0);
    d.assign(s.lag_max + 2, 0.0);
    dn.assign(s.lag_max + 2, 0.0);
    tilted.assign(s.input, 0.0);
}

void precise_observe(const PreciseSizes& s, PreciseWork& w, const int16_t* older,
                     uint32_t older_len, const int16_t* newer, PreciseFrame& out) {
    const uint32_t n = s.block, win = s.window, len = s.span;
    double* x = w.x.data();
    double* a = w.a.data();
    double* raw = w.raw.data();
    const double* f = raw + s.warmup; // the filtered span
    {
        // Pre-filter: the two biquads over warm-up and span, from rest.
        gather(older, older_len, newer, s.input, raw);
        const double* p = s.lowpass[0];
        const double* q = s.lowpass[1];
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
        for (uint32_t i = 0; i < s.input; ++i) {
            const double x0 = raw[i];
            const double y0 = p[0] * x0 + p[1] * x1 + p[2] * x2 - p[3] * y1 - p[4] * y2;
            const double z0 = q[0] * y0 + q[1] * y1 + q[2] * y2 - q[3] * z1 - q[4] * z2;
            x2 = x1, x1 = x0, y2 = y1, y1 = y0, z2 = z1, z1 = z0;
            raw[i] = z0;
        }
    }
    // Energies of every stretch by prefix sums of squares.
    double* prefix = w.prefix.data();
    prefix[0] = 0;
    for (uint32_t i = 0; i < len; ++i)
        prefix[i + 1] = prefix[i] + f[i] * f[i];
    const double e_new = prefix[len] - prefix[len - win];

    // Cross term r(t) = sum over the newest window of f[j] f[j - t], by FFT: the window alone
    // (zeros before it) against the newest block; no wrap while t <= n - win.
    std::copy(f + len - n, f + len, x);
    std::fill(a, a + n - win, 0.0);
    std::copy(x + n - win, x + n, a + n - win);
    s.fft.run(1, a);
    s.fft.run(1, x);
    a[0] *= x[0];
    a[1] *= x[1];
    for (uint32_t k = 1; k < n / 2; ++k) {
        const double ra = a[2 * k], ia = a[2 * k + 1], rx = x[2 * k], ix = x[2 * k + 1];
        a[2 * k] = ra * rx + ia * ix;
        a[2 * k + 1] = ia * rx - ra * ix;
    }
    s.fft.run(-1, a);
    const double unscale = 2.0 / n;

    // Difference function and its cumulative-mean normalisation.
    double* d = w.d.data();
    double* dn = w.dn.data();
    d[0] = 0;
    dn[0] = 1;
    double running = 0;
    for (uint32_t t = 1; t <= s.lag_max + 1; ++t) {
        const double e_old = prefix[len - t] - prefix[len - win - t];
        double r;
        if (t <= s.fft_lags) {
            r = unscale * a[t];
        } else {
            r = direct_cross(f + len - win, f + len - win - t, win);
        }
        const double v = std::max(0.0, e_new + e_old - 2 * r);
        d[t] = v;
        running += v;
        dn[t] = running > 0 ? v * t / running : 1.0;
    }

    // Record dips: local minima lower than every dip at a shorter lag (by a threshold step, so
    // that the period's multiples, as deep as the period itself but for rounding, are not
    // records); the last ones kept.
    uint32_t lags[PRECISE_CANDIDATES];
    uint32_t records = 0;
    double lowest = std::numeric_limits<double>::infinity();
    for (uint32_t t = s.lag_min; t <= s.lag_max; ++t) {
        if (dn[t] < dn[t - 1] && dn[t] <= dn[t + 1] && dn[t] < lowest - RECORD_MARGIN) {
            lowest = dn[t];
            lags[records % PRECISE_CANDIDATES] = t;
            ++records;
        }
    }
    const uint32_t kept = std::min<uint32_t>(records, PRECISE_CANDIDATES);
    const uint32_t first = records - kept;
    double value[PRECISE_CANDIDATES];
    uint32_t count = 0;
    for (uint32_t c = 0; c < kept; ++c) {
        const uint32_t t = lags[(first + c) % PRECISE_CANDIDATES];
        const double hz = s.rate / (t + vertex_offset(d, t));
        if (noise_like(s, d, prefix, t, hz)) continue;
        value[count] = dn[t];
        out.hz[count] = float(hz);
        out.prob[count] = 0.0f;
        ++count;
    }
    // Each threshold's weight goes to the first candidate below it; with none below, a small
    // share goes to the lowest (the last record).
    for (int i = 0; i < THRESHOLDS && count > 0; ++i) {
        const double threshold = (i + 1) / double(THRESHOLDS);
        uint32_t c = 0;
        while (c < count && !(value[c] < threshold))
            ++c;
        if (c < count)
            out.prob[c] += s.prior[i];
        else
            out.prob[count - 1] += float(NO_DIP_SHARE * s.prior[i]);
    }
    if (count > 1) check_subharmonic(s, w, count, out);
    if (count > 0) prefer_newest_note(s, d, prefix, count, value, out);
    out.count = count;
    out.best_d = count ? float(value[count - 1]) : 1.0f;
    const double mean_square = e_new / win / FULL_SCALE_SQUARED;
    out.energy_db = float(10.0 * std::log10(std::max(mean_square, 1e-30)));
    // Energy after the described instant against as long a stretch just before it.
    const auto span =
        static_cast<uint32_t>(std::lround(DESCRIBED_HOPS_BEFORE_END * s.rate / 100.0));
    const double after = prefix[len] - prefix[len - span];
    const double before = prefix[len - span] - prefix[len - 2 * span];
    out.rise_db = float(10.0 * std::log10(std::max(after, 1e-30) / std::max(before, 1e-30)));
}

void PreciseTracker::setup(const PreciseSizes&) {
    energy_ring.assign(ENERGY_MEMORY_HOPS, 0.0f);
    delta.assign(BINS + 2 * LOCAL_BINS, 0.0f);
    scratch.assign(BINS, 0.0f);
    best.assign(BINS, 0);
    back.assign(size_t(PRECISE_VITERBI_LAG) * BINS, 0);
    reset();
}

void PreciseTracker::reset() {
    frames = 0;
    std::fill(energy_ring.begin(), energy_ring.end(), -std::numeric_limits<float>::infinity());
    // The margins hold -inf, so every local move reads a score and no state outside wins.
    std::fill(delta.begin(), delta.end(), -std::numeric_limits<float>::infinity());
    if (!delta.empty()) // empty before the first set-up (a clear before any capture)
        std::fill(delta.begin() + LOCAL_BINS, delta.begin() + LOCAL_BINS + BINS, 0.0f);
    for (PreciseFrame& f : recent)
        f = PreciseFrame{};
    for (bool& v : voiced)
        v = false;
}

namespace {

// Whether frame t (f, with candidates, not yet stored) follows the voiced frame before it down
// a decay.
bool decaying(const PreciseTracker& tr, uint64_t t, const PreciseFrame& f) {
    if (t == 0) return false;
    const uint32_t prev = (t - 1) % (PRECISE_VITERBI_LAG + 1);
    const PreciseFrame& p = tr.recent[prev];
    return tr.voiced[prev] && p.count > 0 &&
           std::fabs(bin_of(f.hz[f.count - 1]) - bin_of(p.hz[p.count - 1])) <= DECAY_STABLE_BINS;
}

} // namespace

bool precise_track(PreciseTracker& tr, const PreciseFrame& f, double& hz) {
    const uint64_t t = tr.frames++;
    // Voicing: a clear period, an audible window, within range of the recent loudest, and no
    // onset between the described instant and the window's end.
    tr.energy_ring[t % ENERGY_MEMORY_HOPS] = f.energy_db;
    const float loudest = *std::max_element(tr.energy_ring.begin(), tr.energy_ring.end());
    const bool clear = f.count > 0 && f.best_d < VOICED_D_MAX && f.energy_db > ENERGY_FLOOR_DB &&
                       !(f.rise_db > ONSET_RISE_DB);
    const bool voiced = clear && (f.energy_db > loudest - ENERGY_RANGE_DB ||
                                  (f.energy_db > loudest - DECAY_RANGE_DB && decaying(tr, t, f)));
    tr.recent[t % (PRECISE_VITERBI_LAG + 1)] = f;
    tr.voiced[t % (PRECISE_VITERBI_LAG + 1)] = voiced;

    // One Viterbi step: the best predecessor of each bin within the local moves, or a jump
    // from the best bin (whose score is 0 after the normalisation below). The loops run over
    // all BINS with selects, so the compiler makes them vector code.
    float* delta = tr.delta.data() + LOCAL_BINS;
    float* next = tr.scratch.data();
    int32_t* best = tr.best.data();
    const int32_t argbest = int32_t(std::max_element(delta, delta + BINS) - delta);
    for (uint32_t b = 0; b < BINS; ++b) {
        next[b] = MOVES.jump;
        best[b] = argbest;
    }
    for (int dlt = -LOCAL_BINS; dlt <= LOCAL_BINS; ++dlt)
        relax_move(delta + dlt, MOVES.local[std::abs(dlt)], dlt, next, best);
    uint16_t* back = tr.back.data() + (t % PRECISE_VITERBI_LAG) * BINS;
    for (uint32_t b = 0; b < BINS; ++b)
        back[b] = uint16_t(best[b]);
    if (voiced) {
        // Emission: each candidate's probability in its bin over a floor; only the ratio to
        // the floor matters, since the scores are normalised. The probability the candidates
        // leave (no threshold finds a dip) is the frame's evidence for no pitch, spread over all
        // bins as pYIN spreads it over its unvoiced states; it joins the floor, so a frame of weak
        // dips (a decaying note in noise, its deepest dip at a random multiple of the period)
        // moves the path little and the pitch it held goes on.
        float held = 0;
        for (uint32_t c = 0; c < f.count; ++c)
            held += f.prob[c];
        const float base = EMISSION_FLOOR + std::max(0.0f, 1 - held) / BINS;
        for (uint32_t c = 0; c < f.count; ++c) {
            const long b = std::lround(bin_of(f.hz[c]));
            if (b < 0 || b >= long(BINS)) continue;
            float p = 0;
            bool first = true;
            for (uint32_t e = 0; e < f.count; ++e) {
                if (std::lround(bin_of(f.hz[e])) != b) continue;
                first = first && e >= c;
                p += f.prob[e];
            }
            if (first) next[b] += std::log((base + p) / base);
        }
    }
    const float top = *std::max_element(next, next + BINS);
    for (uint32_t b = 0; b < BINS; ++b)
        delta[b] = next[b] - top;

    if (t < PRECISE_VITERBI_LAG) return false;
    uint32_t state = uint32_t(std::max_element(delta, delta + BINS) - delta);
    for (uint32_t k = 0; k < PRECISE_VITERBI_LAG; ++k)
        state = tr.back[((t - k) % PRECISE_VITERBI_LAG) * BINS + state];
    const uint32_t slot = (t - PRECISE_VITERBI_LAG) % (PRECISE_VITERBI_LAG + 1);
    const PreciseFrame& decided = tr.recent[slot];
    hz = std::numeric_limits<double>::quiet_NaN();
    if (!tr.voiced[slot] || decided.count == 0) return true;
    double nearest = std::numeric_limits<double>::infinity();
    for (uint32_t c = 0; c < decided.count; ++c) {
        const double distance = std::fabs(bin_of(decided.hz[c]) - state);
        if (distance < nearest) {
            nearest = distance;
            hz = decided.hz[c];
        }
    }
    return true;
}
