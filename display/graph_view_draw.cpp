// Graph image and its full redraws: black fill, volume bars, note grid, beat grid, pitch curve
// and playback line, drawn while graph_mutex is held. The per-column layers write the image
// directly; the grids and labels go through one QPainter.
#include "display/graph_view_draw.h"

#include "display/cents_readout.h"
#include "display/graph_damage.h"
#include "display/graph_layers_internal.h"
#include "display/guide_bars.h"
#include "display/live_graph.h"
#include "display/note_bars.h"
#include "display/quiet_hint.h"
#include "display/readouts.h"
#include "display/x11_present.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/pitch_method.h"

QImage graph_image;
std::mutex graph_mutex;
void (*graph_invalidate)() = nullptr;

namespace {

bool redraws_held = false; // user-interface thread only

void invalidate_graph() {
    if (graph_invalidate) graph_invalidate();
}

} // namespace

void draw_graph_frame(int32_t right_hop, bool play_line) {
    x11_wait_puts(); // the X server may still be reading a live frame from the image
    damage_all();
    live_graph_forget();
    graph_image.fill(Qt::black);
    if (graph_image.isNull()) return;
    draw_volume_bars(graph_image, right_hop);
    {
        QPainter painter(&graph_image);
        prepare_graph_painter(painter);
        draw_note_grid(painter);
        draw_beat_grid(painter, right_hop);
    }
    draw_guide_bars(graph_image, right_hop, !analysis.capturing.load(std::memory_order_relaxed));
    draw_pitch_curve(graph_image, right_hop);
    draw_note_bars(graph_image, right_hop);
    draw_onset_marks(graph_image, right_hop);
    draw_loop_band(graph_image);
    if (play_line) draw_play_line(graph_image);
}

void graph_resize(int w, int h) {
    w = w > 0 ? w : 0;
    h = h > 0 ? h : 0;
    std::lock_guard lock(graph_mutex);
    graph_image = QImage(w, h, QImage::Format_RGB32);
    graph_image.fill(Qt::black);
    graph_view.width.store(w, std::memory_order_relaxed);
    graph_view.height.store(h, std::memory_order_relaxed);
    damage_all();
    live_graph_forget();
}

void graph_hold_redraws(bool hold) {
    redraws_held = hold;
}

void redraw_graph() {
    if (redraws_held || analysis.capturing.load(std::memory_order_relaxed)) return;
    {
        std::lock_guard lock(graph_mutex);
        const bool recorded = analysis.recorded_len.load(std::memory_order_acquire) > 0;
        draw_graph_frame(graph_view.view_hop.load(std::memory_order_relaxed), recorded);
    }
    invalidate_graph();
}

void live_redraw() {
    const uint32_t count = analysis.hop_index.load(std::memory_order_acquire);
    const int32_t newest = static_cast<int32_t>(count) - 1;
    if (count == 0 || analysis.history_len == 0) {
        // Nothing analysed since the last clear: no newest hop to show.
        update_level_meter(0);
        update_pitch_text(0.0);
        update_cents_readout(-1);
    } else {
        const uint32_t slot = static_cast<uint32_t>(newest) % analysis.history_len;
        update_level_meter(analysis.volume_history[slot]);
        // The newest pitch whose value is known: a method that decides later leaves its
        // newest hops pending (this runs on the capture thread, which sets active_method).
        const int32_t known =
            newest - static_cast<int32_t>(pitch_latency_hops(analysis.active_method));
        update_pitch_text(
            known >= 0 ? analysis.pitch_history[uint32_t(known) % analysis.history_len] : 0.0);
        update_cents_readout(known);
        show_quiet_hint(input_too_low(newest));
        follow_pitch(known);
    }
    {
        std::lock_guard lock(graph_mutex);
        live_graph_frame(newest);
    }
    invalidate_graph();
}

void playback_redraw() {
    {
        std::lock_guard lock(graph_mutex);
        draw_graph_frame(graph_view.view_hop.load(std::memory_order_relaxed), true);
    }
    invalidate_graph();
}

void graph_set_zoom_x(int32_t step) {
    graph_view.zoom_x_step.store(step, std::memory_order_relaxed);
    graph_view.x_scale.store(zoom_power(step) * INITIAL_X_SCALE, std::memory_order_relaxed);
    redraw_graph();
}

void graph_set_zoom_y(int32_t step) {
    graph_view.zoom_y_step.store(step, std::memory_order_relaxed);
    graph_view.y_scale.store(zoom_power(step) * INITIAL_Y_SCALE, std::memory_order_relaxed);
    redraw_graph();
}

void graph_set_key(int32_t key_offset) {
    graph_view.key_offset.store(key_offset, std::memory_order_relaxed);
    tuning_update(); // the key is a temperament's tonic
    redraw_graph();
}
