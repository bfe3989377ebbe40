// Playback line: a vertical line at the column of the hop being played. With play_pos 0 the
// unsigned hop arithmetic puts it far outside the image, so nothing shows.
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "display/line_rule.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"

#include <cmath>

namespace {

// Column of the playback line, or -1 when it falls outside the image.
int play_column() {
    const int32_t rate = analysis.sample_rate, hop = analysis.hop_size;
    if (rate <= 0 || hop <= 0) return -1;
    const int width = graph_view.width.load(std::memory_order_relaxed);
    const uint32_t played =
        (analysis.play_pos.load(std::memory_order_relaxed) - 1u) / static_cast<uint32_t>(hop);
    const auto d = static_cast<int32_t>(
        static_cast<uint32_t>(graph_view.view_hop.load(std::memory_order_relaxed)) - played);
    const double x = width - std::trunc(static_cast<double>(d) * hop / rate /
                                        graph_view.x_scale.load(std::memory_order_relaxed));
    return x >= 0 && x < width ? static_cast<int>(x) : -1;
}

template <class Pen> void play_line(Pen& lp) {
    const int x = play_column();
    if (x < 0) return; // outside the image: nothing to clip to
    move_to(lp, x, 0);
    line_to(lp, x, graph_view.height.load(std::memory_order_relaxed));
}

} // namespace

void draw_play_line(QPainter& painter) {
    painter.setPen(solid_pen(PLAY_RGB));
    LinePainter lp{painter};
    play_line(lp);
}

void draw_play_line(QImage& image) {
    RasterPen pen(image, PLAY_RGB);
    play_line(pen);
}
