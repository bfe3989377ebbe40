// Note names and the nearest note of a frequency.
#include "engine/note_names.h"

#include "engine/graph_view.h"

#include <cmath>

namespace {
const char* const PADDED[12] = {"C ", "C#", "D ", "D#", "E ", "F ",
                                "F#", "G ", "G#", "A ", "A#", "B "};
const char* const UNPADDED[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr double HALF_SEMITONE = 0.0288811325;

int32_t name_slot(int32_t index) {
    const int32_t k = index % 12;
    return k < 0 ? k + 12 : k;
}
} // namespace

const char* note_name_padded(int32_t index) {
    return PADDED[name_slot(index)];
}

std::string note_label(int32_t index) {
    return (note_name_padded(index) + std::to_string(note_octave(index))).substr(0, 3);
}

int32_t nearest_note_index(double hz) {
    if (!(hz > 0) || !std::isfinite(hz)) return 0;
    double n = (std::log(hz) - LN_C1 + HALF_SEMITONE) / LN_SEMITONE;
    // Beyond the int32 range the index means nothing to a note name; keep it in range.
    if (!(n < 2147483647.0)) return 2147483647;
    if (!(n > -2147483648.0)) return -2147483647 - 1;
    return static_cast<int32_t>(n);
}

std::string note_name_unpadded(double hz) {
    // A finite double's index stays far below the int32 limit (log of the largest is ~709).
    const int32_t n = nearest_note_index(hz);
    if (n < 1) return {};
    return std::string(UNPADDED[name_slot(n)]) + std::to_string(note_octave(n));
}
