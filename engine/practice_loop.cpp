/*
 * Keeps the playback span in the shared practice_loop, rounding picked frames to the beat grid
 * while snap is on. The setters leave end at or above begin, so equal ends mean no loop.
 */
#include "engine/practice_loop.h"

#include "engine/settings.h"

#include <algorithm>
#include <cmath>

PracticeLoop practice_loop;

namespace {

uint32_t snapped(uint32_t frame, int32_t rate) {
    return practice_loop.snap.load() ? snap_to_beat(frame, rate) : frame;
}

// A mark alone: kept as a span of no length until its partner comes.
void set_raw(uint32_t begin, uint32_t end) {
    practice_loop.begin.store(begin);
    practice_loop.end.store(end);
}

} // namespace

bool practice_loop_is_set() {
    return practice_loop.end.load() > practice_loop.begin.load();
}

uint32_t snap_to_beat(uint32_t frame, int32_t rate) {
    const int32_t bpm = settings.rhythm_bpm.load();
    if (bpm < 1 || rate < 1) return frame;
    const double beat = 60.0 / bpm * rate;
    const double offset = settings.rhythm_ms.load() / 1000.0 * rate;
    double g = offset + std::round((frame - offset) / beat) * beat;
    // A negative position could not be cast to unsigned. At 120 bpm and 48000 Hz a beat is 24000
    // frames; with a 400 ms offset (19200), frame 0 rounds to -4800 and is raised to 19200.
    if (g < 0) g += std::ceil(-g / beat) * beat; // the first beat of the recording
    return static_cast<uint32_t>(std::llround(g));
}

void practice_loop_set(uint32_t a, uint32_t b, int32_t rate) {
    if (a > b) std::swap(a, b);
    uint32_t begin = snapped(a, rate), end = snapped(b, rate);
    if (end <= begin) {
        begin = a;
        end = b;
    }
    set_raw(begin, end > begin ? end : begin);
}

void practice_loop_mark_a(uint32_t frame, int32_t rate) {
    const uint32_t begin = snapped(frame, rate);
    const uint32_t end = practice_loop.end.load();
    // An end at or before the new start collapses onto it; a later B beyond this point then
    // completes the span.
    set_raw(begin, end > begin ? end : begin);
}

void practice_loop_mark_b(uint32_t frame, int32_t rate) {
    const uint32_t end = snapped(frame, rate);
    const uint32_t begin = practice_loop.begin.load();
    set_raw(end > begin ? begin : end, end);
}

void practice_loop_clear() {
    set_raw(0, 0);
}
