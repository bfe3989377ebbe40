#pragma once
// The analyser's note output: the decoded recording segmented into notes, printed as CSV
// ("onset_s,offset_s,midi,cents") and written as a MIDI file and a MusicXML score.
#include <cstdint>
#include <string>

#include "files/midi_writer.h"
#include "files/musicxml_writer.h"

struct NotesRequest {
    bool print = false;   // the CSV on standard output
    std::string midi;     // a Standard MIDI File to write, or empty
    std::string musicxml; // a MusicXML score to write, or empty
    MidiExportOptions midi_options;
    ScoreGrid grid;
};

// Segments recording[0 .. n) (the analysis set up, the method chosen) and gives the outputs
// asked for. 0, or 1 when a file could not be written (reported).
int run_notes_command(const NotesRequest& request, uint32_t n);
