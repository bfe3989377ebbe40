// The tuning: the default gives today's lines and names to the bit; references, transpositions
// and temperaments move lines, nearest notes, cents and names as a musician expects.
#include "engine/current_tuning.h"
#include "engine/graph_view.h"
#include "engine/note_names.h"
#include "engine/settings.h"
#include "engine/tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Tuning, DefaultGivesTodaysLinesNamesAndNearestNotes) {
    const Tuning t = make_tuning(440.0);
    for (int32_t i = -30; i < 140; ++i) {
        ASSERT_TRUE(same_bits(tuning_line_log(t, i), i * LN_SEMITONE + LN_C1)) << i;
        ASSERT_EQ(tuning_label(t, i), note_label(i)) << i;
        ASSERT_STREQ(tuning_padded_name(t, i), note_name_padded(i)) << i;
        ASSERT_EQ(tuning_octave(t, i), note_octave(i)) << i;
    }
    // Frequencies around every boundary between notes, and the values with no note.
    for (double hz = 20.0; hz < 5000.0; hz *= 1.0009) {
        const int32_t legacy = nearest_note_index(hz);
        ASSERT_EQ(std::max(tuning_nearest_index(t, hz), 0), std::max(legacy, 0)) << hz;
        ASSERT_EQ(tuning_name_of_hz(t, hz), note_name_unpadded(hz)) << hz;
    }
    for (double hz : {0.0, -440.0, double(NAN), double(INFINITY), 1e300, 4.9e-324, 30.0}) {
        EXPECT_EQ(tuning_name_of_hz(t, hz), note_name_unpadded(hz)) << hz;
        EXPECT_EQ(tuning_nearest(t, hz).valid, !note_name_unpadded(hz).empty()) << hz;
    }
}

TEST(Tuning, ReferenceTransposeAndTemperamentTable) {
    struct Case {
        double reference;
        int32_t transpose;
        TemperamentId temperament;
        int32_t tonic;
        double hz;
        const char* name; // displayed, transposed
        int32_t midi;     // sounding
        double cents;
    };
    const Case cases[] = {
        {440, 0, TemperamentId::equal, 0, 440.0, "A4", 69, 0.0},
        {440, 0, TemperamentId::equal, 0, 440.0 * std::exp2(0.12 / 12), "A4", 69, 12.0},
        {440, 0, TemperamentId::equal, 0, 261.6255653, "C4", 60, 0.0},
        {442, 0, TemperamentId::equal, 0, 442.0, "A4", 69, 0.0},
        {442, 0, TemperamentId::equal, 0, 440.0, "A4", 69, -7.8514},
        {415, 0, TemperamentId::equal, 0, 440.0, "A#4", 70, 1.2706}, // baroque: 440 is B-flat
        {415, 0, TemperamentId::equal, 0, 415.0, "A4", 69, 0.0},
        {466, 0, TemperamentId::equal, 0, 440.0, "G#4", 68, 0.6083},
        // B-flat clarinet: sounding B-flat 3 reads C4, sounding A4 reads B4.
        {440, -2, TemperamentId::equal, 0, 233.0818808, "C4", 58, 0.0},
        {440, -2, TemperamentId::equal, 0, 440.0, "B4", 69, 0.0},
        // E-flat alto saxophone sounds a major sixth below what it reads; horn in F a fifth.
        {440, -9, TemperamentId::equal, 0, 440.0, "F#5", 69, 0.0},
        {440, -7, TemperamentId::equal, 0, 349.2282314, "C5", 65, 0.0},
        {440, 12, TemperamentId::equal, 0, 440.0, "A3", 69, 0.0},
        // Just intonation on C: E is a pure third (-13.69 from equal), A stays at the reference,
        // so C itself sits 15.64 cents above its equal-tempered place.
        {440, 0, TemperamentId::just, 0, 440.0, "A4", 69, 0.0},
        {440, 0, TemperamentId::just, 0, 261.6255653, "C4", 60, -15.6413},
        {440, 0, TemperamentId::just, 0, 261.6255653 * std::exp2(15.6413 / 1200), "C4", 60, 0.0},
        {440, 0, TemperamentId::just, 0, 329.6275569, "E4", 64, 13.6863 - 15.6413},
        // On the key of A the tonic is the reference: its fifth E is pure (+1.955 from equal).
        {440, 0, TemperamentId::just, 9, 329.6275569, "E4", 64, -1.9550},
        {440, 0, TemperamentId::pythagorean, 0, 440.0, "A4", 69, 0.0},
        // Pythagorean on C: A = 27/16 lies 5.865 cents above equal, so with A held C lies
        // 5.865 below its equal place.
        {440, 0, TemperamentId::pythagorean, 0, 261.6255653, "C4", 60, 5.8650},
        // Quarter-comma meantone on C: C lies 10.265 cents above equal when A is held.
        {440, 0, TemperamentId::meantone, 0, 261.6255653, "C4", 60, -10.2647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.reference << " Hz t" << c.transpose << " temp"
                     << static_cast<int>(c.temperament) << " tonic " << c.tonic << " at " << c.hz);
        const Tuning t =
            make_tuning(c.reference, c.transpose, builtin_temperament(c.temperament), c.tonic);
        const NearestNote n = tuning_nearest(t, c.hz);
        ASSERT_TRUE(n.valid);
        EXPECT_EQ(n.midi, c.midi);
        EXPECT_NEAR(n.cents, c.cents, 2e-4);
        EXPECT_EQ(tuning_name_of_hz(t, c.hz), c.name);
        EXPECT_EQ(tuning_note_name(t, n.midi), c.name);
        // The line the graph draws for the note is the pitch its cents are measured from.
        const double line_hz = std::exp(tuning_line_log(t, n.midi - 24));
        EXPECT_NEAR(1200 * std::log2(c.hz / line_hz), c.cents, 1e-3);
        EXPECT_NEAR(tuning_note_hz(t, n.midi), line_hz, line_hz * 1e-8);
        // Fractional MIDI numbers and frequencies are inverses.
        const double midi = tuning_hz_to_midi(t, c.hz);
        EXPECT_NEAR(midi, c.midi + c.cents / 100, 2e-6);
        EXPECT_NEAR(tuning_midi_to_hz(t, midi), c.hz, c.hz * 1e-12);
    }
}

TEST(Tuning, BuiltinTemperamentsKnownIntervals) {
    const Temperament p = builtin_temperament(TemperamentId::pythagorean);
    EXPECT_NEAR(p.degree_cents[7], 701.955, 1e-3); // 3/2
    EXPECT_NEAR(p.degree_cents[4], 407.820, 1e-3); // 81/64
    EXPECT_NEAR(p.degree_cents[1], 90.225, 1e-3);  // 256/243
    EXPECT_NEAR(p.degree_cents[6], 611.730, 1e-3); // 729/512
    const Temperament m = builtin_temperament(TemperamentId::meantone);
    EXPECT_NEAR(m.degree_cents[4], 386.314, 1e-3); // pure 5/4
    EXPECT_NEAR(m.degree_cents[7], 696.578, 1e-3);
    EXPECT_NEAR(m.degree_cents[3], 310.265, 1e-3); // E-flat, the chain's low end
    EXPECT_NEAR(m.degree_cents[8], 772.627, 1e-3); // G-sharp, its high end
    for (const auto id : {TemperamentId::equal, TemperamentId::pythagorean, TemperamentId::meantone,
                          TemperamentId::just}) {
        const Temperament t = builtin_temperament(id);
        EXPECT_EQ(t.degree_cents[0], 0.0);
        for (int d = 1; d < 12; ++d)
            EXPECT_GT(t.degree_cents[d], t.degree_cents[d - 1]) << static_cast<int>(id) << d;
        EXPECT_LT(t.degree_cents[11], 1200.0);
    }
}

TEST(Tuning, UnevenTemperamentPicksTheTrulyNearestLine) {
    // Meantone on C: G-sharp sits 27.4 cents below equal, so a tone 45 cents above equal G
    // is nearer that G-sharp than G.
    const Tuning t = make_tuning(440, 0, builtin_temperament(TemperamentId::meantone), 0);
    const double g4 = 391.995436;
    const NearestNote n = tuning_nearest(t, g4 * std::exp2(45.0 / 1200));
    EXPECT_EQ(n.midi, 68);
    EXPECT_LT(std::fabs(n.cents), 50.0);
    EXPECT_EQ(
        static_cast<int32_t>(std::floor(tuning_hz_to_midi(t, g4 * std::exp2(45.0 / 1200)) + 0.5)),
        68);
}

TEST(Tuning, CurrentTuningFollowsTheStoredValuesAndTheKey) {
    settings_reset();
    graph_view_reset();
    const uint64_t g0 = tuning_generation();
    EXPECT_TRUE(current_tuning().equal);
    EXPECT_EQ(current_tuning().reference_hz, 440.0);
    settings.reference_hz = 442.0;
    settings.transpose = -2;
    tuning_update();
    EXPECT_GT(tuning_generation(), g0);
    EXPECT_EQ(current_tuning().reference_hz, 442.0);
    EXPECT_EQ(current_tuning().transpose, -2);
    const uint64_t g1 = tuning_generation();
    tuning_update();
    EXPECT_EQ(tuning_generation(), g1) << "nothing changed";
    // Out-of-range values held in the settings count as their defaults.
    settings.reference_hz = 1000.0;
    settings.transpose = 40;
    settings.temperament = 99;
    tuning_update();
    EXPECT_EQ(current_tuning().reference_hz, 440.0);
    EXPECT_EQ(current_tuning().transpose, 0);
    EXPECT_TRUE(current_tuning().equal);
    // A temperament's tonic is the key.
    settings.temperament = static_cast<int32_t>(TemperamentId::just);
    graph_view.key_offset = 9;
    tuning_update();
    EXPECT_EQ(current_tuning().offset_cents[9], 0.0);
    EXPECT_NEAR(current_tuning().offset_cents[4], 1.955, 1e-3);
    settings_reset();
    graph_view_reset();
    EXPECT_TRUE(current_tuning().equal);
}

} // namespace
