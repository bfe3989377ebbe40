// The practice loop's band: the columns between the loop's first and last frame shaded, so the
// span 再生 repeats is seen over the curve and the grid. Nothing is drawn while no loop is set.
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/practice_loop.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Column of a recording frame, unclamped: the play line's mapping.
double column_of(uint32_t frame) {
    const double hop = analysis.hop_size, rate = analysis.sample_rate;
    const double hops_back =
        graph_view.view_hop.load(std::memory_order_relaxed) - std::floor(frame / hop);
    return graph_view.width.load(std::memory_order_relaxed) -
           std::trunc(hops_back * hop / rate / graph_view.x_scale.load(std::memory_order_relaxed));
}

} // namespace

void draw_loop_band(QImage& image) {
    if (!practice_loop_is_set() || analysis.sample_rate <= 0 || analysis.hop_size <= 0) return;
    const int width = image.width();
    const double left = std::max(0.0, column_of(practice_loop.begin.load()));
    const double right = std::min(double(width), column_of(practice_loop.end.load()));
    if (right <= left) return;
    QPainter painter(&image);
    const QRect band(int(left), 0, std::max(1, int(right - left)), image.height());
    painter.fillRect(band, LOOP_BAND_COLOR);
    painter.setPen(LOOP_EDGE_COLOR);
    painter.drawLine(band.topLeft(), band.bottomLeft());
    painter.drawLine(band.topRight(), band.bottomRight());
}
