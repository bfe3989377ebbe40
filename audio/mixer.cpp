// Playback and click mixer. Click positions lie at offset + q * I frames on the play_pos
// timeline (I = 60 / bpm * rate / clicks per beat); a block starts at most one new click, at the
// first position inside it; recording and click are summed with 16-bit wrap-around. A practice
// playback (audio/practice_playback.h) plays its span at its speed instead, and its clicks fall
// where its clock reaches the grid positions of the recording.
#include "audio/mixer.h"

#include "audio/drone.h"

#include "audio/latency_compensation.h"
#include "audio/practice_playback.h"

#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <algorithm>
#include <cmath>

int32_t render_rate = 44100;
const int16_t* click_samples = nullptr;
int32_t click_len = 0;
std::atomic<int32_t> click_pos{-1};
uint32_t play_redraw_count = 0;
std::atomic<void (*)()> mixer_playback_redraw{nullptr};
std::atomic<void (*)()> mixer_end_of_playback{nullptr};

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

int16_t wrap_add(int16_t a, int16_t b) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b)));
}

bool style_admits(int32_t style, double q) {
    const bool even = std::fmod(q, 2.0) == 0.0;
    switch (style) {
    case 0:
        return true;
    case 1:
        return even;
    case 2:
        return !even;
    default:
        return false;
    }
}

// Offset of the beat grid in frames, truncated, wrapped to 32 bits like the timeline itself.
int32_t offset_frames(int32_t ms, int32_t rate) {
    const double frames = std::trunc(ms / 1000.0 * rate);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(frames)));
}

// Frame of this block at which a new click starts, or -1 when none starts in it.
int64_t new_click_frame(uint32_t pos, uint32_t n) {
    const int32_t bpm = settings.rhythm_bpm.load(relaxed);
    const int32_t beat = settings.metronome_beat.load(relaxed);
    if (bpm < 1 || beat < 1 || render_rate < 1) return -1; // no grid to click on
    const double interval = 60.0 / bpm * render_rate / beat;
    const int32_t p = static_cast<int32_t>(
        pos - static_cast<uint32_t>(offset_frames(settings.rhythm_ms.load(relaxed), render_rate)));
    if (p < 0) return -1;
    double q = std::trunc(p / interval) + 1;
    const double r = std::fmod(static_cast<double>(p), interval);
    double s = std::trunc(interval - r);
    if (std::trunc(r) == 0) {
        s = 0;
        q -= 1;
    }
    if (s >= n || !style_admits(settings.metronome_style.load(relaxed), q)) return -1;
    return static_cast<int64_t>(s);
}

// Frame of this block at which the practice playback's clock reaches a grid position, or -1. The
// block's output frames t .. t+n sound the span's unwrapped offsets t*speed .. (t+n)*speed, one
// piece per pass of a loop.
int64_t practice_click_frame(uint32_t n) {
    const int32_t bpm = settings.rhythm_bpm.load(relaxed);
    const int32_t beat = settings.metronome_beat.load(relaxed);
    if (bpm < 1 || beat < 1 || render_rate < 1) return -1;
    const double interval = 60.0 / bpm * render_rate / beat;
    const double offset = offset_frames(settings.rhythm_ms.load(relaxed), render_rate);
    const PracticeSpan& span = practice_span();
    const double speed = practice_speed();
    const auto t = static_cast<double>(practice_output_frames());
    const double len = span.end - span.begin;
    const double u1 = (t + n) * speed;
    for (double u = t * speed; u < u1;) {
        const double pass = span.loop ? std::floor(u / len) : 0;
        const double pass_end = span.loop ? std::min(u1, (pass + 1) * len) : u1;
        const double a = span.begin + (u - pass * len);
        const double b = span.begin + (pass_end - pass * len);
        const double q = std::ceil((a - offset) / interval);
        const double g = offset + q * interval;
        if (g >= 0 && g < b && style_admits(settings.metronome_style.load(relaxed), q)) {
            const double at = std::ceil((g - span.begin + pass * len) / speed - 1e-9) - t;
            return static_cast<int64_t>(std::clamp(at, 0.0, double(n - 1)));
        }
        u = pass_end;
    }
    return -1;
}

void write_recording(int16_t* frames, uint32_t n, uint32_t pos) {
    const uint32_t len = analysis.recorded_len.load(std::memory_order_acquire);
    if (pos + n >= len || !analysis.recording) {
        for (uint32_t i = 0; i < 2 * n; ++i)
            frames[i] = 0;
        return;
    }
    const int16_t* src = analysis.recording + pos;
    for (uint32_t i = 0; i < n; ++i)
        frames[2 * i] = frames[2 * i + 1] = src[i];
}

// Writes the sounding click from frame s on; true when a click sounds in this block.
bool write_click(int16_t* frames, uint32_t n, uint32_t s, bool playing) {
    int32_t c = click_pos.load(relaxed);
    if (c < 0 || c >= click_len || !click_samples) return false;
    if (playing) {
        for (uint32_t i = s; i < n && c < click_len; ++i, ++c) {
            frames[2 * i] = wrap_add(frames[2 * i], click_samples[c]);
            frames[2 * i + 1] = wrap_add(frames[2 * i + 1], click_samples[c]);
        }
    } else {
        for (uint32_t i = 0; i < s; ++i)
            frames[2 * i] = frames[2 * i + 1] = 0;
        for (uint32_t i = s; i < n; ++i) {
            const int16_t v = c < click_len ? click_samples[c++] : int16_t{0};
            frames[2 * i] = frames[2 * i + 1] = v;
        }
    }
    click_pos.store(c, relaxed);
    return true;
}

void follow_playback(uint32_t pos) {
    const uint32_t hop_size = static_cast<uint32_t>(analysis.hop_size);
    if (hop_size == 0 || render_rate < 1) return;
    const uint32_t h = (pos - 1) / hop_size;
    const double x_scale = graph_view.x_scale.load(relaxed);
    const int32_t diff = graph_view.view_hop.load(relaxed) - static_cast<int32_t>(h);
    const double d = std::trunc(double(diff) * hop_size / render_rate / x_scale);
    const int32_t w = graph_view.width.load(relaxed);
    if (d < 50 || d > w - 50) {
        const double page = std::trunc((w - 50) * x_scale * render_rate / hop_size);
        graph_view.view_hop.store(static_cast<int32_t>(h + static_cast<int64_t>(page)), relaxed);
    }
}

} // namespace

bool mix_block(int16_t* frames, uint32_t n) {
    const bool playing = analysis.playing.load(relaxed);
    const uint32_t pos = analysis.play_pos.load(relaxed);
    // A practice playback plays from its start's first block on (the plain one's first block,
    // mixed before the stream runs, is silent).
    const bool practice = practice_playback_running() && !analysis.capturing.load(relaxed);
    if (practice)
        practice_write(frames, n);
    else if (playing)
        write_recording(frames, n, pos);
    bool clicked = false;
    if (settings.metronome.load(relaxed)) {
        // During a compensated capture the block plays the clicks of the grid positions a
        // round trip ahead, so that what is played in answer arrives on the grid line.
        const bool ahead =
            analysis.capturing.load(relaxed) && settings.latency_compensation.load(relaxed);
        const uint32_t grid_pos =
            ahead ? pos + static_cast<uint32_t>(click_lead_frames.load(relaxed)) : pos;
        const int64_t s = practice ? practice_click_frame(n) : new_click_frame(grid_pos, n);
        if (s >= 0) click_pos.store(0, relaxed);
        clicked =
            write_click(frames, n, s >= 0 ? static_cast<uint32_t>(s) : 0, playing || practice);
    }
    // The drone adds to a block that holds sound and fills one that holds nothing yet.
    const bool droned = drone_write(frames, n, render_rate, playing || practice || clicked);
    return playing || practice || clicked || droned;
}

// advance_block for a practice playback: the clock moves play_pos; a span played once ends
// at its end.
static MixerEvents advance_practice_block(uint32_t n) {
    MixerEvents due;
    const uint32_t pos = practice_advance(n);
    analysis.play_pos.store(pos, relaxed);
    play_redraw_count += n;
    if (play_redraw_count >= analysis.redraw_interval) {
        follow_playback(pos);
        due.redraw = true;
        play_redraw_count = 0;
    }
    if (practice_finished()) {
        analysis.playing.store(false, relaxed);
        due.end_of_playback = true;
    }
    return due;
}

MixerEvents advance_block(uint32_t n) {
    if (practice_playback_running() && !analysis.capturing.load(relaxed))
        return advance_practice_block(n);
    MixerEvents due;
    uint32_t pos = analysis.play_pos.load(relaxed) + n;
    analysis.play_pos.store(pos, relaxed);
    const uint32_t len = analysis.recorded_len.load(std::memory_order_acquire);
    if (!analysis.capturing.load(relaxed)) {
        if (!analysis.playing.load(relaxed)) return due;
        if (pos > len) {
            pos = len;
            analysis.play_pos.store(pos, relaxed);
        }
        play_redraw_count += n;
        if (play_redraw_count >= analysis.redraw_interval) {
            follow_playback(pos);
            due.redraw = true;
            play_redraw_count = 0;
        }
    }
    if (analysis.playing.load(relaxed) && pos + n >= len) {
        analysis.playing.store(false, relaxed);
        due.end_of_playback = true;
    }
    return due;
}

bool run_mixer_events(const MixerEvents& due) {
    if (due.redraw)
        if (auto redraw = mixer_playback_redraw.load()) redraw();
    if (!due.end_of_playback) return true;
    if (auto ended = mixer_end_of_playback.load()) ended();
    return false;
}

bool finish_block(uint32_t n) {
    return run_mixer_events(advance_block(n));
}
