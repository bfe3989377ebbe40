#pragma once
// What of graph_image has changed since the drawing window last took it: everything, or a
// leftward shift of the data columns (x >= FIRST_DATA_COLUMN) by some columns plus a few
// rectangles in the image's current coordinates. The drawing threads add to it and the window
// takes it, both with graph_mutex held; the window scrolls its graph area by the shift and
// repaints the rectangles, so only the new pixels travel to the screen.
#include <QRect>
#include <array>

struct GraphDamage {
    static constexpr int MAX_RECTS = 24;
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
// A changed rectangle, in current image coordinates, inside the data area or left of it. Close
// rectangles on the same side are merged; past the list's capacity the whole image counts.
void damage_rect(const QRect& rect);
// The pending damage, leaving none.
GraphDamage take_graph_damage();
