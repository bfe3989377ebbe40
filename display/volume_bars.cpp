// Volume layer: a vertical bar per data column, centred on the middle row, 100 px half-length
// per 65536 of peak-to-peak level; levels below 656 paint nothing.
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "display/line_rule.h"
#include "engine/analysis_state.h"

namespace {

template <class Pen> void volume_bars(Pen& lp, int32_t right_hop) {
    const ColumnMap map(right_hop);
    if (map.hop_count == 0) return;
    const int middle = map.height / 2;
    for (int i = FIRST_DATA_COLUMN; i < map.width; ++i) {
        const int64_t slot = map.slot(i);
        if (slot < 0) continue;
        const int f = static_cast<int>(analysis.volume_history[slot] * VOLUME_BAR_SCALE);
        move_to(lp, i, middle - f);
        line_to(lp, i, middle + f);
    }
}

} // namespace

void draw_volume_bars(QPainter& painter, int32_t right_hop) {
    painter.setPen(solid_pen(VOLUME_RGB));
    LinePainter lp{painter};
    volume_bars(lp, right_hop);
}

void draw_volume_bars(QImage& image, int32_t right_hop) {
    RasterPen pen(image, VOLUME_RGB);
    volume_bars(pen, right_hop);
}
