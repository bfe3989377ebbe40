// Live frames drawn from the last one (moved left, changed columns redrawn) against the full
// frame of the same state, frame after frame over long randomised captures: tones, glides,
// vibrato, silence, unvoiced noise, pitches that arrive late for older hops, threshold and
// rhythm changes, vertical follow and scrolls, zoom and key changes, resizes, clears and the
// wrap of the histories — at both zoom extremes. Then the window: what it shows after its
// scrolls and strip repaints is the image.
#include "display/draw_window.h"
#include "display/graph_damage.h"
#include "display/graph_layers_internal.h"
#include "display/guide_bars.h"
#include "display/live_graph.h"
#include "tests/display/display_fixture.h"
#include "tests/support/test_support.h"

#include <QElapsedTimer>
#include <QScreen>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

using namespace display_test;

namespace {

// The full frame of the current state at rightmost hop r, drawn into its own image.
QImage full_frame(int32_t r) {
    QImage image(graph_view.width.load(), graph_view.height.load(), QImage::Format_RGB32);
    image.fill(Qt::black);
    if (image.isNull()) return image;
    draw_volume_bars(image, r);
    {
        QPainter painter(&image);
        prepare_graph_painter(painter);
        draw_note_grid(painter);
        draw_beat_grid(painter, r);
    }
    draw_guide_bars(image, r, false);
    draw_pitch_curve(image, r);
    return image;
}

// A capture's worth of hops with the view and settings changing under it.
class LiveSequence {
  public:
    explicit LiveSequence(uint32_t seed) : random_(seed) {}

    // Appends n hops of the current kind of sound.
    void add_hops(int n) {
        for (int k = 0; k < n; ++k) {
            const uint32_t h = analysis.hop_index.load();
            const uint32_t slot = h % analysis.history_len;
            double hz = 0;
            uint16_t level = static_cast<uint16_t>(300 + uniform(0, 400));
            switch (kind_) {
            case 0: // a steady tone, level wobbling a little
                hz = base_hz_;
                level = static_cast<uint16_t>(20000 + uniform(-60, 60));
                break;
            case 1: // a glide
                base_hz_ *= 1.004;
                if (base_hz_ > 1500) base_hz_ = 90;
                hz = base_hz_;
                level = static_cast<uint16_t>(12000 + (h * 37) % 30000);
                break;
            case 2: // vibrato, sometimes a jump
                hz = base_hz_ * std::pow(2.0, 0.5 * std::sin(h * 0.7) / 12);
                if (uniform(0, 40) == 0) base_hz_ *= uniform(0, 1) ? 1.6 : 0.6;
                level = static_cast<uint16_t>(9000 + uniform(0, 40000));
                break;
            case 3: // silence
                break;
            default: // unvoiced noise: loud, no lag found
                hz = std::nan("");
                level = static_cast<uint16_t>(uniform(7000, 65535));
            }
            analysis.pitch_history[slot] = hz;
            analysis.volume_history[slot] = level;
            analysis.hop_index.store(h + 1);
        }
    }

    // One random step of the capture: hops, sometimes a change of view or settings.
    void step() {
        if (uniform(0, 60) == 0) kind_ = uniform(0, 4);
        if (uniform(0, 80) == 0) base_hz_ = 60.0 * std::pow(2.0, uniform(0, 60) / 12.0);
        const int r = uniform(0, 99);
        add_hops(r < 75 ? 1 : r < 85 ? 2 : r < 90 ? 0 : r < 97 ? uniform(3, 9) : uniform(10, 400));
        if (uniform(0, 6) == 0 && analysis.hop_index.load() > 3) late_pitch();
        const int e = uniform(0, 999);
        if (e < 8)
            analysis.vol_threshold.store(uniform(0, 30000));
        else if (e < 16)
            settings.rhythm_bpm.store(uniform(30, 300));
        else if (e < 20)
            settings.rhythm_beat.store(uniform(1, 7));
        else if (e < 26)
            settings.rhythm_ms.store(uniform(-2000, 2000));
        else if (e < 32)
            graph_view.view_log_bottom.store(view_bottom_from_vscroll(uniform(0, 4158)));
        else if (e < 35)
            graph_view.key_offset.store(uniform(0, 11));
        else if (e < 37)
            set_zoom_y(uniform(-1, 4));
        else if (e < 39)
            set_zoom_x(uniform(0, 1) ? -5 : 5);
        else if (e < 40)
            set_zoom_x(uniform(-5, 5));
        else if (e < 41)
            graph_resize(uniform(10, 700), uniform(5, 400));
        else if (e < 42)
            analysis.hop_index.store(0); // clear
    }

    void set_zoom_x(int32_t step) {
        graph_view.zoom_x_step.store(step);
        graph_view.x_scale.store(zoom_power(step) * INITIAL_X_SCALE);
    }
    void set_zoom_y(int32_t step) {
        graph_view.zoom_y_step.store(step);
        graph_view.y_scale.store(zoom_power(step) * INITIAL_Y_SCALE);
    }
    void set_kind(int kind) { kind_ = kind; }
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  private:
    // A pitch that arrives for one of the last few hops after the newer ones.
    void late_pitch() {
        const uint32_t h = analysis.hop_index.load() - 1 - static_cast<uint32_t>(uniform(0, 3));
        analysis.pitch_history[h % analysis.history_len] =
            base_hz_ * (1 + uniform(-30, 30) / 1000.0);
    }

    std::mt19937 random_;
    int kind_ = 0;
    double base_hz_ = 440;
};

struct Capture {
    const char* name;
    int width, height;
    int32_t zoom_x, zoom_y;
    uint32_t start_hop; // the capture starts here (near the wrap of the histories)
    int frames;
};

// Every live frame equals the full frame; most of them were drawn from the last one.
void run_live_sequence(const Capture& run, uint32_t seed,
                       const std::function<void(int frame)>& each_frame = {}) {
    SCOPED_TRACE(run.name);
    reset_state(run.width, run.height);
    analysis.capturing.store(true);
    LiveSequence live(seed);
    live.set_zoom_x(run.zoom_x);
    live.set_zoom_y(run.zoom_y);
    analysis.hop_index.store(run.start_hop);
    int moved = 0;
    for (int frame = 0; frame < run.frames; ++frame) {
        live.step();
        if (each_frame) each_frame(frame);
        live_redraw();
        const int32_t newest = static_cast<int32_t>(analysis.hop_index.load()) - 1;
        std::lock_guard lock(graph_mutex);
        if (!take_graph_damage().full) ++moved;
        const QImage expected = full_frame(newest);
        ASSERT_EQ(graph_image, expected) << "frame " << frame << ", newest hop " << newest;
    }
    if (run.width > 100) {
        EXPECT_GT(moved, run.frames / 2);
    }
    analysis.capturing.store(false);
}

TEST(LiveGraph, EveryFrameIsTheFullFrame) {
    const uint32_t near_wrap = 60000 - 900;
    const Capture runs[] = {
        {"start-up zoom", 420, 260, 0, 0, 0, 2500},
        {"widest x zoom, tonic labels only", 380, 240, -5, -1, 0, 1500},
        {"narrowest x zoom, largest y zoom", 380, 240, 5, 4, 0, 1500},
        {"past the wrap of the histories", 300, 200, 0, 0, near_wrap, 2500},
        {"large window", 1200, 600, 0, 0, 0, 250},
        {"no data columns", 25, 80, 0, 0, 0, 300},
    };
    uint32_t seed = 1;
    for (const Capture& run : runs)
        run_live_sequence(run, seed++);
}

// Guide bands under the curve, marked as their notes pass, drawn as the full frame draws them.
TEST(LiveGraph, GuideBandsAndTheirMarksAreTheFullFrame) {
    NoteList notes;
    for (int i = 0; i < 400; ++i)
        notes.push_back({0.25 * i, 0.25 * i + 0.2, 57.0 + (i * 7) % 19 + (i % 3) * 0.3, "", 0});
    const Capture runs[] = {
        {"guide at start-up zoom", 420, 260, 0, 0, 0, 1500},
        {"guide, widest x zoom", 380, 240, -5, -1, 0, 800},
    };
    uint32_t seed = 11;
    for (const Capture& run : runs) {
        graph_set_guide(notes);
        run_live_sequence(run, seed++, [&](int frame) {
            const double now = analysis.hop_index.load() * 0.01;
            for (size_t i = 0; i < notes.size() && notes[i].offset_s < now; ++i)
                if ((frame + i) % 7 == 0)
                    graph_mark_guide_note(i, static_cast<GuideMark>(GUIDE_HIT + i % 3));
        });
    }
    graph_set_guide({});
}

TEST(LiveGraph, AnOlderPitchArrivingLateIsDrawn) {
    reset_state(300, 200);
    analysis.capturing.store(true);
    LiveSequence live(7);
    live.add_hops(200);
    live_redraw();
    {
        std::lock_guard lock(graph_mutex);
        take_graph_damage();
    }
    // The newest hops had no pitch yet; it arrives now for hops 195..198, with one new hop.
    for (uint32_t h = 195; h < 199; ++h)
        analysis.pitch_history[h] = 300.0;
    live.add_hops(1);
    live_redraw();
    std::lock_guard lock(graph_mutex);
    EXPECT_FALSE(take_graph_damage().full);
    EXPECT_EQ(graph_image, full_frame(200));
    analysis.capturing.store(false);
}

// The window's pixels as the windowing system holds them.
QImage on_screen(DrawWnd& window) {
    const QSize area = window.graph_area_size();
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32)
        .copy(QRect(QPoint(0, 0), area));
}

TEST(LiveGraph, TheWindowScrollsAndRepaintsToShowTheImage) {
    reset_state(10, 10);
    graph_view.x_scale.store(INITIAL_X_SCALE);
    DrawWnd window;
    window.set_present_interval(0); // every frame shown as it comes, to be checked
    window.resize(500, 320);
    window.show();
    QApplication::processEvents();
    analysis.capturing.store(true);
    LiveSequence live(11);
    live.set_kind(2); // vibrato
    int checked = 0;
    for (int frame = 0; frame < 600; ++frame) {
        live.add_hops(live.uniform(0, 9) == 0 ? live.uniform(0, 5) : 1);
        live_redraw();
        // Sometimes the window takes the change, then another frame comes before it paints.
        if (live.uniform(0, 3) == 0) {
            QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
            live.add_hops(1);
            live_redraw();
        }
        if (live.uniform(0, 2) != 0) continue;
        QApplication::processEvents();
        QApplication::processEvents();
        const QImage shown = on_screen(window);
        std::lock_guard lock(graph_mutex);
        ASSERT_EQ(shown, graph_image) << "frame " << frame;
        ++checked;
    }
    EXPECT_GT(checked, 100);
    // For the eye: the window after its scrolls and strips, and the full frame of the same state.
    QApplication::processEvents();
    QApplication::processEvents();
    const QString dir = QString::fromStdString(test_support::output_dir());
    EXPECT_TRUE(on_screen(window).save(dir + "/display_live_window_incremental.png"));
    EXPECT_TRUE(full_frame(static_cast<int32_t>(analysis.hop_index.load()) - 1)
                    .save(dir + "/display_live_window_full.png"));
    analysis.capturing.store(false);
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Frames quicker than the presentation interval are gathered: the window paints at most once
// per interval while frames come every 2 ms, and shows the newest image once they stop.
TEST(LiveGraph, FramesQuickerThanTheIntervalArePresentedTogether) {
    reset_state(10, 10);
    graph_view.x_scale.store(INITIAL_X_SCALE);
    constexpr int INTERVAL = 40;
    DrawWnd window;
    window.set_present_interval(INTERVAL);
    window.resize(500, 320);
    window.show();
    QApplication::processEvents();
    PaintCounter counter;
    window.installEventFilter(&counter);
    analysis.capturing.store(true);
    LiveSequence live(5);
    live.set_kind(1); // a glide: every frame changes the image
    QElapsedTimer clock;
    clock.start();
    int frames = 0;
    while (clock.elapsed() < 400) {
        live.add_hops(1);
        live_redraw();
        ++frames;
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const qint64 elapsed = clock.elapsed();
    EXPECT_GT(frames, 3 * elapsed / INTERVAL);
    EXPECT_GE(counter.paints, 3);
    EXPECT_LE(counter.paints, elapsed / INTERVAL + 2);
    // The last frames reach the window when their interval is over.
    while (clock.elapsed() < elapsed + 3 * INTERVAL)
        QApplication::processEvents();
    const QImage shown = on_screen(window);
    std::lock_guard lock(graph_mutex);
    EXPECT_EQ(shown, graph_image);
    analysis.capturing.store(false);
}

// Outside a capture nothing waits: a redraw is on screen after the events it posted.
TEST(LiveGraph, RedrawsOutsideACaptureAreShownAtOnce) {
    reset_state(10, 10);
    graph_view.x_scale.store(INITIAL_X_SCALE);
    DrawWnd window;
    window.set_present_interval(1000);
    window.resize(400, 260);
    window.show();
    QApplication::processEvents();
    LiveSequence live(9);
    live.set_kind(1);
    for (int k = 0; k < 5; ++k) {
        live.add_hops(30);
        graph_view.view_hop.store(static_cast<int32_t>(analysis.hop_index.load()) - 1);
        redraw_graph();
        QApplication::processEvents();
        QApplication::processEvents();
        const QImage shown = on_screen(window);
        std::lock_guard lock(graph_mutex);
        ASSERT_EQ(shown, graph_image) << "redraw " << k;
    }
}

} // namespace
