// Onset marks: a short tick across the level strip at each onset's instant, coloured by its
// offset from the nearest line of the rhythm grid (the toolbar's tempo and offset at the chosen
// subdivision): on within +-rhythm_on_ms, slightly early or late to +-rhythm_off_ms, clearly
// beyond. Zoomed in three steps or more, the offset in ms is written beside the tick. Drawn only
// while onset_marks is on.
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "engine/rhythm_grid.h"
#include "engine/take_onsets.h"

#include <QPainter>
#include <cmath>

namespace {

constexpr int TICK_HALF = 7;            // pixels above and below the strip's middle
constexpr int32_t LABEL_ZOOM_STEP = -3; // zoomed in this far or closer, offsets are written

QRgb mark_rgb(double offset_ms) {
    const double on = settings.rhythm_on_ms.load(std::memory_order_relaxed);
    const double off = settings.rhythm_off_ms.load(std::memory_order_relaxed);
    if (std::abs(offset_ms) <= on) return ONSET_ON_RGB;
    if (offset_ms < 0) return offset_ms >= -off ? ONSET_EARLY_RGB : ONSET_VERY_EARLY_RGB;
    return offset_ms <= off ? ONSET_LATE_RGB : ONSET_VERY_LATE_RGB;
}

} // namespace

RhythmGrid current_rhythm_grid() {
    RhythmGrid g;
    g.bpm = settings.rhythm_bpm.load(std::memory_order_relaxed);
    g.first_line_s = settings.rhythm_ms.load(std::memory_order_relaxed) / 1000.0;
    g.lines_per_bar = settings.rhythm_subdivision.load(std::memory_order_relaxed);
    return g;
}

void draw_onset_marks(QImage& image, int32_t right_hop) {
    if (!settings.onset_marks.load(std::memory_order_relaxed) || right_hop < 0) return;
    const RhythmGrid grid = current_rhythm_grid();
    if (!(grid.bpm >= 1)) return;
    const int width = image.width(), middle = image.height() / 2;
    const double x_scale = graph_view.x_scale.load(std::memory_order_relaxed);
    const double t_right = hop_time(right_hop); // the beat lines' mapping
    const double t_left = t_right - (width - GRID_LEFT) * x_scale;
    const uint32_t count = live_onset_count();
    const uint32_t first = count > LIVE_ONSET_CAPACITY ? count - LIVE_ONSET_CAPACITY : 0;
    QPainter painter(&image);
    prepare_graph_painter(painter);
    const bool labels = graph_view.zoom_x_step.load(std::memory_order_relaxed) <= LABEL_ZOOM_STEP;
    for (uint32_t i = first; i < count; ++i) {
        const Onset o = live_onset(i);
        if (o.time_s < t_left || o.time_s >= t_right) continue;
        const int x = GRID_LEFT + int((o.time_s - t_left) / x_scale);
        if (x < FIRST_DATA_COLUMN) continue;
        const double offset = (o.time_s - rhythm_nearest_line_s(grid, o.time_s)) * 1000.0;
        const QColor colour = QColor::fromRgb(mark_rgb(offset));
        painter.fillRect(QRect(x - 1, middle - TICK_HALF, 3, 2 * TICK_HALF + 1), colour);
        if (labels) {
            painter.setPen(colour);
            const long ms = std::lround(offset);
            painter.drawText(QPoint(x + 4, middle - TICK_HALF - 2),
                             ms == 0 ? QStringLiteral("0") : QString::asprintf("%+ld", ms));
        }
    }
}
