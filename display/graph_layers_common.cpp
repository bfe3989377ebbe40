// Painter set-up for the graph and the column-to-hop mapping of the data layers.
#include "display/graph_layers_internal.h"

#include "display/graph_style.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"

#include <cmath>

void prepare_graph_painter(QPainter& painter) {
    // Built once, on the first call, and reused by every later painter set-up.
    static const QFont font = label_font();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(font);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QColor(LABEL_BACK_RGB));
}

ColumnMap::ColumnMap(int32_t right)
    : width(graph_view.width.load(std::memory_order_relaxed)),
      height(graph_view.height.load(std::memory_order_relaxed)), right_hop(right),
      hop_count(analysis.hop_index.load(std::memory_order_acquire)),
      history_len(analysis.history_len) {
    const int32_t rate = analysis.sample_rate, hop = analysis.hop_size;
    if (rate > 0 && hop > 0)
        hops_per_pixel = rate * graph_view.x_scale.load(std::memory_order_relaxed) / hop;
    // Zeroing hop_count makes slot return -1 for every column, so its modulo never divides by a
    // history_len of 0. The negated comparison also catches a NaN scale.
    if (history_len == 0 || !(hops_per_pixel > 0)) hop_count = 0; // nothing analysed
}

// With 2.5 hops per pixel, width 100 and right_hop 1000, column 97 lies trunc(2.5 * 2) = 5 hops
// back, at hop 995; a history_len of 600 puts that in slot 395.
int64_t ColumnMap::slot(int i) const {
    const int64_t h = static_cast<int64_t>(right_hop) - back(i);
    if (h < 0 || h >= static_cast<int64_t>(hop_count)) return -1;
    return h % history_len;
}
