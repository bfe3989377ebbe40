// The tuning's lines, nearest notes, cents and transposed names.
#include "engine/tuning.h"

#include "engine/graph_view.h"
#include "engine/note_names.h"

#include <cmath>

namespace {

constexpr int32_t MIDI_OF_INDEX_0 = 24; // C1
constexpr int32_t PITCH_CLASS_A = 9;
constexpr double CENTS_PER_OCTAVE = 1200.0;
constexpr double HALF_SEMITONE = 0.0288811325; // as note_names' nearest note

int32_t pitch_class(int32_t n) {
    const int32_t k = n % 12;
    return k < 0 ? k + 12 : k;
}

double cents_of_ratio(double ratio) {
    return CENTS_PER_OCTAVE * std::log2(ratio);
}

// Clamped into int32 so that a transposition never overflows at the index range's ends.
int32_t shifted(int32_t n, int32_t by) {
    const int64_t r = static_cast<int64_t>(n) + by;
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
}

} // namespace

Temperament builtin_temperament(TemperamentId id) {
    Temperament t;
    switch (id) {
    case TemperamentId::equal:
        break;
    case TemperamentId::pythagorean: {
        // Fifths 3/2 up from the tonic for degrees reached by 0..5 fifths, down for the rest:
        // the chain runs from the minor second (-5) to the sharpened fourth (+6).
        const double fifth = cents_of_ratio(1.5);
        for (int k = -5; k <= 6; ++k)
            t.degree_cents[pitch_class(7 * k)] =
                std::fmod(k * fifth + 10 * CENTS_PER_OCTAVE, CENTS_PER_OCTAVE);
        break;
    }
    case TemperamentId::meantone: {
        const double fifth = cents_of_ratio(std::pow(5.0, 0.25));
        for (int k = -3; k <= 8; ++k)
            t.degree_cents[pitch_class(7 * k)] =
                std::fmod(k * fifth + 10 * CENTS_PER_OCTAVE, CENTS_PER_OCTAVE);
        break;
    }
    case TemperamentId::just: {
        static constexpr double RATIOS[12] = {1.0,     16.0 / 15, 9.0 / 8,   6.0 / 5,
                                              5.0 / 4, 4.0 / 3,   45.0 / 32, 3.0 / 2,
                                              8.0 / 5, 5.0 / 3,   9.0 / 5,   15.0 / 8};
        for (int d = 0; d < 12; ++d)
            t.degree_cents[d] = cents_of_ratio(RATIOS[d]);
        break;
    }
    }
    return t;
}

Tuning make_tuning(double reference_hz, int32_t transpose, const Temperament& temperament,
                   int32_t tonic) {
    Tuning t;
    t.reference_hz = reference_hz;
    t.transpose = transpose;
    // Each pitch class's cents from its equal-tempered place, then all moved so that A keeps
    // the reference.
    std::array<double, 12> raw{};
    for (int32_t d = 0; d < 12; ++d)
        raw[pitch_class(tonic + d)] = temperament.degree_cents[d] - 100.0 * d;
    const double at_a = raw[PITCH_CLASS_A];
    const double reference_shift =
        reference_hz == DEFAULT_REFERENCE_HZ ? 0.0 : std::log(reference_hz / DEFAULT_REFERENCE_HZ);
    for (int32_t k = 0; k < 12; ++k) {
        const double cents = raw[k] - at_a;
        t.offset_cents[k] = cents == 0 ? 0.0 : cents; // no negative zero
        t.log_shift[k] = t.offset_cents[k] == 0
                             ? reference_shift
                             : reference_shift + t.offset_cents[k] * LN_SEMITONE / 100.0;
        if (t.offset_cents[k] != 0) t.equal = false;
    }
    return t;
}

double tuning_line_log(const Tuning& t, int32_t index) {
    return index * LN_SEMITONE + LN_C1 + t.log_shift[pitch_class(index)];
}

double tuning_note_hz(const Tuning& t, int32_t midi) {
    const double semitones = (midi - 69) + t.offset_cents[pitch_class(midi)] / 100.0;
    return t.reference_hz * std::exp2(semitones / 12.0);
}

int32_t tuning_nearest_index(const Tuning& t, double hz) {
    if (!(hz > 0) || !std::isfinite(hz)) return 0;
    const double log_hz = std::log(hz);
    // Equal steps first, as the default's nearest note; an uneven temperament then compares
    // the true lines around it.
    const double n = (log_hz - t.log_shift[PITCH_CLASS_A] - LN_C1 + HALF_SEMITONE) / LN_SEMITONE;
    if (!(n < 2147483646.0)) return 2147483646;
    if (!(n > -2147483647.0)) return -2147483647;
    auto best = static_cast<int32_t>(std::floor(n));
    if (t.equal) return best;
    // A scale's degree may lie up to an octave from its equal place: look an octave each way.
    const int32_t centre = best;
    double best_distance = std::fabs(log_hz - tuning_line_log(t, best));
    for (int32_t candidate = centre - 12; candidate <= centre + 12; ++candidate) {
        const double distance = std::fabs(log_hz - tuning_line_log(t, candidate));
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

NearestNote tuning_nearest(const Tuning& t, double hz) {
    const int32_t index = tuning_nearest_index(t, hz);
    if (index < 1) return {};
    const int32_t midi = index + MIDI_OF_INDEX_0;
    return {true, midi, cents_of_ratio(hz / tuning_note_hz(t, midi))};
}

double tuning_hz_to_midi(const Tuning& t, double hz) {
    if (!(hz > 0) || !std::isfinite(hz)) return 0;
    const double log_hz = std::log(hz);
    // The nearest note without the names' lower limit: any positive frequency has a number.
    auto midi = static_cast<int32_t>(std::floor(69.5 + 12.0 * std::log2(hz / t.reference_hz)));
    if (!t.equal) {
        double best = std::fabs(log_hz - std::log(tuning_note_hz(t, midi)));
        const int32_t centre = midi;
        for (int32_t candidate = centre - 12; candidate <= centre + 12; ++candidate) {
            const double d = std::fabs(log_hz - std::log(tuning_note_hz(t, candidate)));
            if (d < best) {
                best = d;
                midi = candidate;
            }
        }
    }
    return midi + cents_of_ratio(hz / tuning_note_hz(t, midi)) / 100.0;
}

double tuning_midi_to_hz(const Tuning& t, double midi) {
    const double note = std::floor(midi + 0.5);
    return tuning_note_hz(t, static_cast<int32_t>(note)) * std::exp2((midi - note) / 12.0);
}

std::string tuning_label(const Tuning& t, int32_t index) {
    return note_label(shifted(index, -t.transpose));
}

const char* tuning_padded_name(const Tuning& t, int32_t index) {
    return note_name_padded(shifted(index, -t.transpose));
}

int32_t tuning_octave(const Tuning& t, int32_t index) {
    return note_octave(shifted(index, -t.transpose));
}

std::string tuning_note_name(const Tuning& t, int32_t midi) {
    const int32_t written = shifted(midi, -t.transpose);
    std::string name = note_name_padded(written - MIDI_OF_INDEX_0);
    if (name.back() == ' ') name.pop_back();
    // MIDI octaves: 60 is C4 (floor division, so that low notes keep their octave).
    const int32_t octave = (written >= 0 ? written / 12 : (written - 11) / 12) - 1;
    return name + std::to_string(octave);
}

std::string tuning_name_of_hz(const Tuning& t, double hz) {
    const NearestNote n = tuning_nearest(t, hz);
    if (!n.valid) return {};
    const int32_t written = shifted(n.midi - MIDI_OF_INDEX_0, -t.transpose);
    // The readout's numbering: octave index / 12 + 1, which is the MIDI octave from C1 up.
    std::string name = note_name_padded(written);
    if (name.back() == ' ') name.pop_back();
    return name + std::to_string(note_octave(written));
}

int32_t tuning_written_class(const Tuning& t, int32_t sounding_class) {
    return pitch_class(sounding_class - t.transpose);
}
