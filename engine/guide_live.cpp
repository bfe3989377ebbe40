/*
 * Turns the capture's pitch and level histories into a running judgement of the guide's notes.
 * Starting sets up the one shared scoring state and a hop cursor, following feeds hops from the
 * cursor up to the last final one, and finishing feeds the rest and closes the notes reached. The
 * state has no lock, so the calls must keep to that order, with start and finish outside the
 * capture thread's life.
 */
#include "engine/guide_live.h"

#include <atomic>

#include "engine/analysis_state.h"
#include "engine/pitch_method.h"

namespace {

GuideScoring scoring;
std::atomic<bool> running{false}; // set before the capture thread starts, cleared after it ends
uint32_t next_hop = 0;            // capture thread while running

void feed(uint32_t end, void (*done)(size_t, const NoteScore&)) {
    const AnalysisState& a = analysis;
    for (; next_hop < end; ++next_hop) {
        const uint32_t slot = next_hop % a.history_len;
        const double t =
            pitch_value_instant_s(a.active_method, next_hop, a.hop_size, a.fft_size, a.sample_rate);
        // Notes are judged in order, so those this hop completed are exactly the indices from here
        // up to the new first_open.
        const size_t before = scoring.first_open;
        guide_scoring_add(scoring, t, a.pitch_history[slot],
                          (next_hop + 0.5) * a.hop_size / static_cast<double>(a.sample_rate),
                          a.volume_history[slot]);
        if (done)
            for (size_t i = before; i < scoring.first_open; ++i)
                done(i, scoring.results[i]);
    }
}

} // namespace

// A NAN score, as a freestyle note has, fails both comparisons and gives MISSED.
GuideGrade guide_grade(const NoteScore& r) {
    if (r.score >= GUIDE_HIT_SCORE) return GuideGrade::HIT;
    if (r.score >= GUIDE_CLOSE_SCORE) return GuideGrade::CLOSE;
    return GuideGrade::MISSED;
}

void guide_live_start(const Guide& timeline_guide, const GuideScoreOptions& options,
                      uint32_t first_hop) {
    guide_scoring_start(scoring, timeline_guide, options);
    next_hop = first_hop;
    // A guide without notes leaves the flag down, so following does nothing and finishing returns
    // false.
    running.store(!timeline_guide.notes.empty());
}

void guide_live_follow(void (*done)(size_t, const NoteScore&)) {
    if (!running.load(std::memory_order_relaxed)) return;
    const uint32_t count = analysis.hop_index.load(std::memory_order_acquire);
    const uint32_t latency = pitch_latency_hops(analysis.active_method);
    // A clear starts the timeline over: the judgement follows from the new start.
    if (count < next_hop) next_hop = count;
    // Hops older than the history holds are gone; the judgement skips them.
    if (count > analysis.history_len && next_hop < count - analysis.history_len)
        next_hop = count - analysis.history_len;
    // The test keeps the unsigned subtraction from wrapping in the first hops. With count 100 and
    // latency 4, hops up to 95 are fed.
    if (count > latency) feed(count - latency, done);
}

bool guide_live_finish() {
    if (!running.load()) return false;
    const uint32_t count = analysis.hop_index.load();
    if (count > analysis.history_len && next_hop < count - analysis.history_len)
        next_hop = count - analysis.history_len;
    // No more audio will come, so the hops held back for latency are fed too.
    feed(count, nullptr);
    guide_scoring_finish(scoring);
    running.store(false);
    return true;
}

const GuideScoring& guide_live_scoring() {
    return scoring;
}

void guide_live_reset() {
    running.store(false);
    scoring = GuideScoring{};
}
