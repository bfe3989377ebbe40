// Pixel tests of the graph layers: which hop each column shows, the bar lengths, the note rows,
// labels and lines of a key, the beat and bar lines around the axis, the curve's segments and
// breaks, the playback line, and the vertical follow.
#include "display/graph_layers_internal.h"
#include "display/graph_style.h"
#include "tests/display/display_fixture.h"

#include <QFontMetrics>
#include <QPainter>

using namespace display_test;

namespace {

constexpr int W = 152; // the axis line at 24, then 128 columns: one second at 128 px/s
constexpr int H = 100;

class GraphLayers : public testing::Test {
  protected:
    void SetUp() override { reset_state(W, H); }

    // Levels that identify the hop: hop h gets 656 * (h % 40 + 1), a bar of half-length
    // h % 40 + 1 pixels.
    static void number_hops(uint32_t count) {
        for (uint32_t h = 0; h < count; ++h)
            analysis.volume_history[h % analysis.history_len] =
                static_cast<uint16_t>(656 * (h % 40 + 1));
        analysis.hop_index.store(count);
    }

    // Half-length of the bar in column x, -1 when the column is empty.
    static int bar_half(const QImage& image, int x) {
        const auto rows = rows_with(image, x, VOLUME_RGB);
        if (rows.empty()) return -1;
        const int half = static_cast<int>(rows.size()) / 2;
        EXPECT_EQ(rows.front(), H / 2 - half) << "column " << x;
        EXPECT_EQ(rows.back(), H / 2 + half - 1) << "column " << x; // end point left out
        EXPECT_EQ(rows.size() % 2, 0u);
        return half;
    }
};

TEST_F(GraphLayers, EachColumnShowsItsHopAndSkipsHopsOutOfRange) {
    number_hops(30); // hops 0..29
    struct Case {
        int32_t right;
    } cases[] = {{29}, {50}, {10}, {-1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.right);
        const QImage image = draw_layer([&](QPainter& p) { draw_volume_bars(p, c.right); });
        for (int x = 0; x < W; ++x) {
            const int32_t h = hop_of_column(c.right, W, x);
            const bool shown = x >= 25 && h >= 0 && h < 30;
            EXPECT_EQ(bar_half(image, x), shown ? h % 40 + 1 : -1) << "column " << x;
        }
    }
}

TEST_F(GraphLayers, HopFillingTwoColumnsAtInitialZoomIsDrawnInBoth) {
    graph_view.x_scale.store(INITIAL_X_SCALE);
    number_hops(30);
    const QImage image = draw_layer([](QPainter& p) { draw_volume_bars(p, 29); });
    // 0.8333 hops per pixel: the two rightmost columns both show hop 29, the next one hop 28.
    EXPECT_EQ(bar_half(image, W - 1), 30);
    EXPECT_EQ(bar_half(image, W - 2), 30);
    EXPECT_EQ(bar_half(image, W - 3), 29);
}

TEST_F(GraphLayers, BarLengthsFollowTheLevelAndSmallLevelsPaintNothing) {
    struct Case {
        uint16_t level;
        int half; // -1: nothing painted
    } cases[] = {{0, -1}, {655, -1}, {656, 1}, {16384, 25}, {32768, 50}, {65535, 50}};
    for (auto c : cases) {
        SCOPED_TRACE(c.level);
        analysis.volume_history[0] = c.level;
        analysis.hop_index.store(1);
        const QImage image = draw_layer([](QPainter& p) { draw_volume_bars(p, 0); });
        const auto rows = rows_with(image, W - 1, VOLUME_RGB);
        if (c.half < 0) {
            EXPECT_TRUE(rows.empty());
        } else if (c.level == 65535) {
            EXPECT_EQ(rows.size(), static_cast<size_t>(H)); // 99 each way, clipped
        } else {
            EXPECT_EQ(bar_half(image, W - 1), c.half);
        }
    }
}

TEST_F(GraphLayers, OldHopsShowTheNewerHopInTheirHistorySlot) {
    const uint32_t len = analysis.history_len;
    for (uint32_t s = 0; s < len; ++s)
        analysis.volume_history[s] = static_cast<uint16_t>(656 * (s % 40 + 1));
    analysis.hop_index.store(len + 20);
    const QImage image = draw_layer([&](QPainter& p) { draw_volume_bars(p, len + 19); });
    // The rightmost column shows hop len + 19, slot 19, written for that hop.
    EXPECT_EQ(bar_half(image, W - 1), 20);
    // Further left, hop len - 1 still holds its own slot.
    for (int x = 25; x < W; ++x)
        if (hop_of_column(len + 19, W, x) == static_cast<int32_t>(len) - 1) {
            EXPECT_EQ(bar_half(image, x), 40) << x;
        }
}

TEST_F(GraphLayers, NarrowWindowHasNoDataColumnsButStillTheGrids) {
    graph_resize(25, H);
    number_hops(30);
    graph_view.key_offset.store(4); // E3 lies in view
    for (int i = 0; i < 30; ++i)
        analysis.pitch_history[i] = hz_at_height(50);
    const QImage image = draw_layer([](QPainter& p) {
        prepare_graph_painter(p);
        draw_volume_bars(p, 29);
        draw_note_grid(p);
        draw_pitch_curve(p, 29);
    });
    for (int y = 0; y < H; ++y)
        EXPECT_EQ(rgb(image, 24, y), TONIC_RGB & 0xffffff); // axis
    EXPECT_FALSE(rows_with(image, 20, TONIC_RGB).empty());  // a tonic line from x 20
}

// Row of note index i for the current view.
int note_row(int32_t i) {
    return H - static_cast<int>((i * LN_SEMITONE + LN_C1 - graph_view.view_log_bottom.load()) *
                                graph_view.y_scale.load());
}

TEST_F(GraphLayers, NoteLinesOfKeyBFromTheLowestViewIncludeTheFirstOctave) {
    graph_view.key_offset.store(11);
    graph_view.view_log_bottom.store(LN_C1);                    // scroll position 4158
    graph_view.y_scale.store(zoom_power(-1) * INITIAL_Y_SCALE); // the first octave in view
    const QImage image = draw_layer([](QPainter& p) {
        prepare_graph_painter(p);
        draw_note_grid(p);
    });
    // B major: B C# D# E F# G# A#; B is the tonic.
    struct Case {
        int32_t index;
        int start; // 0: no line
    } cases[] = {{1, 24}, {2, 0},  {3, 24}, {4, 24},  {5, 0},  {6, 24},
                 {7, 0},  {8, 24}, {9, 0},  {10, 24}, {11, 20}};
    for (auto c : cases) {
        SCOPED_TRACE(c.index);
        const int row = note_row(c.index);
        ASSERT_GE(row, 0);
        const QRgb want = c.start == 20 ? TONIC_RGB : SCALE_RGB;
        if (c.start == 0) {
            for (int x = 25; x < W; ++x)
                EXPECT_EQ(rgb(image, x, row), 0u) << x;
            continue;
        }
        EXPECT_EQ(rgb(image, c.start - 1, row), 0u); // left of the start: label gap or black
        for (int x = c.start; x < W; ++x)
            if (x != GRID_LEFT) {
                EXPECT_EQ(rgb(image, x, row), want & 0xffffff) << x;
            }
    }
    // The axis runs the whole height.
    EXPECT_EQ(rows_with(image, GRID_LEFT, TONIC_RGB).size(), static_cast<size_t>(H));
}

// Whether the 3-character label band of note i (from (1, row - 4), 11 px high) holds text.
bool has_label(const QImage& image, int32_t i) {
    const int top = note_row(i) - 4;
    for (int y = std::max(top, 0); y < std::min(top + 9, H); ++y)
        for (int x = 1; x < 19; ++x)
            if (rgb(image, x, y) == (LABEL_TEXT_RGB & 0xffffff)) return true;
    return false;
}

TEST_F(GraphLayers, LabelsOnEverySemitoneButOnlyOnTonicsAtSmallestZoom) {
    graph_view.key_offset.store(7); // G
    struct Case {
        int32_t zoom;
        int32_t index;
        bool labelled;
    } cases[] = {
        {0, 31, true},  {0, 32, true},   {0, 34, true}, // G3, G#3 (no scale degree), A#3
        {-1, 31, true}, {-1, 34, false}, {-1, 36, false}, {-1, 38, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " index " << c.index);
        graph_view.zoom_y_step.store(c.zoom);
        graph_view.y_scale.store(zoom_power(c.zoom) * INITIAL_Y_SCALE);
        graph_view.view_log_bottom.store(LN_C1 + 29.5 * LN_SEMITONE);
        const QImage image = draw_layer([](QPainter& p) {
            prepare_graph_painter(p);
            draw_note_grid(p);
        });
        EXPECT_EQ(has_label(image, c.index), c.labelled);
    }
}

TEST_F(GraphLayers, LabelIsTheThreeCharacterNameDrawnOpaqueAtItsRow) {
    const int32_t index = 33; // A3
    graph_view.view_log_bottom.store(LN_C1 + 29.5 * LN_SEMITONE);
    const QImage image = draw_layer([](QPainter& p) {
        prepare_graph_painter(p);
        draw_note_grid(p);
    });
    // The same text drawn alone at (1, row - 4), label colours, opaque.
    QImage want(W, H, QImage::Format_RGB32);
    want.fill(Qt::black);
    {
        QPainter p(&want);
        prepare_graph_painter(p);
        p.setPen(QColor(LABEL_TEXT_RGB));
        p.drawText(1, note_row(index) - 4 + p.fontMetrics().ascent(), QStringLiteral("A 3"));
    }
    const int top = note_row(index) - 4;
    for (int y = top + 2; y < top + 8; ++y) // rows that neighbouring labels do not reach
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(rgb(image, x, y), rgb(want, x, y)) << x << "," << y;
}

// Columns holding a beat line, with true for a bar line.
std::map<int, bool> beat_columns(const QImage& image) {
    std::map<int, bool> lines;
    for (int x = 0; x < W; ++x) {
        const auto bars = rows_with(image, x, SCALE_RGB), beats = rows_with(image, x, BEAT_RGB);
        if (!bars.empty()) {
            EXPECT_EQ(bars.size(), static_cast<size_t>(H)) << x; // 0..H-1, end left out
            lines[x] = true;
        } else if (!beats.empty()) {
            EXPECT_EQ(beats.size(), static_cast<size_t>(H)) << x;
            lines[x] = false;
        }
    }
    return lines;
}

TEST_F(GraphLayers, BeatLinesAroundTheAxisWithOffsetsAndNegativeBeats) {
    // 128 px per second; 240 BPM: a beat every 32 px. Right hop 200: tR 2 s, tL 1 s.
    struct Case {
        const char* name;
        int32_t right, ms, beats;
        std::map<int, bool> lines;
    } cases[] = {
        // The beat at tL (column 24) is not drawn; the one at tR falls at x = W, outside.
        {"no offset", 200, 0, 4, {{56, false}, {88, false}, {120, false}}},
        {"negative offset", 200, -125, 4, {{40, false}, {72, false}, {104, false}, {136, true}}},
        {"offset beyond a beat", 200, 375, 4, {{72, true}, {104, false}, {136, false}}},
        {"negative beats", -100, -125, 4, {{40, false}, {72, false}, {104, false}, {136, true}}},
        {"three beats per bar",
         200,
         -125,
         3,
         {{40, false}, {72, true}, {104, false}, {136, false}}},
        {"one beat per bar", 200, 0, 1, {{56, true}, {88, true}, {120, true}}},
        {"offset far back", 200, -9125, 4, {{40, false}, {72, false}, {104, false}, {136, true}}},
    };
    settings.rhythm_bpm.store(240);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.rhythm_ms.store(c.ms);
        settings.rhythm_beat.store(c.beats);
        const QImage image = draw_layer([&](QPainter& p) { draw_beat_grid(p, c.right); });
        EXPECT_EQ(beat_columns(image), c.lines);
    }
}

TEST_F(GraphLayers, BeatGridWithNoDataAndWithUnusableRhythm) {
    // View hop -1: the grid still shows, ending at -0.01 s.
    settings.rhythm_bpm.store(60);
    const QImage start = draw_layer([](QPainter& p) { draw_beat_grid(p, -1); });
    // tR = -0.01, tL = -1.01: beat -1 at -1 s lies 0.01 s right of the axis.
    EXPECT_EQ(beat_columns(start), (std::map<int, bool>{{25, false}}));

    struct Case {
        int32_t bpm, beats;
    } unusable[] = {{0, 4}, {-120, 4}, {120, 0}, {120, -3}};
    for (auto c : unusable) {
        settings.rhythm_bpm.store(c.bpm);
        settings.rhythm_beat.store(c.beats);
        const QImage image = draw_layer([](QPainter& p) { draw_beat_grid(p, 200); });
        EXPECT_TRUE(beat_columns(image).empty()) << c.bpm << " " << c.beats;
    }
    // A tempo far beyond the edits' four digits ends promptly.
    settings.rhythm_bpm.store(2147483647);
    settings.rhythm_beat.store(4);
    const QImage dense = draw_layer([](QPainter& p) { draw_beat_grid(p, 200); });
    EXPECT_FALSE(beat_columns(dense).empty());
}

class PitchCurve : public GraphLayers {
  protected:
    // Pitch of hop h at the row H - k; 0 for unvoiced.
    static void set_pitch(uint32_t h, int k) { analysis.pitch_history[h] = hz_at_height(k); }
    static QImage curve(int32_t right) {
        return draw_layer([right](QPainter& p) { draw_pitch_curve(p, right); });
    }
    static std::vector<int> columns_at(const QImage& image, int row) {
        std::vector<int> xs;
        for (int x = 0; x < W; ++x)
            if (rgb(image, x, row) == (PITCH_RGB & 0xffffff)) xs.push_back(x);
        return xs;
    }
    static int painted(const QImage& image) {
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                n += rgb(image, x, y) == (PITCH_RGB & 0xffffff);
        return n;
    }
    // Columns whose hop lies in [lo, hi].
    static std::vector<int> columns_of_hops(int32_t right, int32_t lo, int32_t hi) {
        std::vector<int> xs;
        for (int x = 25; x < W; ++x) {
            const int32_t h = hop_of_column(right, W, x);
            if (h >= lo && h <= hi) xs.push_back(x);
        }
        return xs;
    }
};

TEST_F(PitchCurve, FlatRunPaintsEveryColumnButTheLast) {
    analysis.hop_index.store(100);
    for (uint32_t h = 40; h <= 60; ++h)
        set_pitch(h, 30);
    const QImage image = curve(99);
    auto want = columns_of_hops(99, 40, 60);
    want.pop_back(); // the last point is an end point
    EXPECT_EQ(columns_at(image, H - 30), want);
    EXPECT_EQ(painted(image), static_cast<int>(want.size()));
}

TEST_F(PitchCurve, UnvoicedAndNanHopsBreakTheCurve) {
    analysis.hop_index.store(100);
    for (uint32_t h = 40; h <= 60; ++h)
        set_pitch(h, 30);
    analysis.pitch_history[50] = 0.0;
    analysis.pitch_history[55] = std::nan("");
    const QImage image = curve(99);
    std::vector<int> want;
    for (auto [lo, hi] : {std::pair{40, 49}, {51, 54}, {56, 60}}) {
        auto run = columns_of_hops(99, lo, hi);
        run.pop_back();
        want.insert(want.end(), run.begin(), run.end());
    }
    EXPECT_EQ(columns_at(image, H - 30), want);
}

TEST_F(PitchCurve, SingleVoicedColumnPaintsNothing) {
    analysis.hop_index.store(100);
    // At 25/32 hops per pixel some hops fill one column only.
    uint32_t lone = 0;
    for (uint32_t h = 90; h > 40 && !lone; --h)
        if (columns_of_hops(99, h, h).size() == 1) lone = h;
    ASSERT_NE(lone, 0u);
    set_pitch(lone, 30);
    EXPECT_EQ(painted(curve(99)), 0);
}

TEST_F(PitchCurve, StepsOfMoreThanFourSemitonesStartANewSegment) {
    analysis.hop_index.store(100);
    struct Case {
        double semitones;
        bool joined;
    } cases[] = {{3.9, true}, {4.1, false}, {-4.1, false}, {-3.9, true}};
    for (auto c : cases) {
        SCOPED_TRACE(c.semitones);
        std::fill(analysis.pitch_history.begin(), analysis.pitch_history.end(), 0.0);
        const int low = c.semitones > 0 ? 20 : 70;
        const int step = static_cast<int>(c.semitones * LN_SEMITONE * INITIAL_Y_SCALE);
        for (uint32_t h = 40; h < 50; ++h)
            set_pitch(h, low);
        for (uint32_t h = 50; h < 60; ++h)
            set_pitch(h, low + step);
        const QImage image = curve(99);
        const int last_low = columns_of_hops(99, 49, 49).back();
        const int first_high = columns_of_hops(99, 50, 50).front();
        // The step between the two runs: pixels strictly between the two rows in the columns
        // of the jump appear only when the runs are joined.
        int between = 0;
        for (int y = H - std::max(low, low + step) + 1; y < H - std::min(low, low + step); ++y)
            for (int x = last_low; x <= first_high; ++x)
                between += rgb(image, x, y) == (PITCH_RGB & 0xffffff);
        EXPECT_EQ(between > 0, c.joined);
        // The low run's last column paints only when a line starts from it.
        EXPECT_EQ(rgb(image, last_low, H - low) == (PITCH_RGB & 0xffffff), c.joined);
    }
}

TEST_F(PitchCurve, ColumnsOutOfRangeAreSkippedAndPointsOffImageClipped) {
    analysis.hop_index.store(30);
    for (uint32_t h = 0; h < 30; ++h)
        set_pitch(h, h < 15 ? 10 : 500); // second half far above
    const QImage image = curve(60);      // columns right of hop 29 are not analysed yet
    auto want = columns_of_hops(60, 0, 14);
    want.pop_back();
    EXPECT_EQ(columns_at(image, H - 10), want);
    EXPECT_EQ(painted(image), static_cast<int>(want.size()));
}

TEST_F(GraphLayers, PlayLineAtThePlayedHopAndNoneAtPositionZero) {
    graph_view.view_hop.store(200);
    struct Case {
        uint32_t play_pos;
        int column; // -1: none
    } cases[] = {
        {0, -1},
        {(200 - 25) * 441 + 1, W - 32},   // 25 hops back: 0.25 s, 32 px
        {(200 - 25) * 441 + 441, W - 32}, // the last sample of that hop
        {200 * 441 + 1, -1},              // the rightmost hop: x = W, outside
        {(200 - 100) * 441 + 1, W - 128},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.play_pos);
        analysis.play_pos.store(c.play_pos);
        const QImage image = draw_layer([](QPainter& p) { draw_play_line(p); });
        for (int x = 0; x < W; ++x)
            EXPECT_EQ(rows_with(image, x, PLAY_RGB).size(),
                      x == c.column ? static_cast<size_t>(H) : 0u)
                << x;
    }
}

TEST_F(GraphLayers, FollowMovesAtTheTwelfthOutOfViewRedraw) {
    analysis.hop_index.store(10);
    const double above = std::exp(graph_view.view_log_bottom.load() + 2.0 * H / INITIAL_Y_SCALE);
    const double start = graph_view.view_log_bottom.load();
    for (int n = 1; n <= 11; ++n) {
        analysis.pitch_history[0] = above;
        follow_pitch(0);
        analysis.pitch_history[1] = 0.0; // an unvoiced redraw between: neither counts nor resets
        follow_pitch(1);
        EXPECT_EQ(graph_view.view_log_bottom.load(), start) << n;
    }
    follow_pitch(0);
    const double moved = (graph_view.view_log_bottom.load() - start) * INITIAL_Y_SCALE;
    EXPECT_NEAR(moved, 1.1, 1e-9);
    follow_pitch(0);
    EXPECT_NEAR((graph_view.view_log_bottom.load() - start) * INITIAL_Y_SCALE, 2.3, 1e-9);
    // In view again: the step starts over.
    analysis.pitch_history[2] = hz_at_height(H / 2);
    follow_pitch(2);
    EXPECT_EQ(graph_view.follow_accum.load(), 0.0);
}

TEST_F(GraphLayers, FollowLowersTheViewForAPitchBelowTheBottom) {
    analysis.pitch_history[0] = std::exp(graph_view.view_log_bottom.load() - 0.5);
    const double start = graph_view.view_log_bottom.load();
    for (int n = 0; n < 11; ++n)
        follow_pitch(0);
    EXPECT_EQ(graph_view.view_log_bottom.load(), start);
    follow_pitch(0);
    EXPECT_NEAR((start - graph_view.view_log_bottom.load()) * INITIAL_Y_SCALE, 1.1, 1e-9);
}

TEST(ScrollPosition, ConversionsBothWays) {
    EXPECT_EQ(vscroll_from_view_bottom(INITIAL_LOG_BOTTOM), 2772);
    EXPECT_DOUBLE_EQ(view_bottom_from_vscroll(VSCROLL_RANGE), LN_C1);
    EXPECT_NEAR(std::exp(view_bottom_from_vscroll(0)), 2090, 5);
    for (int32_t p : {0, 1, 57, 2772, 4100, 4158})
        EXPECT_EQ(vscroll_from_view_bottom(view_bottom_from_vscroll(p) + 1e-9), p) << p;
}

} // namespace

namespace {

TEST_F(GraphLayers, FullRedrawWithDirectPixelLayersEqualsThePainterLayers) {
    graph_resize(400, 240);
    graph_view.x_scale.store(INITIAL_X_SCALE);
    graph_view.key_offset.store(2);
    settings.rhythm_ms.store(-70);
    // Glides, vibrato, jumps, unvoiced and missed hops, pitches far outside the view.
    for (uint32_t h = 0; h < 3000; ++h) {
        const double semis = 9 * std::sin(h * 0.013) + 0.5 * std::sin(h * 0.35) +
                             (h % 97 < 5 ? 7 : 0) + (h % 401 < 20 ? 40 : 0);
        analysis.pitch_history[h] = h % 61 < 4 ? 0.0 : 250.0 * std::pow(2.0, semis / 12);
        if (h % 173 == 0) analysis.pitch_history[h] = std::nan("");
        analysis.volume_history[h] = static_cast<uint16_t>((h * 7919u) % 65536u);
    }
    analysis.hop_index.store(3000);
    analysis.recorded_len.store(3000 * 441);
    for (int32_t right : {2999, 1500, 3100, 40, -1}) {
        SCOPED_TRACE(right);
        graph_view.view_hop.store(right);
        analysis.play_pos.store(static_cast<uint32_t>(std::max(right - 100, 0)) * 441 + 7);
        redraw_graph();
        const QImage painter_layers = draw_layer([right](QPainter& p) {
            prepare_graph_painter(p);
            draw_volume_bars(p, right);
            draw_note_grid(p);
            draw_beat_grid(p, right);
            draw_pitch_curve(p, right);
            draw_play_line(p);
        });
        // draw_layer drew into graph_image; redraw again for the direct-pixel frame.
        redraw_graph();
        std::lock_guard lock(graph_mutex);
        EXPECT_EQ(graph_image, painter_layers);
    }
}

} // namespace
