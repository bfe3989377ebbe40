#pragma once
// The notes of the analysis' own take: the segmenter fed from the histories, by the offline pass
// over a recording or hop by hop behind a capture, with the same result both ways.
#include <cstdint>

#include "engine/note.h"
#include "engine/note_segmenter.h"
#include "engine/onset.h"

// A segmenter for the analysis' sizes and the method that made the histories (active_method): hop
// j's value describes the middle of hop j with the precise method, the hop's start with the default
// one (the analyser's time_s).
void take_notes_reset(NoteSegmenter& s);
// Feeds hops [from, to) from the histories (each must still be held and final).
void take_notes_feed(NoteSegmenter& s, uint32_t from, uint32_t to, NoteList& out);
// Hops the segmenter must stay behind the hops fed to the onset detector, so that every attack
// of a hop is given before the hop is segmented.
uint32_t take_notes_lag_hops(const NoteSegmenter& s);
// The attacks of onsets[given ..] to the segmenter, each at the hop it falls in; given moves on.
void take_notes_give_attacks(NoteSegmenter& s, const OnsetList& onsets, size_t& given);
// The notes of recording[0 .. n): the streamed offline pass on threads threads, the onset
// detector fed as the hops finish and the segmenter far enough behind it that each hop's
// attacks are given first.
NoteList take_notes_of_recording(uint32_t n, unsigned threads);
