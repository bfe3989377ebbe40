#pragma once
// Pen-position lines over QPainter with the rule the graph relies on: a line paints its start
// point and never its end point, whichever way it runs, and a zero-length line paints nothing.
// Lines continue from the position the last move_to or line_to left, as a device context keeps
// it. Lines are 1 pixel wide in the painter's pen colour, never antialiased; on a painter with
// no transform only the part inside the paint device is worked out.
#include <QPainter>
#include <QPen>
#include <QPoint>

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
