/*
 * Turns the guide's notes into the coloured bands and lyrics of the graph. graph_set_guide
 * replaces the notes and their marks under graph_mutex and voids the cached row logarithms; after
 * that the marks change on their own as atomics. The full redraw here and the live frame's column
 * records both walk a GuideCursor from left to right, so they agree on row and mark.
 */
#include "display/guide_bars.h"

#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "engine/current_tuning.h"
#include "engine/graph_view.h"

#include <QPainter>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr QRgb WAITING_RGB = qRgb(0, 110, 130); // a note to come or being sung
constexpr QRgb HIT_RGB = qRgb(60, 180, 90);
constexpr QRgb CLOSE_RGB = qRgb(220, 140, 0);
constexpr QRgb MISSED_RGB = qRgb(190, 40, 60);
constexpr QRgb LYRIC_RGB = qRgb(160, 200, 210);

NoteList notes;                                // guarded by graph_mutex
std::unique_ptr<std::atomic<uint8_t>[]> marks; // one per note
std::atomic<uint32_t> generation{0};
std::vector<double> note_log;     // ln Hz of each note's row under the tuning of...
uint64_t note_log_tuning = ~0ull; // ...this generation (graph_mutex)

// The half hop samples the middle: with 10 ms hops, hop 3 gives 0.035 s.
double hop_middle_s(int64_t hop) {
    return (static_cast<double>(hop) + 0.5) * hop_time(1);
}

// The rows' ln Hz of every note under the current tuning: a whole MIDI number on its note line
// (row index = MIDI - 24), cents between the lines around it.
void update_note_logs() {
    const uint64_t now = tuning_generation();
    // A new list of equal length would pass the size test, so graph_set_guide also resets
    // note_log_tuning.
    if (now == note_log_tuning && note_log.size() == notes.size()) return;
    const Tuning tuning = current_tuning();
    note_log.resize(notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        const double below = std::floor(notes[i].midi), part = notes[i].midi - below;
        const int32_t index = static_cast<int32_t>(below) - 24;
        const double lo = tuning_line_log(tuning, index);
        note_log[i] = part > 0 ? lo + part * (tuning_line_log(tuning, index + 1) - lo) : lo;
    }
    note_log_tuning = now;
}

int32_t row_of_log(double ln_hz) {
    const int height = graph_view.height.load(std::memory_order_relaxed);
    const double bottom = graph_view.view_log_bottom.load(std::memory_order_relaxed);
    const double scale = graph_view.y_scale.load(std::memory_order_relaxed);
    // Truncates as cell_of does for the curve, so equal pitches land on the same row.
    return height - static_cast<int32_t>((ln_hz - bottom) * scale);
}

} // namespace

void graph_set_guide(const NoteList& shown) {
    std::lock_guard lock(graph_mutex);
    notes = shown;
    note_log_tuning = ~0ull;
    marks = std::make_unique<std::atomic<uint8_t>[]>(notes.size());
    // Zero is GUIDE_NONE, which draws no band, so each new mark needs an explicit waiting state.
    for (size_t i = 0; i < notes.size(); ++i)
        marks[i].store(GUIDE_WAITING);
    generation.fetch_add(1, std::memory_order_relaxed);
}

void graph_mark_guide_note(size_t i, GuideMark mark) {
    if (i < notes.size() && marks) marks[i].store(mark, std::memory_order_relaxed);
}

void graph_clear_guide_marks() {
    for (size_t i = 0; i < notes.size(); ++i)
        marks[i].store(GUIDE_WAITING);
}

uint32_t guide_generation() {
    return generation.load(std::memory_order_relaxed);
}

GuideColumn GuideCursor::at(int64_t hop) {
    if (next_ == 0) update_note_logs();
    const double t = hop_middle_s(hop);
    // The cursor never steps back, hence the increasing hops. A note ending exactly at t is
    // passed: with notes 1.0-1.5 and 1.5-2.0, t = 1.5 shows the second.
    while (next_ < notes.size() && notes[next_].offset_s <= t)
        ++next_;
    if (next_ >= notes.size() || notes[next_].onset_s > t) return {};
    return {row_of_log(note_log[next_]), marks[next_].load(std::memory_order_relaxed)};
}

QRgb guide_mark_rgb(uint8_t mark) {
    switch (mark) {
    case GUIDE_HIT:
        return HIT_RGB;
    case GUIDE_CLOSE:
        return CLOSE_RGB;
    case GUIDE_MISSED:
        return MISSED_RGB;
    // Also reached for GUIDE_NONE by the live frame, whose empty band range leaves the colour
    // unused.
    default:
        return WAITING_RGB;
    }
}

void draw_guide_bars(QImage& image, int32_t right_hop, bool lyrics) {
    if (notes.empty() || image.isNull()) return;
    const ColumnMap map(right_hop);
    const int w = image.width(), h = image.height();
    GuideCursor cursor;
    for (int x = FIRST_DATA_COLUMN; x < w; ++x) {
        const int64_t hop = static_cast<int64_t>(right_hop) - map.back(x);
        if (hop < 0) continue;
        const GuideColumn c = cursor.at(hop);
        if (c.mark == GUIDE_NONE) continue;
        const QRgb rgb = guide_mark_rgb(c.mark) | 0xff000000u;
        // Clamped to the image: a middle row of 1 paints rows 0 to 4.
        for (int y = std::max(0, c.y - GUIDE_BAR_HALF); y <= std::min(h - 1, c.y + GUIDE_BAR_HALF);
             ++y)
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = rgb;
    }
    if (!lyrics) return;
    QPainter painter(&image);
    prepare_graph_painter(painter);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(QColor(LYRIC_RGB));
    painter.setClipRect(FIRST_DATA_COLUMN, 0, w - FIRST_DATA_COLUMN, h);
    const double seconds_per_pixel = graph_view.x_scale.load(std::memory_order_relaxed);
    const double t_right = hop_middle_s(right_hop);
    // The cursor refreshes these only if some column reached hop 0 or later.
    update_note_logs();
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        if (n.lyric.empty()) continue;
        const int x = w - 1 - static_cast<int>((t_right - n.onset_s) / seconds_per_pixel);
        // A lyric starting up to 200 px left of the data is still drawn, and the clip keeps just
        // its tail.
        if (x >= w || x < FIRST_DATA_COLUMN - 200) continue;
        painter.drawText(x, row_of_log(note_log[i]) + GUIDE_BAR_HALF + 12,
                         QString::fromStdString(n.lyric));
    }
}
