#pragma once
// Scala scale files (.scl): a description line, the number of notes, then one pitch a line, each
// in cents (a number with a '.') or as a ratio ("3/2", or a whole number "2" for 2/1); lines
// starting with '!' are comments, and text after a pitch on its line is ignored. Only a
// twelve-note scale that closes on the octave (2/1, 1200 cents) maps onto the note lines: its
// first eleven pitches, rising within the octave, are the degrees above the tonic. Anything
// else is rejected with a message saying why (the line number where there is one).
#include "engine/tuning.h"

#include <string>
#include <string_view>

struct ScalaResult {
    bool ok = false;
    Temperament scale; // the degrees, when ok
    std::string description;
    std::string error; // why not, when !ok
};

// Files larger than this are no scale: refused before they are parsed.
constexpr size_t SCALA_MAX_BYTES = 64 * 1024;

ScalaResult parse_scala(std::string_view text);
