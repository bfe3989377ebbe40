/*
 * Maps between graph coordinates and time or MIDI pitch, and outlines the take's notes with those
 * mappings. A setter copies the note list and selection under graph_mutex; a redraw, already
 * holding it, turns a note's onset, offset and pitch into columns and a row and draws the bar. Hit
 * tests use the opposite mappings, so both directions must change together or clicks miss the
 * bars.
 */
#include "display/note_bars.h"

#include "display/graph_layers_internal.h"
#include "display/graph_view_draw.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/pitch_method.h"

#include <QImage>
#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb NOTE_BAR_RGB = qRgb(255, 128, 255);      // the take's notes
constexpr QRgb NOTE_SELECTED_RGB = qRgb(255, 255, 255); // the one selected
constexpr int NOTE_BAR_HALF = 2;                        // a bar is 5 px tall

NoteList shown; // guarded by graph_mutex
int shown_selected = -1;

// Instant a hop's value describes, in hops: the middle of the hop with the precise method.
double value_offset_hops() {
    return analysis.active_method == PITCH_METHOD_PRECISE ? 0.5 : 0.0;
}

double seconds_per_hop() {
    return hop_time(1);
}

double hops_per_pixel() {
    const double x_scale = graph_view.x_scale.load(std::memory_order_relaxed);
    // x_scale is seconds per pixel: 0.02 s per pixel over 0.01 s per hop gives 2 hops per pixel.
    return x_scale / seconds_per_hop();
}

void fill_bar(QImage& image, int x0, int x1, int y, QRgb rgb) {
    const int w = image.width(), h = image.height();
    x0 = std::max(x0, FIRST_DATA_COLUMN);
    x1 = std::min(x1, w - 1);
    for (int row = std::max(0, y - NOTE_BAR_HALF); row <= std::min(h - 1, y + NOTE_BAR_HALF);
         ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        // Edge rows come from the unclipped y, so a bar cut by the image's top or bottom gets no
        // false border there; the clamped x0 and x1 do close a bar cut at the sides.
        const bool edge = row == y - NOTE_BAR_HALF || row == y + NOTE_BAR_HALF;
        for (int x = x0; x <= x1; ++x)
            // An outline, so the curve shows through the bar.
            if (edge || x == x0 || x == x1) line[x] = rgb;
    }
}

} // namespace

void graph_set_note_bars(const NoteList& notes, int selected) {
    std::lock_guard lock(graph_mutex);
    shown = notes;
    shown_selected = selected;
}

double graph_time_at(int x, int32_t right_hop) {
    const int width = graph_view.width.load(std::memory_order_relaxed);
    const double hop = right_hop - hops_per_pixel() * (width - 1 - x) + value_offset_hops();
    return hop * seconds_per_hop();
}

int graph_column_of_time(double t_s, int32_t right_hop) {
    const int width = graph_view.width.load(std::memory_order_relaxed);
    const double hop = t_s / seconds_per_hop() - value_offset_hops();
    // Counts back from the right: at width 800 and 2 hops per pixel, 10 hops back give 799 - 5 =
    // 794.
    return width - 1 - static_cast<int>(std::lround((right_hop - hop) / hops_per_pixel()));
}

double graph_midi_at(int y) {
    const int height = graph_view.height.load(std::memory_order_relaxed);
    const double bottom = graph_view.view_log_bottom.load(std::memory_order_relaxed);
    const double scale = graph_view.y_scale.load(std::memory_order_relaxed);
    const double ln_hz = bottom + (height - y) / scale;
    return 69.0 + 12.0 * std::log2(std::exp(ln_hz) / 440.0);
}

int graph_row_of_midi(double midi) {
    const int height = graph_view.height.load(std::memory_order_relaxed);
    const double bottom = graph_view.view_log_bottom.load(std::memory_order_relaxed);
    const double scale = graph_view.y_scale.load(std::memory_order_relaxed);
    const double ln_hz = std::log(440.0) + (midi - 69.0) / 12.0 * std::log(2.0);
    // Truncates as the pitch curve does, so a bar shares the row of a curve point at its pitch.
    return height - static_cast<int>((ln_hz - bottom) * scale);
}

void draw_note_bars(QImage& image, int32_t right_hop) {
    for (size_t i = 0; i < shown.size(); ++i) {
        const Note& n = shown[i];
        const int x0 = graph_column_of_time(n.onset_s, right_hop);
        const int x1 = graph_column_of_time(n.offset_s, right_hop);
        if (x1 < FIRST_DATA_COLUMN || x0 >= image.width()) continue;
        const bool selected = static_cast<int>(i) == shown_selected;
        // The offset's column is left out, so a note starting there keeps its own left edge; max
        // keeps a very short note one column wide.
        fill_bar(image, x0, std::max(x0, x1 - 1), graph_row_of_midi(n.midi),
                 selected ? NOTE_SELECTED_RGB : NOTE_BAR_RGB);
    }
}
