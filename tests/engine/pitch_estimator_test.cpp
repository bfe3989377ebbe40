// Pitch estimator: tones, noise and silence through the whole estimate, and the lag vote on
// hand-made autocorrelations (acceptance, histogram bounds, ties, the weighted mean).
#include "engine/analysis_state.h"
#include "engine/pitch_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Estimate over a ring holding signal(i) for i = 0 .. fft_size-1, oldest first from ring_pos.
double estimate_ring(double (*signal)(uint32_t i), uint32_t ring_pos = 0) {
    analysis_setup(44100);
    const uint32_t n = analysis.fft_size;
    for (uint32_t i = 0; i < n; ++i)
        analysis.ring[(ring_pos + i) % n] = static_cast<int16_t>(std::lround(signal(i)));
    analysis.ring_pos = ring_pos;
    analysis.hop_index = 7;
    pitch_estimate();
    EXPECT_EQ(analysis.hop_index.load(), 8u);
    return analysis.pitch_history[7];
}

double tone(double hz, uint32_t i) {
    return 12000 * std::sin(2 * M_PI * hz * i / 44100.0);
}

TEST(PitchEstimate, TonesAndNoise) {
    struct Case {
        const char* name;
        double (*signal)(uint32_t);
        double low, high; // NaN bounds mean "no pitch"
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"zeros", [](uint32_t) { return 0.0; }, nan, nan},
        {"white noise",
         [](uint32_t i) {
             static std::mt19937 gen(1);
             static std::uniform_real_distribution<double> d(-12000, 12000);
             (void)i;
             return d(gen);
         },
         nan, nan},
        {"50 Hz, period beyond the vote range", [](uint32_t i) { return tone(50, i); }, nan, nan},
        {"441 Hz", [](uint32_t i) { return tone(441, i); }, 441.0, 442.0},
        {"220 Hz", [](uint32_t i) { return tone(220, i); }, 220.1, 220.7},
        {"1000 Hz", [](uint32_t i) { return tone(1000, i); }, 999.5, 1002.5},
        {"220 Hz with harmonics",
         [](uint32_t i) { return 0.6 * tone(220, i) + 0.3 * tone(440, i) + 0.1 * tone(660, i); },
         219.5, 221.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double f = estimate_ring(c.signal);
        if (std::isnan(c.low)) {
            EXPECT_TRUE(std::isnan(f)) << f;
        } else {
            EXPECT_GE(f, c.low);
            EXPECT_LE(f, c.high);
        }
    }
}

TEST(PitchEstimate, ReadsTheRingOldestFirstFromRingPos) {
    // The same block stored at another ring position gives the same estimate.
    const double at0 = estimate_ring([](uint32_t i) { return tone(330, i) * i / 8192.0; }, 0);
    const double at5000 = estimate_ring([](uint32_t i) { return tone(330, i) * i / 8192.0; }, 5000);
    EXPECT_DOUBLE_EQ(at0, at5000);
    EXPECT_GT(at0, 320.0);
    EXPECT_LT(at0, 340.0);
}

// The autocorrelation the vote reads (left in the estimator's spectrum buffer) against a direct
// long-double circular autocorrelation of the windowed block, times N/2, at three ring sizes.
TEST(PitchEstimate, AutocorrelationMatchesTheDirectSum) {
    for (int32_t rate : {8000, 22050, 44100}) {
        SCOPED_TRACE(rate);
        analysis_setup(rate);
        const uint32_t n = analysis.fft_size;
        std::mt19937 gen(rate);
        std::uniform_int_distribution<int> noise(-3000, 3000);
        std::vector<long double> x(n);
        for (uint32_t i = 0; i < n; ++i) {
            const int16_t s = static_cast<int16_t>(
                std::lround(9000 * std::sin(2 * M_PI * 233.0 * i / rate)) + noise(gen));
            analysis.ring[i] = s;
            x[i] = (0.5L - 0.5L * std::cos(static_cast<double>(i) * 6.283185307179586 / n)) * s;
        }
        analysis.ring_pos = 0;
        analysis.hop_index = 0;
        pitch_estimate();
        const auto& r = analysis.estimator_work.autocorrelation.spectrum;
        double worst = 0, energy = 0;
        for (uint32_t lag = 0; lag < n / 2; ++lag) {
            long double sum = 0;
            for (uint32_t m = 0; m < n; ++m)
                sum += x[m] * x[(m + lag) % n];
            sum *= n / 2;
            if (lag == 0) energy = static_cast<double>(sum);
            worst = std::max(worst, std::fabs(r[lag] - static_cast<double>(sum)));
        }
        EXPECT_LT(worst / energy, 1e-12) << worst / energy;
    }
}

// An autocorrelation of spikes: r[0] = 1000 and a spike of the given height after each distance.
struct Spike {
    uint32_t distance;
    double height;
};

std::vector<Spike> repeat(uint32_t distance, int times, double height = 1000) {
    return std::vector<Spike>(times, Spike{distance, height});
}

double lag_of(const std::vector<Spike>& spikes) {
    analysis_setup(44100);
    auto& r = analysis.estimator_work.autocorrelation.spectrum;
    std::fill(r.begin(), r.end(), 0.0);
    r[0] = 1000;
    uint32_t pos = 0;
    for (const Spike& s : spikes) {
        pos += s.distance;
        r[pos] = s.height;
    }
    return estimate_lag(analysis.fft_size / 2);
}

std::vector<Spike> join(std::vector<Spike> a, const std::vector<Spike>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The four-lane loops give every bit the two-lane ones give: the estimate, the autocorrelation
// and the windowed spectrum, at both rates' sizes, over blocks that split anywhere between
// the older and the newer samples (so the window starts at any alignment).
TEST(PitchEstimate, WideLoopsGiveTheSameBits) {
    if (!pitch_wide_loops_available()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 gen(5);
    for (const int32_t rate : {44100, 48000}) {
        analysis_setup(rate);
        const uint32_t n = analysis.fft_size;
        std::vector<int16_t> block(n);
        PitchWork narrow, wide;
        narrow.setup(n, analysis.lag_hist_size);
        wide.setup(n, analysis.lag_hist_size);
        for (int trial = 0; trial < 60; ++trial) {
            SCOPED_TRACE(rate * 1000 + trial);
            const double hz = 60 + 1500 * (gen() % 1000) / 1000.0;
            const int kind = trial % 4; // tone, tone and noise, full-scale noise, clipped square
            std::uniform_int_distribution<int> noise(-32768, 32767);
            for (uint32_t i = 0; i < n; ++i) {
                const double t = std::sin(2 * M_PI * hz * i / rate);
                const double v = kind == 0   ? 12000 * t
                                 : kind == 1 ? 9000 * t + noise(gen) / 8
                                 : kind == 2 ? noise(gen)
                                             : (t >= 0 ? 32767 : -32768);
                block[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
            }
            const uint32_t split = uint32_t(gen() % n);
            pitch_use_wide_loops(false);
            const double a = pitch_of_block(block.data(), split, block.data() + split, narrow);
            pitch_use_wide_loops(true);
            const double b = pitch_of_block(block.data(), split, block.data() + split, wide);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a << " " << b;
            EXPECT_EQ(std::memcmp(narrow.window.data(), wide.window.data(), n * sizeof(double)), 0);
            EXPECT_EQ(
                std::memcmp(narrow.spectrum.data(), wide.spectrum.data(), n / 2 * sizeof(double)),
                0);
        }
    }
    pitch_use_wide_loops(true);
}

// The live loop's transforms make their twiddles instead of reading the pass table: every bit
// of the estimate, the spectrum and the autocorrelation stays, at each rate's size.
TEST(PitchEstimate, TwiddlesMadeOrReadGiveTheSameBits) {
    std::mt19937 gen(11);
    for (const int32_t rate : {22050, 44100, 48000, 96000}) {
        analysis_setup(rate);
        const uint32_t n = analysis.fft_size;
        std::vector<int16_t> block(n);
        PitchWork read, made;
        read.setup(n, analysis.lag_hist_size);
        made.setup(n, analysis.lag_hist_size);
        made.pass_tables = false;
        std::uniform_int_distribution<int> noise(-32768, 32767);
        for (int trial = 0; trial < 12; ++trial) {
            SCOPED_TRACE(rate * 1000 + trial);
            const double hz = 70 + 1200 * (gen() % 1000) / 1000.0;
            for (uint32_t i = 0; i < n; ++i) {
                const double v =
                    10000 * std::sin(2 * M_PI * hz * i / rate) + (trial % 2 ? noise(gen) / 6 : 0);
                block[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
            }
            const uint32_t split = uint32_t(gen() % n);
            const double a = pitch_of_block(block.data(), split, block.data() + split, read);
            const double b = pitch_of_block(block.data(), split, block.data() + split, made);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a << " " << b;
            EXPECT_EQ(std::memcmp(read.window.data(), made.window.data(), n * sizeof(double)), 0);
            EXPECT_EQ(
                std::memcmp(read.spectrum.data(), made.spectrum.data(), n / 2 * sizeof(double)), 0);
        }
    }
}

TEST(EstimateLag, WeightedMeanOfTheBestBinAndItsNeighbours) {
    // 4 votes at 99, then 36 at 100: (99*4 + 100*36) / 40 = 99.9, i.e. 441.44 Hz at 44100 Hz.
    const double lag = lag_of(join(repeat(99, 4), repeat(100, 36)));
    EXPECT_DOUBLE_EQ(lag, 99.9);
    EXPECT_NEAR(44100 / lag, 441.44, 0.005);
}

TEST(EstimateLag, TiesGoToTheBinThatReachedTheCountFirst) {
    EXPECT_DOUBLE_EQ(lag_of(join(repeat(50, 5), repeat(60, 5))), 50.0);
    EXPECT_DOUBLE_EQ(lag_of(join(repeat(60, 5), repeat(50, 5))), 60.0);
    EXPECT_DOUBLE_EQ(lag_of(join(repeat(50, 5), repeat(60, 6))), 60.0);
}

TEST(EstimateLag, AcceptanceAndVoteRange) {
    struct Case {
        const char* name;
        std::vector<Spike> spikes;
        double lag; // NaN: no vote
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"no peak", {}, nan},
        {"first peak must exceed 0.75 r[0]", repeat(100, 10, 750), nan},
        {"just above 0.75 r[0]", repeat(100, 10, 750.001), 100.0},
        // A weak peak between two strong ones neither votes nor moves the reference peak.
        {"weak peak ignored", {{100, 1000}, {50, 700}, {50, 1000}, {100, 1000}}, 100.0},
        // Later peaks are measured against the previous accepted peak, not r[0].
        {"decaying peaks", {{100, 800}, {100, 610}, {100, 460}, {100, 350}}, 100.0},
        // Distances of lag_hist_size (801 at 44100 Hz) or more give no vote but move the peak.
        {"distance 801 gives no vote", repeat(801, 4), nan},
        {"distance 800 votes", repeat(800, 4), 800.0},
        {"long gap then votes", {{900, 1000}, {200, 1000}, {200, 1000}}, 200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double lag = lag_of(c.spikes);
        if (std::isnan(c.lag))
            EXPECT_TRUE(std::isnan(lag)) << lag;
        else
            EXPECT_DOUBLE_EQ(lag, c.lag);
    }
}

TEST(EstimateLag, PlateauPeakIsItsFirstPoint) {
    analysis_setup(44100);
    auto& r = analysis.estimator_work.autocorrelation.spectrum;
    std::fill(r.begin(), r.end(), 0.0);
    r[0] = 1000;
    for (uint32_t p : {100u, 200u, 300u})
        r[p] = r[p + 1] = r[p + 2] = 1000;
    EXPECT_DOUBLE_EQ(estimate_lag(analysis.fft_size / 2), 100.0);
}

// The vote as a plain loop over successive differences, to hold the estimator's against.
double reference_lag(const std::vector<double>& r, int32_t bins) {
    std::vector<int32_t> h(bins + 1, 0);
    int32_t best = 0;
    uint32_t prev_peak = 0;
    double prev_diff = 0.0;
    for (uint32_t i = 1; i < r.size(); ++i) {
        const double diff = r[i] - r[i - 1];
        if (prev_diff > 0 && diff <= 0 && r[i - 1] > 0.75 * r[prev_peak]) {
            const uint32_t d = i - 1 - prev_peak;
            if (d < uint32_t(bins) && ++h[d] > h[best]) best = int32_t(d);
            prev_peak = i - 1;
        }
        prev_diff = diff;
    }
    if (best < 1) return std::nan("");
    return double((best - 1) * h[best - 1] + best * h[best] + (best + 1) * h[best + 1]) /
           double(h[best - 1] + h[best] + h[best + 1]);
}

TEST(EstimateLag, SameVoteAsThePlainLoopOnRandomCurves) {
    // Periodic bumps with noise, coarse steps (plateaus), NaNs and every length from 0 to 40.
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 400; ++trial) {
        const uint32_t count = trial < 41 ? uint32_t(trial) : 100 + gen() % 4000;
        const double period = 5 + 300 * unit(gen), step = trial % 3 == 0 ? 50.0 : 0.0;
        std::vector<double> r(count);
        for (uint32_t i = 0; i < count; ++i) {
            double v = 1000 * std::cos(2 * M_PI * i / period) * std::exp(-1e-4 * i) +
                       300 * unit(gen) * (trial % 2);
            if (step > 0) v = std::round(v / step) * step;
            r[i] = trial % 7 == 0 && gen() % 50 == 0 ? std::nan("") : v;
        }
        if (count > 0) r[0] = 1200;
        std::vector<int32_t> hist(802, -7);
        const double got = estimate_lag(r.data(), hist.data(), 801, count);
        const double want = reference_lag(r, 801);
        SCOPED_TRACE(trial);
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, want);
    }
}

TEST(EstimateLag, NanValuesMakeNoPeak) {
    analysis_setup(44100);
    auto& r = analysis.estimator_work.autocorrelation.spectrum;
    std::fill(r.begin(), r.end(), std::nan(""));
    EXPECT_TRUE(std::isnan(estimate_lag(analysis.fft_size / 2)));
}

} // namespace
