// Vertical auto-follow during capture: once the newest pitch has been out of view at eleven
// live redraws (unvoiced hops neither count nor reset), the bottom edge moves towards it by
// 1.1 px, then 1.2, 1.3, ... at each further out-of-view redraw; an in-view pitch resets it.
#include "display/graph_view_draw.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"

#include <cmath>

void follow_pitch(int32_t newest_hop) {
    if (newest_hop < 0 || analysis.history_len == 0) return;
    const double f =
        analysis.pitch_history[static_cast<uint32_t>(newest_hop) % analysis.history_len];
    if (!(f > 0) || !std::isfinite(f)) return;
    const double bottom = graph_view.view_log_bottom.load(std::memory_order_relaxed);
    const double scale = graph_view.y_scale.load(std::memory_order_relaxed);
    const double accum = graph_view.follow_accum.load(std::memory_order_relaxed);
    const double d = std::log(f) - bottom;
    const int height = graph_view.height.load(std::memory_order_relaxed);
    if (d < 0 || d * scale > height) {
        if (accum >= 1)
            graph_view.view_log_bottom.store(bottom + (d < 0 ? -accum : accum) / scale,
                                             std::memory_order_relaxed);
        graph_view.follow_accum.store(accum + 0.1, std::memory_order_relaxed);
    } else {
        graph_view.follow_accum.store(0.0, std::memory_order_relaxed);
    }
}
