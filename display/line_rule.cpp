// Pen-position lines. Pixels are chosen by a symmetric DDA — one pixel per step of the major
// axis, the minor coordinate rounded to the nearest pixel — from the start point up to, not
// including, the end point. Each run of pixels in one row (shallow lines) or one column (steep
// lines) is one fillRect in the pen's colour, so horizontal and vertical lines cost one call
// and only the steps inside the paint device are visited; the painter clips the rest.
#include "display/line_rule.h"

#include <QPaintDevice>
#include <algorithm>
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

// floor(num / den) for den > 0.
int64_t floor_div(int64_t num, int64_t den) {
    int64_t q = num / den;
    if (num % den != 0 && num < 0) --q;
    return q;
}

} // namespace

void line_to(LinePainter& lp, int x, int y) {
    const QPoint a = lp.pos;
    lp.pos = QPoint(x, y);
    const int64_t dx = static_cast<int64_t>(x) - a.x(), dy = static_cast<int64_t>(y) - a.y();
    if (dx == 0 && dy == 0) return;
    const bool shallow = std::llabs(dx) >= std::llabs(dy);
    const int64_t steps = shallow ? std::llabs(dx) : std::llabs(dy);
    const int64_t dir = (shallow ? dx : dy) > 0 ? 1 : -1;
    const int64_t dminor = shallow ? dy : dx;
    const int64_t major0 = shallow ? a.x() : a.y(), minor0 = shallow ? a.y() : a.x();

    // Visit only the steps whose major coordinate lies inside the device.
    int64_t first = 0, last = steps - 1;
    const QPaintDevice* device = lp.painter.device();
    if (device && lp.painter.worldTransform().isIdentity()) {
        const int64_t extent = shallow ? device->width() : device->height();
        const int64_t lo = dir > 0 ? -major0 : major0 - (extent - 1);
        const int64_t hi = dir > 0 ? extent - 1 - major0 : major0;
        first = std::max(first, lo);
        last = std::min(last, hi);
    }
    const QColor colour = lp.painter.pen().color();
    auto minor_at = [&](int64_t s) {
        return minor0 + floor_div(2 * s * dminor + steps, 2 * steps);
    };
    auto paint_run = [&](int64_t s0, int64_t s1, int64_t minor) {
        const int64_t m0 = major0 + dir * s0, m1 = major0 + dir * s1;
        const auto from = static_cast<int>(std::min(m0, m1));
        const auto length = static_cast<int>(std::llabs(m1 - m0) + 1);
        if (shallow)
            lp.painter.fillRect(from, static_cast<int>(minor), length, 1, colour);
        else
            lp.painter.fillRect(static_cast<int>(minor), from, 1, length, colour);
    };
    int64_t run_start = first, run_minor = first <= last ? minor_at(first) : 0;
    for (int64_t s = first + 1; s <= last; ++s) {
        const int64_t minor = minor_at(s);
        if (minor == run_minor) continue;
        paint_run(run_start, s - 1, run_minor);
        run_start = s;
        run_minor = minor;
    }
    if (first <= last) paint_run(run_start, last, run_minor);
}
