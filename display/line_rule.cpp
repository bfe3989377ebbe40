// Pen-position lines: QPainter with a flat-capped 1-px pen leaves out the end with the larger
// major coordinate (x for shallow and diagonal lines, y for steep ones), whichever way the line
// runs, and paints one pixel for a zero-length line. When that end is the end point, drawLine
// is the line we want; when it is the start, the line is drawn to the pixel before the end
// point instead and both of its ends are painted as points.
#include "display/line_rule.h"

#include <cmath>
#include <cstdlib>

QPen solid_pen(QRgb colour) {
    QPen pen{QColor(colour)};
    pen.setStyle(Qt::SolidLine);
    pen.setWidth(1);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void prepare_line_painter(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void move_to(LinePainter& lp, int x, int y) {
    lp.pos = QPoint(x, y);
}

namespace {

// The pixel one major step back from b towards a (a != b), on the straight line from a to b.
QPoint pixel_before_end(QPoint a, QPoint b) {
    const int dx = b.x() - a.x(), dy = b.y() - a.y();
    if (std::abs(dx) >= std::abs(dy)) {
        const int x = b.x() - (dx > 0 ? 1 : -1);
        const double y = a.y() + static_cast<double>(x - a.x()) * dy / dx;
        return QPoint(x, static_cast<int>(std::floor(y + 0.5)));
    }
    const int y = b.y() - (dy > 0 ? 1 : -1);
    const double x = a.x() + static_cast<double>(y - a.y()) * dx / dy;
    return QPoint(static_cast<int>(std::floor(x + 0.5)), y);
}

// True when drawLine leaves out b, the end point of a line from a.
bool painter_drops_end(QPoint a, QPoint b) {
    const int dx = b.x() - a.x(), dy = b.y() - a.y();
    return std::abs(dx) >= std::abs(dy) ? dx > 0 : dy > 0;
}

} // namespace

void line_to(LinePainter& lp, int x, int y) {
    const QPoint a = lp.pos, b(x, y);
    lp.pos = b;
    if (a == b) return;
    if (painter_drops_end(a, b)) {
        lp.painter.drawLine(a, b);
        return;
    }
    // The shortened line may change its major axis, so both of its ends are painted explicitly.
    const QPoint before = pixel_before_end(a, b);
    if (before != a) {
        lp.painter.drawLine(a, before);
        lp.painter.drawPoint(before);
    }
    lp.painter.drawPoint(a);
}
