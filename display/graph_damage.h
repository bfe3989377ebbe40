#pragma once
// What of graph_image has changed since the drawing window last took it: everything, or a
// leftward shift of the data columns (x >= FIRST_DATA_COLUMN) by some columns plus a few
// rectangles in the image's current coordinates. The drawing threads add to it and the window
// takes it, both with graph_mutex held; the window repaints the rectangles, and the data area
// when it moved.
#include <QRect>
#include <array>

struct GraphDamage {
    static constexpr int MAX_RECTS = 8;
    bool full = true;
    int shift = 0; // columns the data area moved left
    int count = 0;
    std::array<QRect, MAX_RECTS> rects{};
};

// Pending damage; read and written with graph_mutex held.
extern GraphDamage graph_damage;

// The whole image changed (full redraws, resize).
void damage_all();
// The data columns [first, width) moved left by columns: pending rectangles move with them.
void damage_shift(int columns, int first, int width);
// A changed rectangle, in current image coordinates, inside the data area or left of it. It is
// merged into the pending rectangle on the same side whose growth re-sends the fewest unchanged
// pixels, when those are few or the list is full.
void damage_rect(const QRect& rect);
// The pending damage, leaving none.
GraphDamage take_graph_damage();
