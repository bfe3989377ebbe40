#pragma once
// Shared pieces of the graph layers: the painter set-up and the column-to-hop mapping.
#include "engine/analysis_state.h"
#include "engine/current_tuning.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <QPainter>
#include <cmath>
#include <cstdint>

// Antialiasing off, the label font, opaque text in the label colours.
void prepare_graph_painter(QPainter& painter);

// Which hop each data column 25..W-1 shows for a rightmost hop R: hop R - trunc(q * (W-1-i))
// with q = sample_rate * x_scale / hop_size hops per pixel; hops below 0 or not yet analysed
// are skipped. Reads hop_index once.
struct ColumnMap {
    int width = 0;
    int height = 0;
    int32_t right_hop = -1;
    double hops_per_pixel = 0;
    uint32_t hop_count = 0;
    uint32_t history_len = 0;

    explicit ColumnMap(int32_t right);
    // Hops between the rightmost column and column i: trunc(q * (W-1-i)).
    int64_t back(int i) const {
        return static_cast<int64_t>(std::trunc(hops_per_pixel * (width - 1 - i)));
    }
    // History slot shown in column i, or -1 when the column is skipped.
    int64_t slot(int i) const;
};

constexpr int FIRST_DATA_COLUMN = 25;
// Pixels of a volume bar on each side of the middle per level unit: 100 at level 65536 (exact
// in binary, 0.00152587890625).
constexpr double VOLUME_BAR_SCALE = 100.0 / 65536;

// Black fill and the four data layers at right_hop, the playback line when asked: the full
// frame. Marks the whole image changed. Called with graph_mutex held.
void draw_graph_frame(int32_t right_hop, bool play_line);

// Line start of a note row by scale degree: 20 for the tonic, 24 for the other major-scale
// degrees, 0: no line.
constexpr int NOTE_LINE_START[12] = {20, 0, 24, 0, 24, 24, 0, 24, 0, 24, 0, 24};

// Every note row in view under a tuning, lowest note first: row(index, degree, y) with y = H -
// height of the note's line. An uneven temperament looks one row further each way, since its
// lines are not where equal steps put them.
template <class Row> void for_each_note_row(const Tuning& tuning, Row&& row) {
    const int height = graph_view.height.load(std::memory_order_relaxed);
    const double bottom = graph_view.view_log_bottom.load(std::memory_order_relaxed);
    const double scale = graph_view.y_scale.load(std::memory_order_relaxed);
    const int32_t key = graph_view.key_offset.load(std::memory_order_relaxed);
    const double shift = tuning.log_shift[9]; // the reference's move, 0 at 440 Hz
    auto lo = static_cast<int32_t>((bottom - shift - LN_C1) / LN_SEMITONE);
    auto hi = 1 + static_cast<int32_t>(
                      (bottom + static_cast<double>(height) / scale - shift - LN_C1) / LN_SEMITONE);
    if (!tuning.equal) {
        --lo;
        ++hi;
    }
    for (int32_t i = lo; i <= hi; ++i) {
        const int degree = ((i - key) % 12 + 12) % 12;
        row(i, degree, height - static_cast<int>((tuning_line_log(tuning, i) - bottom) * scale));
    }
}

// Time in seconds of a hop; hops of a hundredth of a second before any set-up.
inline double hop_time(int32_t hop_number) {
    const int32_t rate = analysis.sample_rate, hop = analysis.hop_size;
    if (rate <= 0 || hop <= 0) return hop_number / 100.0;
    return static_cast<double>(hop) * hop_number / rate;
}

// Every beat line in view for a rightmost hop, in drawing order: line(x, is_bar_line).
template <class Line> void for_each_beat_line(int32_t right_hop, Line&& line) {
    const int32_t bpm = settings.rhythm_bpm.load(std::memory_order_relaxed);
    const int32_t beats_per_bar = settings.rhythm_beat.load(std::memory_order_relaxed);
    if (bpm < 1 || beats_per_bar < 1) return; // no meaningful grid
    const int width = graph_view.width.load(std::memory_order_relaxed);
    const double x_scale = graph_view.x_scale.load(std::memory_order_relaxed);
    const double t_right = hop_time(right_hop);
    const double t_left = t_right - (width - GRID_LEFT) * x_scale;
    const double beat = 60.0 / bpm;
    auto k = static_cast<int64_t>(t_left / beat);
    double t = k * beat + settings.rhythm_ms.load(std::memory_order_relaxed) / 1000.0;
    // A large negative offset starts many beats before the axis; skip the undrawn ones at once.
    const double undrawn = std::floor((t_left - t) / beat) - 1;
    if (undrawn > 0) {
        k += static_cast<int64_t>(undrawn);
        t += undrawn * beat;
    }
    // More beats than columns (a tempo far beyond any edit) cannot all show; bound the work.
    for (int lines = 0; t <= t_right && lines <= 16 * width + 64; t += beat, ++k) {
        if (!(t > t_left)) continue;
        line(static_cast<int>((t - t_left) / x_scale) + GRID_LEFT, k % beats_per_bar == 0);
        ++lines;
    }
}
