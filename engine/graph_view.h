#pragma once
// The graph's view state: which hop sits at the right edge, the vertical position, the scales,
// the key and the auto-follow step. Plain shared values: the user-interface thread, the capture
// thread (live follow) and the render thread (playback follow) read and write them. The image
// and the drawing live in display/.
#include <atomic>
#include <cstdint>

constexpr double LN_C1 = 3.4874728;
constexpr double LN_SEMITONE = 0.057762265;
constexpr double PITCH_JUMP_LIMIT = 0.23104906; // four semitones
constexpr int GRID_LEFT = 24;
constexpr int VSCROLL_RANGE = 4158;
// Vertical scroll steps per unit of the log frequency at the view's bottom.
constexpr double VSCROLL_PER_LOG_UNIT = 1000.0;
constexpr double INITIAL_LOG_BOTTOM = 4.873767161;
constexpr double INITIAL_Y_SCALE = 190.43574555118295;
constexpr double INITIAL_X_SCALE = 1.0 / 120;
// The zoom steps the toolbar's buttons reach: x from 5 in to 5 out, y from 1 out to 4 in.
constexpr int32_t ZOOM_X_STEP_MIN = -5;
constexpr int32_t ZOOM_X_STEP_MAX = 5;
constexpr int32_t ZOOM_Y_STEP_MIN = -1;
constexpr int32_t ZOOM_Y_STEP_MAX = 4;

struct GraphView {
    std::atomic<int32_t> view_hop{-1};
    std::atomic<double> view_log_bottom{INITIAL_LOG_BOTTOM};
    std::atomic<double> y_scale{INITIAL_Y_SCALE};
    std::atomic<double> x_scale{INITIAL_X_SCALE};
    std::atomic<int32_t> zoom_x_step{0};
    std::atomic<int32_t> zoom_y_step{0};
    std::atomic<int32_t> key_offset{0};
    std::atomic<double> follow_accum{0.0};
    // Client size of the drawing window, which is the size of graph_image.
    std::atomic<int32_t> width{0};
    std::atomic<int32_t> height{0};
};

extern GraphView graph_view;

// The view of a fresh start: no hop at the right edge, the initial vertical position and scales,
// no zoom, key C, no follow step. The size stays: it is the drawing window's.
void graph_view_reset();

// Vertical scroll position (0 .. VSCROLL_RANGE, top = highest notes) <-> view_log_bottom.
inline double view_bottom_from_vscroll(int32_t pos) {
    return (VSCROLL_RANGE - pos) / VSCROLL_PER_LOG_UNIT + LN_C1;
}
inline int32_t vscroll_from_view_bottom(double log_bottom) {
    return VSCROLL_RANGE - static_cast<int32_t>((log_bottom - LN_C1) * VSCROLL_PER_LOG_UNIT);
}

// 1.25^step by repeated squaring over |step|, reciprocal for a negative step.
double zoom_power(int32_t step);
