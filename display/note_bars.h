#pragma once
// The take's notes as bars over the pitch curve in full redraws: each bar spans its note's
// onset to offset at the row of its own pitch (cents included), the selected one brighter. The
// layer holds a copy of the shell's list, replaced under graph_mutex, so a redraw on any thread
// reads a complete list.
#include <QImage>
#include <cstdint>

#include "engine/note.h"

// Shows notes (empty: no layer) with note selected (-1: none); the next full redraw draws them.
void graph_set_note_bars(const NoteList& notes, int selected);
// Draws the bars into image for rightmost hop right_hop. Called with graph_mutex held.
void draw_note_bars(QImage& image, int32_t right_hop);

// Where a point of the graph lies, for the shell's hit tests (view fields as drawn): the time in
// seconds of column x for rightmost hop right_hop, and the MIDI pitch of row y.
double graph_time_at(int x, int32_t right_hop);
double graph_midi_at(int y);
// Row of a MIDI pitch, and the column of a time (may lie outside the image).
int graph_row_of_midi(double midi);
int graph_column_of_time(double t_s, int32_t right_hop);
