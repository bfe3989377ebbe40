// Pending damage of graph_image between a drawing thread and the drawing window.
#include "display/graph_damage.h"

#include "display/graph_layers_internal.h"

GraphDamage graph_damage;

namespace {

// Columns of unchanged pixels worth re-sending to save a rectangle.
constexpr int MERGE_GAP = 16;

} // namespace

void damage_all() {
    graph_damage = GraphDamage{};
}

void damage_shift(int columns, int first, int width) {
    if (graph_damage.full || columns == 0) return;
    graph_damage.shift += columns;
    if (graph_damage.shift >= width) {
        damage_all();
        return;
    }
    int kept = 0;
    for (int i = 0; i < graph_damage.count; ++i) {
        QRect r = graph_damage.rects[i];
        if (r.left() >= first) {
            r.translate(-columns, 0);
            r.setLeft(std::max(r.left(), first));
        }
        if (r.right() >= r.left()) graph_damage.rects[kept++] = r;
    }
    graph_damage.count = kept;
}

void damage_rect(const QRect& rect) {
    if (graph_damage.full || rect.isEmpty()) return;
    for (int i = 0; i < graph_damage.count; ++i) {
        QRect& r = graph_damage.rects[i];
        // Rectangles of the data area move with a shift, the others stay: never merge across.
        const bool same_side =
            (r.left() >= FIRST_DATA_COLUMN) == (rect.left() >= FIRST_DATA_COLUMN);
        if (same_side && rect.left() <= r.right() + MERGE_GAP &&
            r.left() <= rect.right() + MERGE_GAP) {
            r = r.united(rect);
            return;
        }
    }
    if (graph_damage.count < GraphDamage::MAX_RECTS)
        graph_damage.rects[graph_damage.count++] = rect;
    else
        damage_all(); // too scattered to be worth the rectangles
}

GraphDamage take_graph_damage() {
    GraphDamage taken = graph_damage;
    graph_damage = GraphDamage{false, 0, 0, {}};
    return taken;
}
