// The running practice playback. Output frame t sounds recording frame practice_frame_at(span,
// speed, t); the stretcher's output is aligned to that clock (its start delay dropped), so the
// play line, the click and what is heard agree.
#include "audio/practice_playback.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

PracticeRequest practice_request;

namespace {

constexpr size_t MAX_BLOCK_FRAMES = 1 << 16;

struct Running {
    PracticeSpan span;
    double speed = 1.0;
    uint64_t out_frames = 0;
    std::optional<PracticeSource> source;
    std::unique_ptr<TimeStretch> stretch; // null at the plain speed and pitch
    // Allocated with the state at the largest block practice_write asks for, so writing never
    // resizes it.
    std::vector<float> mono = std::vector<float>(MAX_BLOCK_FRAMES);
};

std::optional<Running> running;

int16_t to_sample(float v) {
    const float s = std::round(v * 32768.0f);
    return static_cast<int16_t>(std::clamp(s, -32768.0f, 32767.0f));
}

StretchParams clamped(StretchParams p) {
    p.speed = std::clamp(p.speed, STRETCH_SPEED_MIN, STRETCH_SPEED_MAX);
    p.semitones = std::clamp(p.semitones, -STRETCH_SEMITONES_MAX, STRETCH_SEMITONES_MAX);
    return p;
}

} // namespace

// An empty or reversed loop counts as no loop; such a request is practice only if the stretch
// parameters change the signal.
bool practice_requested() {
    const PracticeRequest& r = practice_request;
    return (r.loop && r.loop_end > r.loop_begin) || stretch_changes_signal(r.stretch);
}

bool practice_playback_begin(const int16_t* samples, uint32_t len, uint32_t play_pos,
                             int32_t rate) {
    // Dropped before the early return, so a start that ends up plain leaves no earlier run for
    // practice_playback_running to report.
    running.reset();
    if (!practice_requested() || !samples || len == 0) return false;
    const PracticeRequest& r = practice_request;
    const StretchParams params = clamped(r.stretch);
    Running& p = running.emplace();
    // A loop that starts at or past the recording's end is ignored and the span runs once from
    // play_pos. One that only ends past it is cut: 1000 to 5000 over 3000 frames loops 1000 to
    // 3000.
    const bool loop = r.loop && r.loop_end > r.loop_begin && r.loop_begin < len;
    p.span = loop ? PracticeSpan{r.loop_begin, std::min(r.loop_end, len), true}
                  : PracticeSpan{std::min(play_pos, len), len, false};
    p.speed = params.speed;
    // Uses the clamped speed: at 48000 Hz and speed 0.5 the fade is 240 recording frames, if the
    // loop has at least 480.
    const uint32_t fade = loop ? seam_fade_frames(rate, p.speed, p.span.end - p.span.begin) : 0;
    p.source.emplace(samples, len, p.span, fade);
    if (stretch_changes_signal(params)) p.stretch = std::make_unique<TimeStretch>(rate, params);
    return true;
}

void practice_playback_end() {
    running.reset();
}

bool practice_playback_running() {
    return running.has_value();
}

// Call only while a practice playback runs. This leaves the clock alone; practice_advance moves
// it, so the caller must count the same frames there.
void practice_write(int16_t* frames, uint32_t n) {
    Running& p = *running;
    for (uint32_t done = 0; done < n;) {
        const uint32_t k = std::min<uint32_t>(n - done, MAX_BLOCK_FRAMES);
        if (p.stretch) {
            p.stretch->render(p.mono.data(), k, *p.source);
            for (uint32_t i = 0; i < k; ++i)
                frames[2 * (done + i)] = frames[2 * (done + i) + 1] = to_sample(p.mono[i]);
        } else {
            for (uint32_t i = 0; i < k; ++i)
                frames[2 * (done + i)] = frames[2 * (done + i) + 1] = p.source->next();
        }
        done += k;
    }
}

uint32_t practice_advance(uint32_t n) {
    Running& p = *running;
    p.out_frames += n;
    return practice_frame_at(p.span, p.speed, p.out_frames);
}

bool practice_finished() {
    const Running& p = *running;
    if (p.span.loop) return false;
    // Follows the clock, not the source's read position: 1000 frames at speed 0.5 end at output
    // frame 2000, since 1999 still floors to 999.
    return std::floor(static_cast<double>(p.out_frames) * p.speed) >= p.span.end - p.span.begin;
}

const PracticeSpan& practice_span() {
    return running->span;
}

double practice_speed() {
    return running->speed;
}

uint64_t practice_output_frames() {
    return running->out_frames;
}
