#pragma once
// The notes of the analysis' own take: the segmenter fed from the histories, by the offline pass
// over a recording or hop by hop behind a capture, with the same result both ways.
#include <cstdint>

#include "engine/note.h"
#include "engine/note_segmenter.h"

// A segmenter for the analysis' sizes and the method that made the histories (active_method): hop
// j's value describes the middle of hop j with the precise method, the hop's start with the default
// one (the analyser's time_s).
void take_notes_reset(NoteSegmenter& s);
// Feeds hops [from, to) from the histories (each must still be held and final).
void take_notes_feed(NoteSegmenter& s, uint32_t from, uint32_t to, NoteList& out);
// The notes of recording[0 .. n): the streamed offline pass on threads threads, each hop fed
// once its value is final.
NoteList take_notes_of_recording(uint32_t n, unsigned threads);
