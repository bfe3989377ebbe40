// Pitch layer: the pitch history as a polyline, one point per data column at the row of its
// log frequency. Unvoiced hops break the curve, as does a step of more than four semitones
// between neighbouring points; skipped columns leave it as it is.
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "display/line_rule.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"

#include <cmath>

namespace {

template <class Pen> void pitch_curve(Pen& lp, int32_t right_hop) {
    const ColumnMap map(right_hop);
    if (map.hop_count == 0) return;
    const double bottom = graph_view.view_log_bottom.load(std::memory_order_relaxed);
    const double scale = graph_view.y_scale.load(std::memory_order_relaxed);
    double previous = 0; // log frequency of the previous point, 0: none
    for (int i = FIRST_DATA_COLUMN; i < map.width; ++i) {
        const int64_t slot = map.slot(i);
        if (slot < 0) continue;
        const double f = analysis.pitch_history[slot];
        if (!(f > 0) || !std::isfinite(f)) {
            previous = 0;
            continue;
        }
        const double l = std::log(f);
        const int y = map.height - static_cast<int>((l - bottom) * scale);
        if (previous == 0 || std::fabs(previous - l) > PITCH_JUMP_LIMIT)
            move_to(lp, i, y);
        else
            line_to(lp, i, y);
        previous = l;
    }
}

} // namespace

void draw_pitch_curve(QPainter& painter, int32_t right_hop) {
    painter.setPen(solid_pen(PITCH_RGB));
    LinePainter lp{painter};
    pitch_curve(lp, right_hop);
}

void draw_pitch_curve(QImage& image, int32_t right_hop) {
    RasterPen pen(image, PITCH_RGB);
    pitch_curve(pen, right_hop);
}
