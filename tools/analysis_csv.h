#pragma once
// CSV output of the command-line analyser: one row per complete hop, and the tempo candidates.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// "hop,time_s,level,pitch_hz,note", with ",cents" after it when the cents column is on.
void print_hop_header(std::FILE* out);
// The cents column (off at start): the signed cents of pitch_hz from its nearest note of the
// current tuning, one decimal, empty where the note column is.
void csv_set_cents_column(bool on);
// The row of hop h from the histories (the hop must still be held: h >= hop_index - history_len).
// Time is h x hop_size / sample_rate seconds (the analysis rate: 44100 for files, the
// source's rate for a capture), pitch "0" below the threshold, "nan" when no lag was
// found, else %.6f; the note as the current tuning names it.
void print_hop_row(std::FILE* out, uint32_t h);

// The offline pass over recording[0 .. n) on several threads (the streamed form of
// analysis_scan_recording), printing the rows in hop order block by block while the pass runs,
// so that files longer than the history still print every hop. progress, when given, gets the
// part of the hops done after every block.
void scan_recording_to_csv(std::FILE* out, uint32_t n,
                           const std::function<void(double fraction)>& progress = {});

// v with the given decimals into out (at most size bytes, no terminator), as printf's %.Nf
// writes it; the length, 0 when it does not fit.
size_t format_fixed(char* out, size_t size, double v, int decimals);

// "rank,bpm,offset_ms,magnitude", then one row per candidate of a tempo run over the histories.
void print_tempo_csv(std::FILE* out);
