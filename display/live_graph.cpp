// Live graph frames: the full frame, or the last one moved left with the changed columns
// drawn again. A data column's pixels follow from its Column record and the note rows alone:
// black, the volume bar, the note line of its row over the bar, a beat line over both, and the
// curve on top.
#include "display/live_graph.h"

#include "display/graph_damage.h"
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "display/guide_bars.h"
#include "display/line_rule.h"
#include "display/x11_present.h"
#include "engine/note_names.h"

#include <QFontMetrics>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int AXIS = GRID_LEFT; // column 24: the axis line, or a beat line over it
constexpr QRgb OPAQUE = 0xff000000u;

// What the drawing depends on besides the hops.
struct Signature {
    int width = 0, height = 0;
    double bottom = 0, y_scale = 0, x_scale = 0;
    int32_t zoom_y = 0, key = 0, bpm = 0, beat = 0, ms = 0, threshold = 0;
    int32_t rate = 0, hop = 0;
    uint32_t history_len = 0;
    uint64_t tuning = 0; // the tuning's generation: its lines
    bool operator==(const Signature&) const = default;
};

Signature current_signature() {
    auto rel = std::memory_order_relaxed;
    Signature s;
    s.width = graph_view.width.load(rel);
    s.height = graph_view.height.load(rel);
    s.bottom = graph_view.view_log_bottom.load(rel);
    s.y_scale = graph_view.y_scale.load(rel);
    s.x_scale = graph_view.x_scale.load(rel);
    s.zoom_y = graph_view.zoom_y_step.load(rel);
    s.key = graph_view.key_offset.load(rel);
    s.bpm = settings.rhythm_bpm.load(rel);
    s.beat = settings.rhythm_beat.load(rel);
    s.ms = settings.rhythm_ms.load(rel);
    s.threshold = analysis.vol_threshold.load(rel);
    s.rate = analysis.sample_rate;
    s.hop = analysis.hop_size;
    s.history_len = analysis.history_len;
    s.tuning = tuning_generation();
    return s;
}

// Per-hop values, cached by hop number.
struct HopCell {
    int64_t hop = -1;
    uint16_t level = 0;
    double pitch = 0;
    int bar = 0; // half-length of the volume bar
    bool voiced = false;
    double log = 0; // ln of the pitch when voiced
    int y = 0;      // row of the curve point
};

// What decides the pixels of one data column. Empty curve rows are 0..0, so equal records are
// equal bytes (there is no padding).
struct Column {
    int32_t bar = 0;        // half-length of the volume bar (0: none)
    int32_t lo = 0, hi = 0; // rows of the curve's pixels, inside the image
    uint8_t beat = 0;       // 0 none, 1 beat line, 2 bar line
    uint8_t guide = 0;      // the guide band's mark (GUIDE_NONE: none)
    uint8_t unused[2] = {};
    int32_t guide_y = 0; // the band's middle row
    RowRange curve() const { return {lo, hi}; }
    bool operator==(const Column& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
static_assert(sizeof(Column) == 20);

// An image buffer wider than the image: the image starts `offset` pixels into each row.
// Shared with every QImage made over it; the last one to go frees it.
// Shared with the X server when the window presents from it (display/x11_present.h).
struct SlideBuffer {
    std::unique_ptr<QRgb[]> owned;
    SharedPixels* shared = nullptr;
    QRgb* pixels = nullptr;
    int stride = 0; // pixels per row
    std::atomic<int> refs{1};
    ~SlideBuffer() { x11_shared_free(shared); }
};

void release_buffer(void* info) {
    auto* buffer = static_cast<SlideBuffer*>(info);
    if (buffer->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete buffer;
}

// A column drawn whole in the row pass: its beat line colour (0: none) and bar rows.
struct WholeColumn {
    int x;
    QRgb beat;
    int bar_top, bar_bottom;
    int band_top, band_bottom; // the guide band's rows, top > bottom: none
    QRgb band;
};

struct LiveState {
    bool valid = false;
    Signature signature;
    uint32_t count = 0; // hop count of the last frame
    int32_t right = -1; // its rightmost hop
    std::vector<int64_t> back;
    std::vector<Column> columns, next;
    std::vector<uint8_t> beats; // beat line kind per column of the frame being worked out
    std::vector<int> whole;     // columns of the frame being drawn that are drawn whole
    std::vector<WholeColumn> whole_pixels;
    uint8_t axis_beat = 0; // beat line kind on the axis column in the last frame
    std::vector<HopCell> cells;
    int64_t cell_mask = 0;
    std::vector<QRgb> row_colour; // note line colour of a row, 0: none
    std::vector<QRgb> strip;      // columns 0..23 of the last full frame
    SlideBuffer* buffer = nullptr;
    int offset = 0;
    int buffer_width = 0, buffer_height = 0;
    uchar* bits = nullptr; // graph_image's first pixel
    qsizetype bytes_per_line = 0;
};

LiveState live;

uchar* image_start(int offset) {
    return reinterpret_cast<uchar*>(live.buffer->pixels + offset);
}

void set_image(int offset) {
    live.offset = offset;
    live.bits = image_start(offset);
    live.bytes_per_line = static_cast<qsizetype>(live.buffer->stride) * 4;
    live.buffer->refs.fetch_add(1, std::memory_order_relaxed);
    graph_image = QImage(image_start(offset), live.buffer_width, live.buffer_height,
                         static_cast<qsizetype>(live.buffer->stride) * 4, QImage::Format_RGB32,
                         release_buffer, live.buffer);
}

// graph_image is the buffer's image at the current offset and nobody else holds it.
bool image_is_ours() {
    return live.buffer && graph_image.isDetached() &&
           graph_image.constBits() == image_start(live.offset) &&
           graph_image.width() == live.buffer_width && graph_image.height() == live.buffer_height;
}

// Makes graph_image a buffer image of the view's size (contents undefined).
void adopt_image(int w, int h) {
    if (image_is_ours() && w == live.buffer_width && h == live.buffer_height &&
        (live.buffer->shared || !x11_shared_enabled()))
        return;
    if (live.buffer) release_buffer(live.buffer);
    live.buffer = new SlideBuffer;
    live.buffer->stride = 2 * w; // room to move one image width before the rows are copied back
    const size_t pixels = static_cast<size_t>(live.buffer->stride) * h;
    live.buffer->shared = x11_shared_alloc(pixels * sizeof(QRgb));
    if (live.buffer->shared) {
        live.buffer->pixels = live.buffer->shared->pixels;
    } else {
        live.buffer->owned = std::make_unique<QRgb[]>(pixels);
        live.buffer->pixels = live.buffer->owned.get();
    }
    live.buffer_width = w;
    live.buffer_height = h;
    set_image(0);
}

// The image's columns move left by s: a later start address, the rows copied back to the
// buffer's left edge once the slack is used up.
void move_left(int s) {
    const int stride = live.buffer->stride, w = live.buffer_width;
    int offset = live.offset;
    if (offset + s > stride - w) {
        QRgb* base = live.buffer->pixels;
        for (int r = 0; r < live.buffer_height; ++r)
            std::memmove(base + static_cast<size_t>(r) * stride,
                         base + static_cast<size_t>(r) * stride + offset, sizeof(QRgb) * w);
        offset = 0;
    }
    set_image(offset + s);
}

// Width of the widest note label; drawn at x 1 it must leave the data columns alone.
int label_right_edge() {
    static const int right = [] {
        const QFontMetrics metrics(label_font());
        int widest = 0;
        for (int32_t i = 0; i < 12 * 10; ++i)
            widest =
                std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(note_label(i))));
        return widest;
    }();
    return right;
}

// Row y of graph_image, which is the buffer's image.
QRgb* row_pointer(int y) {
    return reinterpret_cast<QRgb*>(live.bits + static_cast<qsizetype>(y) * live.bytes_per_line);
}

// Reads the hop's history entries into its cell, working the values out again when they
// changed.
const HopCell& cell_of(int64_t hop, size_t slot) {
    HopCell& cell = live.cells[static_cast<size_t>(hop & live.cell_mask)];
    const uint16_t level = analysis.volume_history[slot];
    const double pitch = analysis.pitch_history[slot];
    if (cell.hop == hop && cell.level == level &&
        std::memcmp(&cell.pitch, &pitch, sizeof pitch) == 0)
        return cell;
    cell.hop = hop;
    cell.level = level;
    cell.pitch = pitch;
    cell.bar = static_cast<int>(level * VOLUME_BAR_SCALE);
    cell.voiced = pitch > 0 && std::isfinite(pitch);
    if (cell.voiced) {
        cell.log = std::log(pitch);
        cell.y = live.signature.height -
                 static_cast<int>((cell.log - live.signature.bottom) * live.signature.y_scale);
    }
    return cell;
}

// The smallest range holding both; an empty one counts for nothing.
RowRange hull(RowRange a, RowRange b) {
    if (a.lo >= a.hi) return b;
    if (b.lo >= b.hi) return a;
    return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

// The part inside the image's rows; 0..0 when none.
RowRange clipped(RowRange r) {
    r = {std::max(r.lo, 0), std::min(r.hi, live.signature.height)};
    return r.lo < r.hi ? r : RowRange{};
}

void set_curve(Column& c, RowRange r) {
    c.lo = r.lo;
    c.hi = r.hi;
}

// The Column records of the frame with rightmost hop `right` into live.next.
void work_out_columns(int32_t right, uint32_t count) {
    const int w = live.signature.width;
    std::fill(live.beats.begin(), live.beats.end(), 0);
    for_each_beat_line(right, [&](int x, bool bar_line) {
        if (x >= 0 && x < w) live.beats[x] = bar_line ? 2 : 1;
    });
    // History slots without a division per column: the view spans fewer hops than the
    // histories hold, so a hop lies in the current pass through them or the one before.
    const int64_t len = live.signature.history_len;
    const int64_t pass_start = count > 0 ? (count - 1) / len * len : 0;
    const HopCell* previous = nullptr; // the previous column's cell when it was voiced
    GuideCursor guide;
    for (int i = FIRST_DATA_COLUMN; i < w; ++i) {
        Column& c = live.next[i];
        c = Column{};
        c.beat = live.beats[i];
        const int64_t h = static_cast<int64_t>(right) - live.back[i];
        if (h >= 0) {
            const GuideColumn band = guide.at(h);
            c.guide = band.mark;
            c.guide_y = band.mark != GUIDE_NONE ? band.y : 0;
        }
        if (h < 0 || h >= static_cast<int64_t>(count)) {
            previous = nullptr;
            continue;
        }
        const int64_t slot = h >= pass_start ? h - pass_start : h - pass_start + len;
        const HopCell& cell = cell_of(h, static_cast<size_t>(slot));
        c.bar = std::max(cell.bar, 0);
        if (!cell.voiced) {
            previous = nullptr;
            continue;
        }
        if (previous && previous->log != 0 &&
            !(std::fabs(previous->log - cell.log) > PITCH_JUMP_LIMIT)) {
            // The segment from the previous column's point: its first half there, the rest here.
            const NeighbourLineRows rows = neighbour_line_rows(previous->y, cell.y);
            Column& p = live.next[i - 1];
            set_curve(p, hull(p.curve(), clipped(rows.left)));
            set_curve(c, clipped(rows.right));
        }
        previous = &cell;
    }
}

QRgb beat_colour(uint8_t beat) {
    return (beat == 2 ? SCALE_RGB : BEAT_RGB) | OPAQUE;
}

// Rows [y0, y1) of data column x under the curve.
void paint_background(int x, const Column& c, int y0, int y1) {
    const int h = live.signature.height;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, h);
    // The guide band's rows; none when lo > hi.
    const int band_lo = c.guide ? c.guide_y - GUIDE_BAR_HALF : 1,
              band_hi = c.guide ? c.guide_y + GUIDE_BAR_HALF : 0;
    const QRgb band = guide_mark_rgb(c.guide) | OPAQUE;
    if (c.beat) {
        const QRgb colour = (c.beat == 2 ? SCALE_RGB : BEAT_RGB) | OPAQUE;
        for (int y = y0; y < y1; ++y)
            row_pointer(y)[x] = y >= band_lo && y <= band_hi ? band : colour;
        return;
    }
    const int middle = h / 2;
    for (int y = y0; y < y1; ++y) {
        const QRgb note = live.row_colour[y];
        const bool in_bar = y >= middle - c.bar && y < middle + c.bar;
        row_pointer(y)[x] = y >= band_lo && y <= band_hi ? band
                            : note                       ? note
                            : in_bar                     ? (VOLUME_RGB | OPAQUE)
                                                         : OPAQUE;
    }
}

// The curve's pixels in data column x: the second half of the segment from the previous
// column and the first half of the one to the next, which meet at the column's own point.
void paint_curve(int x, const Column& c) {
    for (int y = c.lo; y < c.hi; ++y)
        row_pointer(y)[x] = PITCH_RGB | OPAQUE;
}

QRgb axis_colour(uint8_t beat) {
    return beat ? beat_colour(beat) : TONIC_RGB | OPAQUE;
}

// Rows ahead of the row pass whose pixels it asks for.
constexpr int PREFETCH_ROWS = 16;

// Row by row in one pass: the label strip put back after a move, the axis column, and the
// columns in live.whole drawn whole; then their curve. Everything the pass reads is copied
// to locals first, as the image's pixels may alias the state's integers.
void paint_rows(bool strip, bool axis) {
    const int h = live.signature.height, middle = h / 2;
    const QRgb axis_pixel = axis_colour(live.beats[AXIS]);
    std::vector<WholeColumn>& whole = live.whole_pixels;
    whole.clear();
    for (const int x : live.whole) {
        const Column& c = live.next[x];
        whole.push_back({x, c.beat ? beat_colour(c.beat) : 0, middle - c.bar, middle + c.bar,
                         c.guide ? c.guide_y - GUIDE_BAR_HALF : 1,
                         c.guide ? c.guide_y + GUIDE_BAR_HALF : 0,
                         guide_mark_rgb(c.guide) | OPAQUE});
    }
    uchar* const bits = live.bits;
    const qsizetype bytes_per_line = live.bytes_per_line;
    const QRgb* const strip_pixels = live.strip.data();
    const QRgb* const note = live.row_colour.data();
    const WholeColumn* const columns = whole.data();
    const size_t n = whole.size();
    for (int y = 0; y < h; ++y) {
        // Each row lies on a page of its own, where the processor's own prefetch does not
        // follow: the lines a few rows down are asked for now, so their misses overlap.
        if (y + PREFETCH_ROWS < h) {
            const uchar* ahead = bits + (y + PREFETCH_ROWS) * bytes_per_line;
            __builtin_prefetch(ahead, 1);
            __builtin_prefetch(ahead + sizeof(QRgb) * AXIS, 1);
            for (size_t k = 0; k < n; ++k)
                __builtin_prefetch(ahead + sizeof(QRgb) * columns[k].x, 1);
        }
        QRgb* __restrict row = reinterpret_cast<QRgb*>(bits + y * bytes_per_line);
        if (strip)
            std::memcpy(row, strip_pixels + static_cast<size_t>(y) * AXIS, sizeof(QRgb) * AXIS);
        if (axis) row[AXIS] = axis_pixel;
        const QRgb note_pixel = note[y];
        for (size_t k = 0; k < n; ++k) {
            const WholeColumn& c = columns[k];
            const bool in_bar = y >= c.bar_top && y < c.bar_bottom;
            const bool in_band = y >= c.band_top && y <= c.band_bottom;
            row[c.x] = in_band      ? c.band
                       : c.beat     ? c.beat
                       : note_pixel ? note_pixel
                       : in_bar     ? (VOLUME_RGB | OPAQUE)
                                    : OPAQUE;
        }
    }
    for (const int x : live.whole)
        paint_curve(x, live.next[x]);
}

// Redraws the rows where a column's pixels differ between records was and now (same beat
// line): where one bar ends and the other goes on, and where either has curve pixels. Each
// range is its own changed rectangle: the two ends of a bar lie far apart, and the rows
// between them are the same.
void repair_column(int x, const Column& was, const Column& now) {
    const int h = live.signature.height;
    if (was.bar != now.bar) {
        const int middle = h / 2, small = std::min(was.bar, now.bar),
                  large = std::max(was.bar, now.bar);
        for (const RowRange end :
             {RowRange{middle - large, middle - small}, RowRange{middle + small, middle + large}}) {
            const RowRange r = clipped(end);
            if (r.lo >= r.hi) continue;
            paint_background(x, now, r.lo, r.hi);
            damage_rect(QRect(x, r.lo, 1, r.hi - r.lo));
        }
    }
    paint_background(x, now, was.lo, was.hi);
    paint_curve(x, now);
    const RowRange changed = hull(was.curve(), now.curve());
    if (changed.lo < changed.hi) damage_rect(QRect(x, changed.lo, 1, changed.hi - changed.lo));
}

// Sets the live state up after a full frame at `right`.
void remember_full_frame(const Signature& signature, int32_t right, uint32_t count) {
    live.valid = false;
    const int w = signature.width, h = signature.height;
    if (w <= 0 || h <= 0 || signature.history_len == 0) return;
    if (1 + label_right_edge() > FIRST_DATA_COLUMN || !image_is_ours())
        return; // labels reach the data
    live.signature = signature;
    const ColumnMap map(right);
    if (!(map.hops_per_pixel > 0)) return;
    live.back.assign(w, 0);
    for (int i = FIRST_DATA_COLUMN; i < w; ++i)
        live.back[i] = map.back(i);
    const int64_t span = w > FIRST_DATA_COLUMN ? live.back[FIRST_DATA_COLUMN] + 2 : 2;
    if (span > static_cast<int64_t>(signature.history_len)) return; // the view shows wrapped slots
    size_t cells = 64;
    while (static_cast<int64_t>(cells) < span)
        cells *= 2;
    live.cells.assign(cells, HopCell{});
    live.cell_mask = static_cast<int64_t>(cells) - 1;
    live.columns.assign(w, Column{});
    live.next.assign(w, Column{});
    live.beats.assign(w, 0);
    live.row_colour.assign(h, 0);
    for_each_note_row(current_tuning(), [&](int32_t, int degree, int row) {
        if (NOTE_LINE_START[degree] != 0 && row >= 0 && row < h)
            live.row_colour[row] = (degree == 0 ? TONIC_RGB : SCALE_RGB) | OPAQUE;
    });
    live.strip.resize(static_cast<size_t>(AXIS) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&live.strip[static_cast<size_t>(y) * AXIS], row_pointer(y),
                    sizeof(QRgb) * AXIS);
    work_out_columns(right, count);
    live.columns.swap(live.next);
    live.axis_beat = live.beats[AXIS];
    live.right = right;
    live.count = count;
    live.valid = true;
}

// The move, s or s + 1 columns, that leaves fewer columns to draw again.
int best_move(int s) {
    const int w = live.signature.width;
    int n0 = 0, n1 = 0;
    for (int i = FIRST_DATA_COLUMN; i + s < w; ++i) {
        n0 += !(live.next[i] == live.columns[i + s]);
        if (i + s + 1 < w) n1 += !(live.next[i] == live.columns[i + s + 1]);
    }
    return n0 <= n1 ? s : s + 1;
}

// The incremental frame; false when only a full frame will do.
bool moved_frame(const Signature& signature, int32_t right, uint32_t count) {
    if (!live.valid || !(signature == live.signature) || !image_is_ours()) return false;
    if (count < live.count || right < live.right) return false;
    const uint32_t len = signature.history_len;
    if (live.count > 0 && count > 0 && (live.count - 1) / len != (count - 1) / len) return false;
    const int w = signature.width, h = signature.height;
    work_out_columns(right, count);
    int s = 0;
    if (right > live.right) {
        const ColumnMap map(right);
        const double columns = (right - live.right) / map.hops_per_pixel;
        if (!(columns < w)) return false;
        s = best_move(static_cast<int>(columns));
    }
    const int data = w - FIRST_DATA_COLUMN;
    if (s >= data) return false;
    const bool axis = live.beats[AXIS] != live.axis_beat;
    live.whole.clear();
    if (s > 0) {
        move_left(s);
        damage_shift(s, FIRST_DATA_COLUMN, w);
        damage_rect(QRect(w - s, 0, s, h));
        for (int i = w - s; i < w; ++i)
            live.whole.push_back(i);
    }
    if (axis) damage_rect(QRect(AXIS, 0, 1, h));
    live.axis_beat = live.beats[AXIS];
    for (int i = FIRST_DATA_COLUMN; i < w - s; ++i) {
        const Column &was = live.columns[i + s], &now = live.next[i];
        if (was == now) continue;
        if (was.beat != now.beat || was.guide != now.guide || was.guide_y != now.guide_y) {
            // A beat line or a guide band came, went or changed: the column is drawn whole.
            live.whole.push_back(i);
            damage_rect(QRect(i, 0, 1, h));
        } else {
            repair_column(i, was, now);
        }
    }
    if (s > 0 || axis || !live.whole.empty()) paint_rows(s > 0, s > 0 || axis);
    live.columns.swap(live.next);
    live.right = right;
    live.count = count;
    return true;
}

} // namespace

bool live_graph_shared_image(SharedImage& image) {
    if (!image_is_ours() || !live.buffer->shared) return false;
    image.shared = live.buffer->shared;
    image.stride = live.buffer->stride;
    image.offset = live.offset;
    image.width = live.buffer_width;
    image.height = live.buffer_height;
    return true;
}

void live_graph_forget() {
    live.valid = false;
}

void live_graph_frame(int32_t newest) {
    x11_wait_puts(); // the X server may still be reading the last frame from the image
    const uint32_t count = analysis.hop_index.load(std::memory_order_acquire);
    const Signature signature = current_signature();
    if (moved_frame(signature, newest, count)) return;
    if (signature.width > 0 && signature.height > 0) adopt_image(signature.width, signature.height);
    draw_graph_frame(newest, false);
    remember_full_frame(signature, newest, count);
}
