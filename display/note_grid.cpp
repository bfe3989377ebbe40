// Note grid: for every note row in view a 3-character label at the left (every semitone, or
// only the tonics at the smallest vertical zoom), a line from x 20 for the tonic and from x 24
// for the other degrees of the major scale on it, and the axis line at x 24.
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "display/line_rule.h"
#include "display/note_names.h"
#include "engine/graph_view.h"

#include <QFontMetrics>
#include <QString>

namespace {

// Line start by scale degree: 20 for the tonic, 24 for the other major-scale degrees, 0: none.
constexpr int LINE_START[12] = {20, 0, 24, 0, 24, 24, 0, 24, 0, 24, 0, 24};

} // namespace

void draw_note_grid(QPainter& painter) {
    const int width = graph_view.width.load(std::memory_order_relaxed);
    const int height = graph_view.height.load(std::memory_order_relaxed);
    const double bottom = graph_view.view_log_bottom.load(std::memory_order_relaxed);
    const double scale = graph_view.y_scale.load(std::memory_order_relaxed);
    const int32_t key = graph_view.key_offset.load(std::memory_order_relaxed);
    const bool all_labels = graph_view.zoom_y_step.load(std::memory_order_relaxed) >= 0;
    const auto lo = static_cast<int32_t>((bottom - LN_C1) / LN_SEMITONE);
    const auto hi = 1 + static_cast<int32_t>(
                            (bottom + static_cast<double>(height) / scale - LN_C1) / LN_SEMITONE);
    const QPen tonic = solid_pen(TONIC_RGB), other = solid_pen(SCALE_RGB);
    const QPen text = solid_pen(LABEL_TEXT_RGB);
    const int ascent = painter.fontMetrics().ascent();
    LinePainter lp{painter};
    for (int32_t i = lo; i <= hi; ++i) {
        const int degree = ((i - key) % 12 + 12) % 12;
        const int row = height - static_cast<int>((i * LN_SEMITONE + LN_C1 - bottom) * scale);
        if (degree == 0 || all_labels) {
            painter.setPen(text);
            painter.drawText(1, row - 4 + ascent, QString::fromLatin1(note_label(i)));
        }
        if (LINE_START[degree] == 0) continue;
        painter.setPen(degree == 0 ? tonic : other);
        move_to(lp, LINE_START[degree], row);
        line_to(lp, width, row);
    }
    painter.setPen(tonic);
    move_to(lp, GRID_LEFT, 0);
    line_to(lp, GRID_LEFT, height);
}
