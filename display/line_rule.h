#pragma once
// Pen-position lines over QPainter with the rule the graph relies on: a line paints its start
// point and never its end point, whichever way it runs, and a zero-length line paints nothing.
// Lines continue from the position the last move_to or line_to left, as a device context keeps
// it. Lines are 1 pixel wide in the painter's pen colour, never antialiased; on a painter with
// no transform only the part inside the paint device is worked out.
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

// A painter together with the pen position the next line starts from.
struct LinePainter {
    QPainter& painter;
    QPoint pos{0, 0};
};

// The 1-pixel solid pen with flat caps that every line uses.
QPen solid_pen(QRgb colour);

// Turns antialiasing off on a painter that draws lines with move_to / line_to.
void prepare_line_painter(QPainter& painter);

void move_to(LinePainter& lp, int x, int y);
// Paints from the pen position up to, not including, (x, y); the pen position becomes (x, y).
void line_to(LinePainter& lp, int x, int y);

// The same lines written straight into a 32-bit image (RGB32 or ARGB32), for the layers that
// draw a line per column; pixel for pixel what line_to paints through a painter.
struct RasterPen {
    RasterPen(QImage& image, QRgb colour);
    uchar* bits;
    qsizetype stride;
    int width, height;
    QRgb colour;
    QPoint pos{0, 0};
};
void move_to(RasterPen& pen, int x, int y);
void line_to(RasterPen& pen, int x, int y);

// The pixels of a line from a up to, not including, b, as runs in one row (shallow lines) or
// one column (steep lines): run(x, y, w, h). A symmetric DDA: one pixel per step of the major
// axis, the minor coordinate rounded to nearest (floor of s * dminor / steps + 1/2). Only steps
// whose major coordinate lies inside an area of extent_w x extent_h are visited (a negative
// extent: no limit). An axis-parallel line is one run; otherwise the rounding is carried from
// step to step, so only the first visited step divides.
template <class Run> void line_runs(QPoint a, QPoint b, int extent_w, int extent_h, Run&& run) {
    const int64_t dx = int64_t{b.x()} - a.x(), dy = int64_t{b.y()} - a.y();
    if (dx == 0 && dy == 0) return;
    const bool shallow = std::llabs(dx) >= std::llabs(dy);
    const int64_t steps = shallow ? std::llabs(dx) : std::llabs(dy);
    const int64_t dir = (shallow ? dx : dy) > 0 ? 1 : -1;
    const int64_t dminor = shallow ? dy : dx;
    const int64_t major0 = shallow ? a.x() : a.y(), minor0 = shallow ? a.y() : a.x();
    int64_t first = 0, last = steps - 1;
    const int64_t extent = shallow ? extent_w : extent_h;
    if (extent >= 0) {
        first = std::max(first, dir > 0 ? -major0 : major0 - (extent - 1));
        last = std::min(last, dir > 0 ? extent - 1 - major0 : major0);
    }
    if (first > last) return;
    auto put_run = [&](int64_t s0, int64_t s1, int64_t minor) {
        const int64_t m0 = major0 + dir * s0, m1 = major0 + dir * s1;
        const auto from = static_cast<int>(std::min(m0, m1));
        const auto length = static_cast<int>(std::llabs(m1 - m0) + 1);
        if (shallow)
            run(from, static_cast<int>(minor), length, 1);
        else
            run(static_cast<int>(minor), from, 1, length);
    };
    if (dminor == 0) {
        put_run(first, last, minor0);
        return;
    }
    // minor at step s = minor0 + floor(num / den) with num = 2 s dminor + steps, den = 2 steps;
    // kept as quotient and remainder (0 <= rem < den). |2 dminor| <= den, so each step carries
    // at most once.
    const int64_t den = 2 * steps, inc = 2 * dminor;
    const int64_t num = first * inc + steps;
    int64_t quot = num / den, rem = num % den;
    if (rem < 0) {
        rem += den;
        --quot;
    }
    int64_t run_start = first, run_minor = minor0 + quot;
    for (int64_t s = first + 1; s <= last; ++s) {
        rem += inc;
        if (rem >= den) {
            rem -= den;
            ++quot;
        } else if (rem < 0) {
            rem += den;
            --quot;
        }
        const int64_t minor = minor0 + quot;
        if (minor == run_minor) continue;
        put_run(run_start, s - 1, run_minor);
        run_start = s;
        run_minor = minor;
    }
    put_run(run_start, last, run_minor);
}

// Rows [lo, hi) of one column; empty when lo >= hi.
struct RowRange {
    int lo = 0, hi = 0;
};

// What a line from (x, ya) to (x + 1, yb) paints, per column, without stepping along it: a
// shallow one (|dy| <= 1) only its start pixel in column x; a steep one the first
// ceil(|dy| / 2) rows from ya in column x and the rest up to yb (not included) in column x + 1.
struct NeighbourLineRows {
    RowRange left, right;
};
constexpr NeighbourLineRows neighbour_line_rows(int ya, int yb) {
    const int dy = yb - ya;
    if (dy >= -1 && dy <= 1) return {{ya, ya + 1}, {}};
    const int half = ((dy > 0 ? dy : -dy) + 1) / 2;
    if (dy > 0) return {{ya, ya + half}, {ya + half, yb}};
    return {{ya - half + 1, ya + 1}, {yb + 1, ya - half + 1}};
}
