#pragma once
// The tuning: reference pitch, temperament and transposition as one value. Note names, the
// graph's note lines and labels, the readout and every cents figure ask it, so they always agree.
//
// Notes are MIDI numbers (69 is A4, 60 C4) or note-row indices (index = MIDI - 24, 0 is C1, the
// graph's and the names' numbering). The reference pitch is the frequency of A4 in every
// temperament; a temperament moves each pitch class by a fixed number of cents from equal
// temperament. The transposition renames notes for a transposing instrument and changes no
// frequency: an instrument with transpose t sounds t semitones above what it reads, so a sounding
// MIDI note m is shown as the written note m - t (a B-flat clarinet, t = -2, sees its sounding
// B-flat 3 named "C4").
//
// The default tuning (A4 = 440 Hz, equal temperament, no transposition) gives exactly the lines
// and names of engine/note_names: the line of index i lies at ln Hz i * LN_SEMITONE + LN_C1 and
// the nearest note is nearest_note_index's.
#include <array>
#include <cstdint>
#include <string>

constexpr double DEFAULT_REFERENCE_HZ = 440.0;
constexpr double REFERENCE_HZ_MIN = 415.0;
constexpr double REFERENCE_HZ_MAX = 466.0;
constexpr int32_t DEFAULT_TRANSPOSE = 0;
constexpr int32_t TRANSPOSE_LIMIT = 12;

// The built-in temperaments, numbered as stored; a Scala scale comes from a file.
enum class TemperamentId : int32_t { equal = 0, pythagorean = 1, meantone = 2, just = 3 };
constexpr int32_t TEMPERAMENT_ID_COUNT = 4;
// The stored temperament number of a scale read from a Scala file.
constexpr int32_t TEMPERAMENT_SCALA = 4;
constexpr int32_t DEFAULT_TEMPERAMENT = 0;

// A twelve-note scale: the cents of each degree above its tonic, degree 0 at 0 and every degree
// below 1200 and above the one before.
struct Temperament {
    std::array<double, 12> degree_cents{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100};
};

// Equal, Pythagorean (pure fifths from the tonic, the wolf between the sharpened fourth and the
// minor second), quarter-comma meantone (eleven fifths of 5^(1/4), E-flat to G-sharp on C) and
// 5-limit just intonation (1/1 16/15 9/8 6/5 5/4 4/3 45/32 3/2 8/5 5/3 9/5 15/8).
Temperament builtin_temperament(TemperamentId id);

struct Tuning {
    double reference_hz = DEFAULT_REFERENCE_HZ;
    int32_t transpose = DEFAULT_TRANSPOSE;
    // Cents from equal temperament of each pitch class (0 is C), 0 for A.
    std::array<double, 12> offset_cents{};
    // ln of each pitch class's line over its line at A4 = 440 in equal temperament: exactly 0
    // for the default, so the default lines are today's to the bit.
    std::array<double, 12> log_shift{};
    bool equal = true; // every offset 0
};

// The tuning of a reference, a transposition and a temperament built on the pitch class tonic
// (0 is C, as the key list's offsets). The reference is taken as given: the stored value's
// range is the store's rule, not this one's.
Tuning make_tuning(double reference_hz, int32_t transpose = 0, const Temperament& t = {},
                   int32_t tonic = 0);

// ln Hz of the note line of row index (0 is C1).
double tuning_line_log(const Tuning& t, int32_t index);
// Frequency of MIDI note midi's line.
double tuning_note_hz(const Tuning& t, int32_t midi);

// The note row nearest to hz in log frequency; 0 or below for a value that is not a positive
// finite number (or lies below C1's neighbourhood). The default's is nearest_note_index(hz).
int32_t tuning_nearest_index(const Tuning& t, double hz);

// The nearest note of a frequency and the signed cents of hz from its line (about -50..+50;
// wider where a temperament's steps are uneven). valid is false for no pitch (hz not a positive
// finite number) and for notes below C#1, which have no name.
struct NearestNote {
    bool valid = false;
    int32_t midi = 0;
    double cents = 0;
};
NearestNote tuning_nearest(const Tuning& t, double hz);

// Fractional MIDI number of a frequency (the nearest note plus its cents / 100) and back; the
// two are inverses. At the default, 440 Hz is 69 and 69.12 is 440 * 2^(0.12 / 12) Hz.
double tuning_hz_to_midi(const Tuning& t, double hz);
double tuning_midi_to_hz(const Tuning& t, double midi);

// Names as displayed, transposed: the written note of a sounding one.
// Graph label of row index, 3 characters as note_label ("A 4").
std::string tuning_label(const Tuning& t, int32_t index);
// Padded two-character name and octave of row index, as the readout shows them ("A ", 4).
const char* tuning_padded_name(const Tuning& t, int32_t index);
int32_t tuning_octave(const Tuning& t, int32_t index);
// Unpadded name with octave of MIDI note midi ("A4", "A#4").
std::string tuning_note_name(const Tuning& t, int32_t midi);
// Unpadded name of the nearest note of hz, empty when there is none: note_name_unpadded's rule.
std::string tuning_name_of_hz(const Tuning& t, double hz);
// Written pitch class (0..11) of a sounding one, for the key list.
int32_t tuning_written_class(const Tuning& t, int32_t sounding_class);
