// Note grid: for every note row in view (the current tuning's lines and transposed names) a
// 3-character label at (1, row - 4) (every semitone, or
// only the tonics at the smallest vertical zoom), a line from x 20 for the tonic and from x 24
// for the other degrees of the major scale on it, and the axis line at x 24.
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "display/line_rule.h"
#include "engine/graph_view.h"
#include "engine/tuning.h"

#include <QFontMetrics>
#include <QString>
#include <map>
#include <mutex>
#include <string>

namespace {

// Labels rendered once each (text is the slowest thing a redraw draws): the text drawn opaque in
// the label colours with the painter's font, the size of its text cell.
const QImage& label_image(const std::string& text, QPainter& painter) {
    static std::mutex mutex;
    static std::map<std::string, QImage> cache;
    std::lock_guard lock(mutex);
    QImage& image = cache[text];
    if (image.isNull()) {
        const QString label = QString::fromLatin1(text);
        const QFontMetrics metrics(painter.font());
        image = QImage(std::max(1, metrics.horizontalAdvance(label)), std::max(1, metrics.height()),
                       QImage::Format_RGB32);
        image.fill(QColor(LABEL_BACK_RGB));
        QPainter p(&image);
        prepare_graph_painter(p);
        p.setFont(painter.font());
        p.setPen(QColor(LABEL_TEXT_RGB));
        p.drawText(0, metrics.ascent(), label);
    }
    return image;
}

} // namespace

void draw_note_grid(QPainter& painter) {
    const int width = graph_view.width.load(std::memory_order_relaxed);
    const int height = graph_view.height.load(std::memory_order_relaxed);
    const bool all_labels = graph_view.zoom_y_step.load(std::memory_order_relaxed) >= 0;
    const QPen tonic = solid_pen(TONIC_RGB), other = solid_pen(SCALE_RGB);
    LinePainter lp{painter};
    const Tuning tuning = current_tuning();
    for_each_note_row(tuning, [&](int32_t i, int degree, int row) {
        if (degree == 0 || all_labels)
            painter.drawImage(1, row - 4, label_image(tuning_label(tuning, i), painter));
        if (NOTE_LINE_START[degree] == 0) return;
        painter.setPen(degree == 0 ? tonic : other);
        move_to(lp, NOTE_LINE_START[degree], row);
        line_to(lp, width, row);
    });
    painter.setPen(tonic);
    move_to(lp, GRID_LEFT, 0);
    line_to(lp, GRID_LEFT, height);
}
