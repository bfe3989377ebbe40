#pragma once
// Shared set-up of the display tests: one QApplication (offscreen), the analysis state at
// 44100 Hz with a chosen hop count, the view and rhythm reset, and pixel helpers.
#include "display/graph_view_draw.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <QApplication>
#include <QImage>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace display_test {

// Sets the view, the rhythm and the analysis counters back to their start values and makes
// the graph w x h. x_scale 1/128 s per pixel gives 25/32 hops per pixel, exact in binary.
void reset_state(int w, int h);

// Hop shown in column i for rightmost hop r at 25/32 hops per pixel.
inline int32_t hop_of_column(int32_t r, int w, int i) {
    return r - 25 * (w - 1 - i) / 32;
}

// A frequency whose row is exactly H - k: (ln f - bottom) * y_scale = k + 0.5.
double hz_at_height(int k);

// graph_image cleared to black with one layer drawn on it.
QImage draw_layer(const std::function<void(QPainter&)>& layer);

inline QRgb rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xffffff;
}

// Rows of column x (top to bottom) whose colour is c.
std::vector<int> rows_with(const QImage& image, int x, QRgb c);

} // namespace display_test
