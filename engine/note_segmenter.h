#pragma once
// Note segmentation of a pitch track: hop values in, notes out, decided a fixed number of hops
// after the hops they rest on, so that a capture and a file give the same notes.
//
// A note is a run of voiced hops whose pitch stays near the run's median. It ends at a gap of
// unvoiced hops, at a new stable pitch (a departure that holds for a few hops and agrees with
// itself: a step or the end of a glide, never a vibrato swing), or at a re-articulation (the
// level dips and rises again on the same pitch). Its pitch is the median of its hops. The
// stability rules follow the pitch-run segmentation of R. J. McNab, L. A. Smith and I. H. Witten,
// "Signal processing for melody transcription" (Proc. 19th Australasian Computer Science
// Conference, 1996); the split, merge and minimum-duration treatment of the result follow the
// note layer of M. Mauch et al., "Computer-aided melody note transcription using the Tony
// software: accuracy and efficiency" (TENOR 2015).
#include <cstdint>
#include <vector>

#include "engine/note.h"

// Unvoiced hops in a row that end a note (shorter gaps are bridged).
constexpr uint32_t NOTE_GAP_HOPS = 3;
// Hops a departure must hold, agreeing with itself, to start a new note.
constexpr uint32_t NOTE_CONFIRM_HOPS = 4;
// Shortest note kept, in hops.
constexpr uint32_t NOTE_MIN_HOPS = 5;
// Hops after which a hop's part in the notes is decided: a note ends at most this late.
constexpr uint32_t NOTE_DECISION_HOPS =
    NOTE_GAP_HOPS > NOTE_CONFIRM_HOPS ? NOTE_GAP_HOPS : NOTE_CONFIRM_HOPS;

// Hops of level kept for finding an attack before the hop where the pitch became voiced.
constexpr uint32_t NOTE_ATTACK_HOPS = 4;

struct NoteSegmenter {
    double hop_seconds = 0.01; // length of a hop
    double first_instant = 0;  // the instant hop 0's value describes, seconds

    uint32_t hops = 0; // hops pushed
    bool in_note = false;
    uint32_t note_start = 0;    // first hop of the note in progress
    bool started_fresh = false; // at an attack or out of silence, not by a change of pitch
    uint32_t last_voiced = 0;   // its newest voiced hop
    uint32_t unvoiced_run = 0;
    std::vector<float> pitches;                 // MIDI values of the note's voiced hops
    uint32_t depart_start = 0;                  // first hop of a departure from the note's pitch
    uint32_t cand_start = 0;                    // first hop of the departure's newest agreeing run
    std::vector<float> cand;                    // that run's MIDI values
    uint16_t peak_level = 0;                    // loudest hop of the note so far
    uint16_t dip_level = 0;                     // quietest hop since that peak
    uint32_t dip_hop = 0;                       // and where it was
    uint16_t levels[NOTE_ATTACK_HOPS + 1] = {}; // the newest hops' levels, newest last
    std::vector<uint32_t> attacks;              // hops of attacks given, not yet reached
    bool attack_pending = false;                // an attack reached, not yet applied
    uint32_t recent_attack = UINT32_MAX;        // the hop of the newest attack reached
    std::vector<float> scratch;
};

// A fresh segmenter for hops of hop_seconds whose values describe first_instant + j * hop_seconds.
void note_segmenter_reset(NoteSegmenter& s, double hop_seconds, double first_instant);
// Hop hops' value: pitch in Hz (not a positive finite number: unvoiced) and level. Notes that
// this decides are appended to out, in time order.
void note_segmenter_push(NoteSegmenter& s, double pitch_hz, uint16_t level, NoteList& out);
// An attack detected at hop (an onset detector's, from the samples): a note sounding then ends
// before it and a new one starts there, as at a re-articulation, and a note whose pitch becomes
// voiced a few hops later starts at it. Given before that hop is pushed (a later one is
// ignored), in hop order.
void note_segmenter_attack(NoteSegmenter& s, uint32_t hop);
// Ends the track: the note in progress, if long enough, is appended.
void note_segmenter_finish(NoteSegmenter& s, NoteList& out);
