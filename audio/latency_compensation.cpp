#include "audio/latency_compensation.h"

#include "audio/audio_backend.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

std::atomic<int32_t> click_lead_frames{0};

namespace {

std::atomic<uint32_t> delivered_frames{0};
uint32_t timeline_start = 0;
int32_t lead_rate = 0;
bool lead_measured = false;
// A new lead waits here for the next measurement to confirm it.
std::optional<int64_t> lead_pending;

int32_t extra_frames() {
    return static_cast<int32_t>(
        std::lround(settings.latency_ms.load(std::memory_order_relaxed) / 1000.0 * lead_rate));
}

} // namespace

void click_lead_start(uint32_t play_pos, int32_t rate) {
    timeline_start = play_pos;
    lead_rate = rate;
    lead_measured = false;
    lead_pending.reset();
    delivered_frames.store(0, std::memory_order_relaxed);
    click_lead_frames.store(extra_frames(), std::memory_order_relaxed);
}

bool click_lead_wanted() {
    return settings.latency_compensation.load(std::memory_order_relaxed) &&
           settings.metronome.load(std::memory_order_relaxed);
}

uint32_t capture_timeline_start() {
    return timeline_start;
}

void click_lead_delivered(uint32_t frames) {
    delivered_frames.fetch_add(frames, std::memory_order_relaxed);
}

namespace {

using Clock = std::chrono::steady_clock;
// A query that took longer than this (the thread was held up, the server answered late) says
// too little about when its answer was true.
constexpr auto QUERY_LIMIT = std::chrono::milliseconds(2);

// One stream's delay, with the stream's frame count it belongs to and when it was true (the
// middle of the query, which asks the server for fresh timing). The backend answers under its
// own lock, so a count unchanged across the query is the count the delay was computed for (no
// packet or block moved in between); otherwise, or when the query took too long, it is asked
// again.
struct StreamTiming {
    int64_t microseconds = 0;
    int64_t frames = 0;
    Clock::time_point at;
};

template <class Count>
std::optional<StreamTiming> stream_timing(AudioDirection direction, Count count) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        StreamTiming t;
        const uint32_t frames = count();
        const Clock::time_point asked = Clock::now();
        if (audio_stream_latency(direction, t.microseconds)) return std::nullopt;
        const Clock::time_point answered = Clock::now();
        if (count() != frames || answered - asked > QUERY_LIMIT) continue;
        t.frames = frames;
        t.at = asked + (answered - asked) / 2;
        return t;
    }
    return std::nullopt;
}

} // namespace

std::optional<int64_t> reported_round_trip_frames() {
    const auto written = [] {
        return analysis.play_pos.load(std::memory_order_relaxed) - timeline_start;
    };
    const auto delivered = [] { return delivered_frames.load(std::memory_order_relaxed); };
    const std::optional<StreamTiming> render = stream_timing(AudioDirection::render, written);
    const std::optional<StreamTiming> capture = stream_timing(AudioDirection::capture, delivered);
    if (!render || !capture) return std::nullopt;
    // Frame p of the output is heard at render.at + render delay + (p - written) / rate; the
    // input frame taken then is delivered as capture.frames + (that time - capture.at + capture
    // delay) * rate. The difference of the two frame numbers is the round trip.
    const double seconds = (render->microseconds + capture->microseconds) * 1e-6 +
                           std::chrono::duration<double>(render->at - capture->at).count();
    const auto ahead = static_cast<int64_t>(
        static_cast<int32_t>(static_cast<uint32_t>(render->frames - capture->frames)));
    return std::llround(seconds * lead_rate) - ahead;
}

void click_lead_follow() {
    // The median of five readings: one reading now and then lands a few milliseconds off when
    // the machine is busy.
    int64_t readings[5];
    int n = 0;
    for (int k = 0; k < 5; ++k)
        if (const std::optional<int64_t> frames = reported_round_trip_frames())
            readings[n++] = *frames;
    if (n == 0) return;
    // Sorted by hand: GCC's std::sort over at most five sees an array too short for its
    // sixteen-element insertion step and warns.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && readings[j - 1] > readings[j]; --j)
            std::swap(readings[j - 1], readings[j]);
    const int64_t lead = readings[n / 2] + extra_frames();
    const int64_t close = 2 * lead_rate / 1000;
    const int64_t step = lead - click_lead_frames.load(std::memory_order_relaxed);
    if (lead_measured && std::llabs(step) < close) {
        lead_pending.reset();
        return;
    }
    // After the first, a lead moves only when two measurements in a row agree on the new value:
    // on a busy machine all five readings of one measurement can be held up alike, and a click
    // placed by them would land that far off its grid line.
    const bool confirmed = lead_pending && std::llabs(lead - *lead_pending) < close;
    if (lead_measured && !confirmed) {
        lead_pending = lead;
        return;
    }
    click_lead_frames.store(static_cast<int32_t>(lead), std::memory_order_relaxed);
    lead_measured = true;
    lead_pending.reset();
}
