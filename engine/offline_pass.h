#pragma once
// The offline pass over a decoded recording (analysis_scan_recording in analysis_state.h) in two
// forms that leave the same state to the bit: the sample-by-sample reference, and a hop-parallel
// form for several threads.
#include <cstdint>
#include <functional>

// The reference: every sample through analysis_push_sample on the calling thread.
void analysis_scan_recording_sequential(uint32_t n);
// The hop-parallel form on the given number of threads (0: the default count), the calling
// thread being one of them. Runs the parallel form whatever the length, for tests and benchmarks.
void analysis_scan_recording_threads(uint32_t n, unsigned threads);
// Receives finished hops [first, end) of a streamed pass, in hop order, on the calling thread.
using HopSink = std::function<void(uint32_t first, uint32_t end)>;
// The hop-parallel form computing every hop, also past the history's length, and handing the
// finished hops to deliver in order while the pass runs; hop_index is end during each call and
// each hop's history slot still holds that hop. Ends with the same state as the other forms.
// With the precise method the newest pitch_latency_hops hops of a delivery are still pending.
void analysis_scan_recording_streamed(uint32_t n, unsigned threads, const HopSink& deliver);
// The processors this process may run on (at least 1).
unsigned offline_pass_processors();
// Threads the pass uses by default: the processors this process may run on, at most 8.
unsigned offline_pass_default_threads();
