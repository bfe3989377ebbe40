// Tempo estimator: candidates and offsets of onset trains, the candidate picking rules, the
// wrapped history, and threaded sums that match the single-threaded ones bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "engine/analysis_state.h"
#include "engine/tempo_estimator.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Writes levels for hops first .. first + count - 1 and sets hop_index past them.
void set_levels(uint32_t first, uint32_t count, const std::function<uint16_t(uint32_t)>& level) {
    // The history is a ring, so a count above history_len overwrites the oldest hops and leaves
    // the newest history_len in place.
    for (uint32_t h = first; h < first + count; ++h)
        analysis.volume_history[h % analysis.history_len] = level(h);
    analysis.hop_index.store(first + count);
}

// A level that jumps up for 30 ms at t0 + k x period seconds and falls back in between.
std::function<uint16_t(uint32_t)> onset_train(double t0, double period) {
    // Taken from the analysis state when the train is made, so analysis_setup must run first. The
    // returned function keeps its own copy of the rate.
    const double hop_rate = double(analysis.sample_rate) / analysis.hop_size;
    return [=](uint32_t h) -> uint16_t {
        const double t = h / hop_rate - t0;
        // floor keeps the phase non-negative before the first onset. With t = -0.1 and a period of
        // 0.5 it gives 0.4, a quiet moment, whereas a plain remainder of -0.1 would pass the test
        // below as loud.
        const double phase = t - std::floor(t / period) * period;
        // The small margin stops rounding from adding a fourth loud hop: at 100 hops per second
        // the hop 0.03 s after an onset must already be quiet.
        return phase < 0.03 - 1e-9 ? 20000 : 300;
    };
}

TEST(TempoEstimator, OnsetTrainsGiveTheirTempoAndAnOffsetOnTheOnsets) {
    struct Case {
        const char* name;
        int32_t rate;
        double t0;
        // The offset is the beat position at or before time zero. Onsets at 100 ms with a 500 ms
        // period give 100 - 500 = -400, and onsets at 300 ms give -200. The tolerance of 11 is
        // about one hop.
        int32_t offset_ms, tolerance;
    };
    const Case cases[] = {
        {"rises 0.1 s after each half second", 44100, 0.1, -400, 1},
        {"the same at 48000 Hz", 48000, 0.1, -400, 1},
        {"the same at 22050 Hz (100.23 hops per second)", 22050, 0.1, -400, 11},
        {"rises 0.3 s after each half second", 44100, 0.3, -200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        analysis_setup(c.rate);
        const uint32_t hops = static_cast<uint32_t>(30.0 * c.rate / analysis.hop_size);
        set_levels(0, hops, onset_train(c.t0, 0.5));
        TempoResult r;
        tempo_compute(r);
        EXPECT_EQ(r.onset.size(), hops);
        // Candidates are bin numbers counted from TEMPO_MIN_BPM, so 120 BPM is bin 60.
        ASSERT_EQ(r.candidates[0], 120 - TEMPO_MIN_BPM);
        EXPECT_NEAR(tempo_offset_ms(r, r.candidates[0]), c.offset_ms, c.tolerance);
        for (int s = 1; s < TEMPO_CANDIDATES; ++s) {
            // Unused candidate places hold -1, which must not be used as an index into mag.
            if (r.candidates[s] >= 0) {
                EXPECT_LT(r.mag[r.candidates[s]], r.mag[r.candidates[0]]);
            }
        }
    }
}

TEST(TempoEstimator, RisesOnTheBeatGiveAZeroOrFullPeriodOffset) {
    analysis_setup(44100);
    set_levels(0, 3000, onset_train(0.0, 0.5));
    TempoResult r;
    tempo_compute(r);
    ASSERT_EQ(r.candidates[0], 60);
    const int32_t offset = tempo_offset_ms(r, 60);
    // With onsets at time zero the phase lies on the wrap point, and a tiny error to either side
    // gives a value near 0 or near -500.
    EXPECT_TRUE(offset >= -1 || offset <= -498) << offset; // the same grid either way
    EXPECT_LE(offset, 0);
    EXPECT_GT(offset, -500);
}

TEST(TempoEstimator, OnsetEnvelopeKeepsOnlyRisesAndStartsWithTheLevel) {
    analysis_setup(44100);
    const uint16_t levels[] = {5, 3, 8, 8, 10, 0, 65535, 0};
    set_levels(0, 8, [&](uint32_t h) { return levels[h]; });
    TempoResult r;
    tempo_compute(r);
    // The first value is the level itself, as if silence came before it. After that 3 to 8 gives
    // 5, 8 to 10 gives 2, and level or falling steps give 0. The jump from 0 to 65535 shows that
    // the full range of a level survives.
    EXPECT_EQ(r.onset, (std::vector<double>{5, 0, 5, 0, 2, 0, 65535, 0}));
    EXPECT_EQ(r.start_hop, 0u);
}

TEST(TempoEstimator, NoHopsMeanNaNMagnitudesAndNoCandidate) {
    analysis_setup(44100);
    analysis.hop_index.store(0);
    TempoResult r;
    tempo_compute(r);
    EXPECT_TRUE(r.onset.empty());
    // A mean over zero hops is undefined. isnan is needed because NaN compares unequal even to
    // itself, and the same property keeps any bin from becoming a candidate.
    for (int b = 0; b < TEMPO_BINS; ++b)
        EXPECT_TRUE(std::isnan(r.mag[b])) << b;
    for (int s = 0; s < TEMPO_CANDIDATES; ++s)
        EXPECT_EQ(r.candidates[s], -1);
}

// After more hops than the history holds, the last history_len are analysed at their true
// times: the offset still puts the grid on the onsets.
TEST(TempoEstimator, WrappedHistoryKeepsTheGridOnTheOnsets) {
    analysis_setup(44100);
    // The start lies 0.45 s into a beat period, so ignoring start_hop would shift the offset by
    // 450 ms and fail the check below.
    const uint32_t extra = 12345; // 123.45 s: a start that is not on the beat
    set_levels(0, analysis.history_len + extra, onset_train(0.1, 0.5));
    TempoResult r;
    tempo_compute(r);
    EXPECT_EQ(r.start_hop, extra);
    EXPECT_EQ(r.onset.size(), analysis.history_len);
    ASSERT_EQ(r.candidates[0], 60);
    EXPECT_NEAR(tempo_offset_ms(r, 60), -400, 1);

    // During capture the oldest second, whose slots are written next, is left out.
    analysis.capturing.store(true);
    tempo_compute(r);
    // The analysis state is shared by the tests of this program, so the flag is cleared before any
    // assertion can leave the test.
    analysis.capturing.store(false);
    EXPECT_EQ(r.start_hop, extra + 100);
    EXPECT_EQ(r.onset.size(), analysis.history_len - 100);
    ASSERT_EQ(r.candidates[0], 60);
    EXPECT_NEAR(tempo_offset_ms(r, 60), -400, 1);
}

TEST(TempoEstimator, ThreadedSumsEqualTheSingleThreadedOnesBitForBit) {
    analysis_setup(44100);
    std::mt19937 random(99);
    set_levels(0, 20000, [&](uint32_t) { return static_cast<uint16_t>(random() % 30000); });
    TempoResult one, many, all;
    tempo_compute(one, 1);
    // Seven does not divide the 20000 hops evenly. Floating-point sums depend on the order of
    // additions, so equal bits require that the thread count does not change that order.
    tempo_compute(many, 7);
    tempo_compute(all);
    for (const TempoResult* r : {&many, &all}) {
        EXPECT_EQ(std::memcmp(one.re, r->re, sizeof one.re), 0);
        EXPECT_EQ(std::memcmp(one.im, r->im, sizeof one.im), 0);
        EXPECT_EQ(std::memcmp(one.mag, r->mag, sizeof one.mag), 0);
        EXPECT_EQ(std::memcmp(one.candidates, r->candidates, sizeof one.candidates), 0);
    }
}

// The sums follow the definition: (1/count) sum onset[j] w_j e^(-i theta_j).
TEST(TempoEstimator, SumsMatchTheDefinitionOnAShortEnvelope) {
    analysis_setup(44100);
    const uint16_t levels[] = {0, 900, 100, 4000, 4000, 50, 3000, 2999, 7000, 0, 10};
    const uint32_t n = 11;
    set_levels(0, n, [&](uint32_t h) { return levels[h]; });
    TempoResult r;
    tempo_compute(r);
    for (int b : {0, 45, 60, 180}) {
        double c = 0, s = 0;
        for (uint32_t j = 0; j < n; ++j) {
            // A Hann window over n hops. It is 0 at j = 0, so the first onset value adds nothing
            // to the sums.
            const double w = 0.5 - 0.5 * std::cos(j * 2 * M_PI / n);
            // Bin b has (b + 60) / 60 beats per second, and hop j lies at j / 100 seconds. For bin
            // 60 that is 2 beats per second, one full turn every 50 hops.
            const double theta = (b + 60) / 60.0 * 2 * M_PI * j / 100.0;
            c += std::cos(theta) * r.onset[j] * w;
            s += std::sin(theta) * r.onset[j] * w;
        }
        EXPECT_NEAR(r.re[b], c / n, 1e-9);
        // The exponent is negative, so the imaginary part is minus the sine sum. The offset
        // depends on this sign.
        EXPECT_NEAR(r.im[b], -s / n, 1e-9);
        EXPECT_NEAR(r.mag[b], std::hypot(c, s) / n, 1e-9);
    }
}

std::vector<double> curve(std::initializer_list<std::pair<int, double>> peaks, double base) {
    std::vector<double> v(TEMPO_BINS, base);
    for (auto [bin, value] : peaks)
        v[bin] = value;
    return v;
}

TEST(TempoCandidates, PickingRules) {
    struct Case {
        const char* name;
        std::vector<double> mag;
        std::vector<int32_t> expected;
    };
    std::vector<double> rising(TEMPO_BINS), falling(TEMPO_BINS), nan_curve(TEMPO_BINS, NaN);
    for (int b = 0; b < TEMPO_BINS; ++b)
        rising[b] = b, falling[b] = 1000 - b;
    // The expected results fit a bin that is above its left neighbour and not below its right one.
    // Bin 50 passes, while 51 and 52 only equal the bin to their left. Comparisons with NaN are
    // false, which rules out bin 40 in the next curve.
    std::vector<double> plateau = curve({{50, 5}, {51, 5}, {52, 5}}, 1);
    std::vector<double> nan_peak = curve({{40, 9}, {41, NaN}, {90, 3}}, 1);
    const Case cases[] = {
        {"rising: no local maximum", rising, {-1, -1, -1, -1, -1}},
        {"falling: no local maximum", falling, {-1, -1, -1, -1, -1}},
        {"all NaN", nan_curve, {-1, -1, -1, -1, -1}},
        {"ends are never candidates", curve({{0, 9}, {180, 9}, {90, 2}}, 1), {90, -1, -1, -1, -1}},
        {"equal maxima: lower tempo first",
         curve({{120, 7}, {30, 7}, {70, 7}}, 1),
         {30, 70, 120, -1, -1}},
        {"six maxima keep the five largest in order",
         curve({{10, 3}, {30, 6}, {50, 1.5}, {70, 9}, {90, 2}, {110, 8}}, 1),
         {70, 110, 30, 10, 90}},
        {"a plateau counts at its first bin", plateau, {50, -1, -1, -1, -1}},
        {"a NaN next to a peak hides it", nan_peak, {90, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t got[TEMPO_CANDIDATES];
        // The filler is neither a valid result here nor the -1 of an empty place, so it exposes
        // any entry the picker leaves unwritten.
        std::fill(got, got + TEMPO_CANDIDATES, 77);
        tempo_pick_candidates(c.mag.data(), got);
        EXPECT_EQ(std::vector<int32_t>(got, got + TEMPO_CANDIDATES), c.expected);
    }
}

TEST(TempoOffset, LiesWithinOneBeatPeriodAtOrBelowZero) {
    TempoResult r{};
    for (int b : {0, 60, 180}) {
        const int tempo = b + 60;
        // The steps go just past a full turn of 2 pi, so the wrap from one period to the next is
        // covered too.
        for (double phase = 0; phase < 6.3; phase += 0.05) {
            r.re[b] = std::cos(phase);
            r.im[b] = std::sin(phase);
            const int32_t offset = tempo_offset_ms(r, b);
            EXPECT_LE(offset, 0);
            // The integer quotient is -1000, -500 or -250 ms. Taking 1 more off lets the offset
            // equal a whole period but not exceed it.
            EXPECT_GT(offset, -60000 / tempo - 1);
        }
    }
    // Negative zero puts the angle just on the other side of the wrap point, and the offset must
    // still be 0 rather than a full period.
    r.re[60] = 1, r.im[60] = -0.0;
    EXPECT_EQ(tempo_offset_ms(r, 60), 0);
    r.re[60] = 0, r.im[60] = 1; // a quarter turn: a quarter period before
    EXPECT_EQ(tempo_offset_ms(r, 60), -125);
}

} // namespace
