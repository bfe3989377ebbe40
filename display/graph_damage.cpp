// Pending damage of graph_image between a drawing thread and the drawing window.
#include "display/graph_damage.h"

#include "display/graph_layers_internal.h"

GraphDamage graph_damage;

namespace {

// Pixels of unchanged image worth re-sending to save a rectangle: each rectangle costs a copy
// call in the paint and a request to the windowing system, about what a few thousand pixels of
// copying cost.
constexpr int MERGE_AREA = 8192;

int64_t area(const QRect& r) {
    return static_cast<int64_t>(r.width()) * r.height();
}

// Unchanged pixels a merge of the two would re-send (overlap counted as unchanged: a bound).
int64_t merge_cost(const QRect& a, const QRect& b) {
    return area(a.united(b)) - area(a) - area(b);
}

// Rectangles of the data area move with a shift, the others stay: never merged across.
bool same_side(const QRect& a, const QRect& b) {
    return (a.left() >= FIRST_DATA_COLUMN) == (b.left() >= FIRST_DATA_COLUMN);
}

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
    int best = -1;
    int64_t best_cost = 0;
    for (int i = 0; i < graph_damage.count; ++i) {
        const QRect& r = graph_damage.rects[i];
        if (!same_side(r, rect)) continue;
        const int64_t cost = merge_cost(r, rect);
        if (best < 0 || cost < best_cost) {
            best = i;
            best_cost = cost;
        }
    }
    if (best >= 0 && (best_cost <= MERGE_AREA || graph_damage.count == GraphDamage::MAX_RECTS)) {
        graph_damage.rects[best] = graph_damage.rects[best].united(rect);
        return;
    }
    if (graph_damage.count < GraphDamage::MAX_RECTS)
        graph_damage.rects[graph_damage.count++] = rect;
    else
        damage_all(); // a full list and no rectangle on this side to grow
}

GraphDamage take_graph_damage() {
    GraphDamage taken = graph_damage;
    graph_damage = GraphDamage{false, 0, 0, {}};
    return taken;
}
