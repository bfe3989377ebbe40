// Note names and the nearest note of a frequency.
#include "display/note_names.h"

#include "engine/graph_view.h"

#include <cmath>

namespace {
const char* const NAMES[12] = {"C ", "C#", "D ", "D#", "E ", "F ",
                               "F#", "G ", "G#", "A ", "A#", "B "};
constexpr double HALF_SEMITONE = 0.0288811325;
} // namespace

const char* note_name(int32_t index) {
    int32_t k = index % 12;
    return NAMES[k < 0 ? k + 12 : k];
}

std::string note_label(int32_t index) {
    return (note_name(index) + std::to_string(note_octave(index))).substr(0, 3);
}

int32_t nearest_note_index(double hz) {
    if (!(hz > 0) || !std::isfinite(hz)) return 0;
    double n = (std::log(hz) - LN_C1 + HALF_SEMITONE) / LN_SEMITONE;
    // Beyond the int32 range the index means nothing to a note name; keep it in range.
    if (!(n < 2147483647.0)) return 2147483647;
    if (!(n > -2147483648.0)) return -2147483647 - 1;
    return static_cast<int32_t>(n);
}
