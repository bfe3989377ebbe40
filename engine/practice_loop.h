#pragma once
// The loop span of the practice playback, in frames of the recording: chosen on the graph (a
// drag with Shift, or the marks A and B at the play line), drawn as a band, played by 再生 over
// and over. Kept for the session only (never stored). User-interface thread writes; the graph
// drawing reads.
#include <atomic>
#include <cstdint>

struct PracticeLoop {
    std::atomic<uint32_t> begin{0};
    std::atomic<uint32_t> end{0};    // one past the last frame; end <= begin: no loop
    std::atomic<bool> snap{false};   // the ends snap to the nearest beat of the grid
    std::atomic<bool> enabled{true}; // 再生 plays the loop (else the span is only shown)
};

extern PracticeLoop practice_loop;

bool practice_loop_is_set();
// Sets the span from two frames in either order (snapped when asked; a span that snaps to
// nothing keeps its frames). A span of no length clears the loop.
void practice_loop_set(uint32_t a, uint32_t b, int32_t rate);
// The marks at the play line: A the start, B the end; a mark that would leave the span empty
// or reversed starts it afresh from that mark alone.
void practice_loop_mark_a(uint32_t frame, int32_t rate);
void practice_loop_mark_b(uint32_t frame, int32_t rate);
void practice_loop_clear();
// The beat of the grid (tempo and offset of the settings) nearest to frame at rate; frame
// itself when the grid is unusable.
uint32_t snap_to_beat(uint32_t frame, int32_t rate);
