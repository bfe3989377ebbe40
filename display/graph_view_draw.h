#pragma once
// The graph: an off-screen RGB32 image of the drawing window's client size, redrawn whole,
// layer after layer — volume bars, note grid, beat grid, pitch curve, playback line — by the
// user-interface thread (redraw_graph), the capture thread (live_redraw) and the render thread
// (playback_redraw). graph_mutex is held across every full redraw, the paint's copy and the
// image's replacement on resize, so none of them overlap.
//
// Layers draw into a painter on graph_image (W x H = graph_view.width x height) and take the
// hop R shown in the rightmost column; columns 25..W-1 show hop R - trunc(q * (W-1-i)) with q
// hops per pixel. Only follow_pitch changes state (view_log_bottom, follow_accum).
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <mutex>

#include "engine/rhythm_grid.h"

extern QImage graph_image;
extern std::mutex graph_mutex;

// Queued repaint of the drawing window; DrawWnd sets it, callable from any thread. Null: no-op.
extern void (*graph_invalidate)();

// Replaces graph_image by a black image of w x h (at least 0) and sets graph_view.width/height.
void graph_resize(int w, int h);

// User-interface thread: the full redraw at view_hop, the playback line when there is a
// recording, then graph_invalidate. Returns at once while capturing or while redraws are held.
void redraw_graph();
// User-interface thread: while held, redraw_graph draws nothing, because another thread is
// rewriting the histories (a file's offline pass); the image keeps its last frame.
void graph_hold_redraws(bool hold);
// Capture thread: readouts of the newest hop, follow_pitch, the layers with the newest hop at
// the right edge, graph_invalidate. hop_index 0 (after a clear): level 0 and no pitch.
void live_redraw();
// Render thread: the layers at view_hop and the playback line, graph_invalidate.
void playback_redraw();

// The layers. The painter draws on graph_image (or an image of graph_view's size).
void draw_volume_bars(QPainter& painter, int32_t right_hop);
void draw_note_grid(QPainter& painter);
void draw_beat_grid(QPainter& painter, int32_t right_hop);
void draw_pitch_curve(QPainter& painter, int32_t right_hop);
void draw_play_line(QPainter& painter);
// The per-column layers written straight into a 32-bit image: what the painter versions
// paint, pixel for pixel, without a painter call per column. The full redraws use these.
void draw_volume_bars(QImage& image, int32_t right_hop);
void draw_pitch_curve(QImage& image, int32_t right_hop);
void draw_play_line(QImage& image);
// The practice loop's shaded band (nothing while no loop is set).
void draw_loop_band(QImage& image);
// The onset marks of the live onset list (display/onset_marks.cpp), while onset_marks is on.
void draw_onset_marks(QImage& image, int32_t right_hop);
// The grid onsets are judged on: the toolbar's tempo and offset, the chosen subdivision.
RhythmGrid current_rhythm_grid();

// Vertical auto-follow of the newest hop during capture.
void follow_pitch(int32_t newest_hop);

// Toolbar changes (steps already clamped by the caller): store the step or key and the scale
// it gives, then redraw_graph.
void graph_set_zoom_x(int32_t step);
void graph_set_zoom_y(int32_t step);
void graph_set_key(int32_t key_offset);
