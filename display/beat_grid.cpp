// Beat grid: beat k lies at k * 60 / rhythm_bpm + rhythm_ms / 1000 seconds on the hop timeline;
// a vertical line for every beat after the time at the axis line up to the rightmost hop's
// time, bar lines (k mod rhythm_beat == 0, remainder with the sign of k) brighter.
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "display/line_rule.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <cmath>

namespace {

// Time in seconds of a hop; hops of a hundredth of a second before any set-up.
double hop_time(int32_t hop_number) {
    const int32_t rate = analysis.sample_rate, hop = analysis.hop_size;
    if (rate <= 0 || hop <= 0) return hop_number / 100.0;
    return static_cast<double>(hop) * hop_number / rate;
}

} // namespace

void draw_beat_grid(QPainter& painter, int32_t right_hop) {
    const int32_t bpm = settings.rhythm_bpm.load(std::memory_order_relaxed);
    const int32_t beats_per_bar = settings.rhythm_beat.load(std::memory_order_relaxed);
    if (bpm < 1 || beats_per_bar < 1) return; // no meaningful grid
    const int width = graph_view.width.load(std::memory_order_relaxed);
    const int height = graph_view.height.load(std::memory_order_relaxed);
    const double x_scale = graph_view.x_scale.load(std::memory_order_relaxed);
    const double t_right = hop_time(right_hop);
    const double t_left = t_right - (width - GRID_LEFT) * x_scale;
    const double beat = 60.0 / bpm;
    auto k = static_cast<int64_t>(t_left / beat);
    double t = k * beat + settings.rhythm_ms.load(std::memory_order_relaxed) / 1000.0;
    // A large negative offset starts many beats before the axis; skip the undrawn ones at once.
    const double undrawn = std::floor((t_left - t) / beat) - 1;
    if (undrawn > 0) {
        k += static_cast<int64_t>(undrawn);
        t += undrawn * beat;
    }
    const QPen bar_pen = solid_pen(SCALE_RGB), beat_pen = solid_pen(BEAT_RGB);
    LinePainter lp{painter};
    // More beats than columns (a tempo far beyond any edit) cannot all show; bound the work.
    for (int lines = 0; t <= t_right && lines <= 16 * width + 64; t += beat, ++k) {
        if (!(t > t_left)) continue;
        const int x = static_cast<int>((t - t_left) / x_scale) + GRID_LEFT;
        painter.setPen(k % beats_per_bar == 0 ? bar_pen : beat_pen);
        move_to(lp, x, 0);
        line_to(lp, x, height);
        ++lines;
    }
}
