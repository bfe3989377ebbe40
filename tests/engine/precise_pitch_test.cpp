// The precise pitch method on synthetic tones through the live loop (threshold 0, 44100 Hz):
// sines over its whole range, a sawtooth, a glide and a vibrato followed at the instant each
// value describes, a piano-like tone with a strong second partial, noise and silence, the
// voicing of a melody at two levels 24 dB apart and of the hops just before its onsets, and a
// bass run whose attacks carry components below the note. Also at 48000 Hz, where every length
// scales.
#include "engine/analysis_state.h"
#include "engine/pitch_method.h"
#include "engine/precise_hop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

// Pitch history of the samples s(k), k < seconds x rate, run through the live loop with the
// given method; entry j is hop j.
std::vector<double> pitch_of(const std::function<double(uint32_t)>& s, double seconds,
                             int32_t method = PITCH_METHOD_PRECISE, int32_t rate = 44100) {
    analysis_reset(rate);
    analysis.vol_threshold = 0;
    analysis.pitch_method = method;
    precise_restart();
    HopRange range;
    const uint32_t n = static_cast<uint32_t>(seconds * rate);
    for (uint32_t k = 0; k < n; ++k)
        analysis_push_sample(range, static_cast<int16_t>(std::lround(s(k))), true);
    analysis.pitch_method = PITCH_METHOD_DEFAULT;
    return {analysis.pitch_history.begin(), analysis.pitch_history.begin() + analysis.hop_index};
}

double cents(double hz, double truth) {
    return hz > 0 ? 1200 * std::log2(hz / truth) : INFINITY;
}

// The instant hop j's value describes: the middle of the hop.
double described_time(uint32_t j) {
    return (j + 0.5) * 0.01;
}

// Hops decided and after the tracker has settled: from 0.1 s to the last decided hop.
template <class Fn> void for_settled_hops(const std::vector<double>& p, Fn&& fn) {
    const uint32_t end = uint32_t(p.size()) - pitch_latency_hops(PITCH_METHOD_PRECISE);
    for (uint32_t j = 10; j < end; ++j)
        fn(j, p[j]);
}

TEST(PrecisePitch, SinesFrom50To2000HzWithinFiveCents) {
    for (int32_t rate : {44100, 48000}) {
        for (double hz : {50.0, 61.7, 82.4, 110.0, 146.8, 196.0, 261.6, 349.2, 466.2, 622.3, 830.6,
                          1108.7, 1480.0, 2000.0}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz rate, " + std::to_string(hz) + " Hz");
            const auto p =
                pitch_of([&](uint32_t k) { return 10000 * std::sin(2 * M_PI * hz * k / rate); },
                         0.4, PITCH_METHOD_PRECISE, rate);
            double worst = 0;
            for_settled_hops(
                p, [&](uint32_t, double f) { worst = std::max(worst, std::fabs(cents(f, hz))); });
            EXPECT_LT(worst, 5.0);
        }
    }
}

TEST(PrecisePitch, SawtoothGlideAndVibratoAreFollowed) {
    // A band-limited sawtooth at 196 Hz: every harmonic up to the Nyquist frequency.
    auto saw = pitch_of(
        [](uint32_t k) {
            double v = 0;
            for (int h = 1; h * 196.0 < 22050; ++h)
                v += std::sin(2 * M_PI * h * 196.0 * k / 44100) / h;
            return 9000 * v;
        },
        0.5);
    for_settled_hops(saw,
                     [](uint32_t j, double f) { EXPECT_LT(std::fabs(cents(f, 196.0)), 5.0) << j; });

    // A glide from 150 to 600 Hz in 2 s and a vibrato of 5.5 Hz, +-50 cents around 330 Hz,
    // followed within 20 and 10 cents at the instant each value describes.
    const auto glide_hz = [](double t) { return 150.0 * std::pow(4.0, t / 2.0); };
    double phase = 0;
    auto glide = pitch_of(
        [&](uint32_t k) {
            phase += 2 * M_PI * glide_hz(k / 44100.0) / 44100;
            return 10000 * (0.7 * std::sin(phase) + 0.3 * std::sin(2 * phase));
        },
        2.0);
    for_settled_hops(glide, [&](uint32_t j, double f) {
        EXPECT_LT(std::fabs(cents(f, glide_hz(described_time(j)))), 20.0) << j;
    });

    const auto vibrato_hz = [](double t) {
        return 330.0 * std::pow(2.0, 0.5 / 12 * std::sin(2 * M_PI * 5.5 * t));
    };
    phase = 0;
    auto vibrato = pitch_of(
        [&](uint32_t k) {
            phase += 2 * M_PI * vibrato_hz(k / 44100.0) / 44100;
            return 10000 * (0.7 * std::sin(phase) + 0.3 * std::sin(2 * phase));
        },
        1.5);
    for_settled_hops(vibrato, [&](uint32_t j, double f) {
        EXPECT_LT(std::fabs(cents(f, vibrato_hz(described_time(j)))), 10.0) << j;
    });
}

// A struck string at 110 Hz: partials decaying together, slightly stretched (inharmonicity
// 0.0005), the second partial three times as strong as the fundamental, the odd ones weak.
double piano_like(uint32_t k) {
    const double t = k / 44100.0;
    const double amp[] = {0.25, 0.8, 0.1, 0.3, 0.05, 0.1};
    double v = 0;
    for (int h = 1; h <= 6; ++h)
        v += amp[h - 1] * std::sin(2 * M_PI * 110.0 * h * std::sqrt(1 + 0.0005 * h * h) * t);
    return 20000 * std::exp(-2 * t) * v;
}

TEST(PrecisePitch, PianoLikeToneIsHeldAtItsFundamental) {
    const auto p = pitch_of(piano_like, 1.5);
    uint32_t right = 0, hops = 0;
    for_settled_hops(p, [&](uint32_t, double f) {
        ++hops;
        right += std::fabs(cents(f, 110.0)) < 20;
    });
    EXPECT_EQ(right, hops);
    // The default method votes for the strong second partial.
    const auto d = pitch_of(piano_like, 1.5, PITCH_METHOD_DEFAULT);
    uint32_t default_right = 0;
    for (uint32_t j = 20; j < d.size(); ++j)
        default_right += std::fabs(cents(d[j], 110.0)) < 50;
    EXPECT_LT(default_right, (d.size() - 20) / 2);
}

TEST(PrecisePitch, NoiseAndSilenceAreUnvoiced) {
    std::mt19937 gen(5);
    std::normal_distribution<double> noise(0.0, 6000.0);
    const auto p = pitch_of([&](uint32_t) { return noise(gen); }, 2.0);
    uint32_t voiced = 0;
    for (double f : p)
        voiced += f > 0;
    EXPECT_LE(voiced, p.size() / 100);
    for (double f : pitch_of([](uint32_t) { return 0.0; }, 0.5))
        EXPECT_FALSE(f > 0);
}

// Frames of a decaying high note in noise, straight into the tracker: 0.1 s of clear frames,
// then 0.2 s of frames whose dips all lie above the likely thresholds, so that only the small
// share for no dip goes to the deepest, a random multiple of the period (some pairs of frames
// agreeing on one). The weak frames leave the note where it was.
TEST(PrecisePitch, WeakFramesDoNotPullTheTrackOffItsNote) {
    PreciseSizes sizes;
    precise_setup(44100, sizes);
    PreciseTracker tracker;
    tracker.setup(sizes);
    const double note = 1480.0;
    const int multiples[] = {11, 11, 17, 7, 7, 13, 19, 19, 5, 9, 9, 15, 23, 23, 6, 6};
    uint32_t decided = 0, wrong = 0;
    for (uint32_t t = 0; t < 30; ++t) {
        PreciseFrame f{};
        f.energy_db = -30.0f;
        f.hz[0] = float(note);
        f.hz[1] = float(note / 2);
        f.count = 2;
        if (t < 10) { // clear: a deep dip at the period
            f.prob[0] = 0.85f;
            f.prob[1] = 0.05f;
            f.best_d = 0.05f;
        } else {
            f.prob[0] = f.prob[1] = 0.0003f;
            f.hz[2] = float(note / multiples[t % std::size(multiples)]);
            f.prob[2] = 0.011f;
            f.count = 3;
            f.best_d = 0.4f;
        }
        double hz = 0;
        if (precise_track(tracker, f, hz) && t >= 10 + PRECISE_VITERBI_LAG) {
            ++decided;
            wrong += !(std::fabs(cents(hz, note)) < 50);
        }
    }
    EXPECT_EQ(decided, 17u);
    EXPECT_EQ(wrong, 0u);
}

// A melody of notes and rests (attack and release ramps of 5 ms) at peak amplitude `peak`.
double melody(uint32_t k, double peak) {
    const double t = k / 44100.0;
    const double notes[][3] = {{0.2, 0.6, 196.0},
                               {0.6, 0.9, 246.9},
                               {1.1, 1.5, 293.7},
                               {1.5, 1.7, 392.0},
                               {2.0, 2.6, 174.6}};
    for (const auto& n : notes) {
        if (t < n[0] || t >= n[1]) continue;
        const double ramp = std::min({1.0, (t - n[0]) / 0.005, (n[1] - t) / 0.005});
        const double w = 2 * M_PI * n[2] * t;
        return peak * ramp * (0.6 * std::sin(w) + 0.3 * std::sin(2 * w) + 0.1 * std::sin(3 * w));
    }
    return 0;
}

TEST(PrecisePitch, MelodyTwentyFourDecibelsQuieterHasTheSameVoicing) {
    const auto loud = pitch_of([](uint32_t k) { return melody(k, 16000); }, 2.8);
    const auto quiet = pitch_of([](uint32_t k) { return melody(k, 16000 / 15.849); }, 2.8);
    ASSERT_EQ(loud.size(), quiet.size());
    uint32_t voiced = 0, differ = 0;
    for (size_t j = 0; j < loud.size(); ++j) {
        voiced += loud[j] > 0;
        differ += (loud[j] > 0) != (quiet[j] > 0);
    }
    EXPECT_GT(voiced, 150u);
    EXPECT_LE(differ, 2u);
}

TEST(PrecisePitch, HopsBeforeAnOnsetAreUnvoiced) {
    // The window of a hop ends 15 ms after the instant it describes, so it hears a note that
    // starts just after that instant; the instant itself is still silent.
    const auto p = pitch_of([](uint32_t k) { return melody(k, 16000); }, 2.8);
    const double onsets[][2] = {{0.2, 196.0}, {1.1, 293.7}, {2.0, 174.6}};
    for (const auto& onset : onsets) {
        for (uint32_t j = 0; j < p.size(); ++j) {
            const double t = described_time(j);
            if (t >= onset[0] - 0.05 && t < onset[0]) {
                EXPECT_FALSE(p[j] > 0) << "hop " << j << " before the onset at " << onset[0];
            }
            if (t >= onset[0] + 0.03 && t < onset[0] + 0.1) {
                EXPECT_LT(std::fabs(cents(p[j], onset[1])), 50.0) << "hop " << j;
            }
        }
    }
}

// A fast run of plucked-bass notes whose attack carries components at a third and two thirds
// of each note's frequency (relative amplitude sub_amp), dying away with time constant sub_decay
// while the note's own partials build up.
double bass_run(uint32_t k, double sub_amp, double sub_decay, double& note_hz,
                double& since_onset) {
    const double notes[] = {196.0, 207.7, 220.0, 233.1, 220.0, 207.7};
    const double length = 0.11, t = k / 44100.0;
    const auto i = static_cast<size_t>(t / length);
    if (i >= std::size(notes)) return 0;
    note_hz = notes[i];
    since_onset = t - i * length;
    const double rise = 1 - std::exp(-since_onset / 0.03);
    const double sub = sub_amp * std::exp(-since_onset / sub_decay);
    const double w = 2 * M_PI * note_hz * since_onset;
    double v = sub * (std::sin(w / 3) + 0.7 * std::sin(2 * w / 3));
    for (int h = 1; h <= 8; ++h)
        v += rise * std::sin(h * w) / h;
    return 9000 * v;
}

TEST(PrecisePitch, BassAttackWithASubharmonicComponentIsHeldAtItsNote) {
    // A sub-component that dies away quickly, and one that lasts about twice as long, through
    // most of each note's scored hops (as in the attacks of some sampled acoustic basses).
    const double cases[][2] = {{0.7, 0.05}, {0.6, 0.08}};
    for (const auto& c : cases) {
        SCOPED_TRACE("sub-component " + std::to_string(c[0]) + ", decay " + std::to_string(c[1]));
        std::vector<double> truth, since;
        const auto p = pitch_of(
            [&](uint32_t k) {
                double hz = 0, age = 0;
                const double v = bass_run(k, c[0], c[1], hz, age);
                if (k % 441 == 220) { // the middle of hop k / 441
                    truth.push_back(hz);
                    since.push_back(age);
                }
                return v;
            },
            0.7);
        uint32_t scored = 0, right = 0;
        for (uint32_t j = 0; j + pitch_latency_hops(PITCH_METHOD_PRECISE) < p.size(); ++j) {
            if (j >= truth.size() || truth[j] == 0 || since[j] < 0.03 || since[j] > 0.1) continue;
            ++scored;
            right += std::fabs(cents(p[j], truth[j])) < 50;
        }
        EXPECT_GT(scored, 30u);
        EXPECT_GE(right, scored * 9 / 10) << right << " of " << scored;
    }
}

} // namespace

namespace {

// クリア before the first capture restarts a tracker that has never been set up.
TEST(PrecisePitch, TrackerThatWasNeverSetUpCanBeRestarted) {
    PreciseTracker fresh;
    fresh.frames = 5;
    fresh.reset();
    EXPECT_EQ(fresh.frames, 0u);
}

} // namespace
