// Beat grid: beat k lies at k * 60 / rhythm_bpm + rhythm_ms / 1000 seconds on the hop timeline;
// a vertical line for every beat after the time at the axis line up to the rightmost hop's
// time, bar lines (k mod rhythm_beat == 0, remainder with the sign of k) brighter.
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "display/line_rule.h"

void draw_beat_grid(QPainter& painter, int32_t right_hop) {
    const int height = graph_view.height.load(std::memory_order_relaxed);
    const QPen bar_pen = solid_pen(SCALE_RGB), beat_pen = solid_pen(BEAT_RGB);
    LinePainter lp{painter};
    for_each_beat_line(right_hop, [&](int x, bool bar_line) {
        painter.setPen(bar_line ? bar_pen : beat_pen);
        move_to(lp, x, 0);
        line_to(lp, x, height);
    });
}
