// Pen-position lines through a painter (one fillRect per run, so horizontal and vertical lines
// cost one call; the painter clips) and straight into a 32-bit image (runs clipped here).
#include "display/line_rule.h"

#include <QPaintDevice>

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

// Only the pen's colour is used: the runs are filled rectangles, so its width, style and cap have
// no effect here.
void line_to(LinePainter& lp, int x, int y) {
    const QPoint a = lp.pos;
    lp.pos = QPoint(x, y);
    int w = -1, h = -1;
    const QPaintDevice* device = lp.painter.device();
    // Under a transform, device width and height do not bound the line's coordinates, so the
    // extents stay -1 and line_runs visits every step.
    if (device && lp.painter.worldTransform().isIdentity()) {
        w = device->width();
        h = device->height();
    }
    const QColor colour = lp.painter.pen().color();
    line_runs(a, QPoint(x, y), w, h,
              [&](int rx, int ry, int rw, int rh) { lp.painter.fillRect(rx, ry, rw, rh, colour); });
}

// bits() detaches a shared image, and the raw pointer is kept, so the image must outlive the pen
// and keep its pixel buffer.
RasterPen::RasterPen(QImage& image, QRgb c)
    : bits(image.bits()), stride(image.bytesPerLine()), width(image.width()),
      height(image.height()), colour(c | 0xff000000u) {}

void move_to(RasterPen& pen, int x, int y) {
    pen.pos = QPoint(x, y);
}

void line_to(RasterPen& pen, int x, int y) {
    const QPoint a = pen.pos;
    pen.pos = QPoint(x, y);
    line_runs(a, QPoint(x, y), pen.width, pen.height, [&](int rx, int ry, int rw, int rh) {
        // line_runs limits only the major axis, so the other coordinate can still lie outside the
        // image.
        const int x0 = std::max(rx, 0), x1 = std::min(rx + rw, pen.width);
        const int y0 = std::max(ry, 0), y1 = std::min(ry + rh, pen.height);
        for (int yy = y0; yy < y1; ++yy) {
            auto* row = reinterpret_cast<QRgb*>(pen.bits + yy * pen.stride);
            // A steep line at x 102 in a 100-wide image gives x0 = 102, x1 = 100; the max makes
            // that an empty fill, not a reversed range.
            std::fill(row + x0, row + std::max(x0, x1), pen.colour);
        }
    });
}
