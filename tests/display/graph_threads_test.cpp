// Redraws from several threads at once: the render thread's playback redraws against the
// user-interface thread's redraws, resizes and paints, and readouts drawn off the UI thread
// while they are copied; the capture thread's live frames against the window's scrolls, paints
// and resizes. Every image seen must be a whole frame of one size.
#include "display/draw_window.h"
#include "display/readouts.h"
#include "tests/display/display_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace display_test;

namespace {

// Two worker threads run until this thread has finished its 150 rounds of resize, scroll, redraw
// and grab. The checks in the loop are EXPECT, since an ASSERT would return past the joins, and
// destroying a joinable std::thread ends the program.
TEST(GraphThreads, PlaybackRedrawsOverlapNoUiRedrawResizeOrPaint) {
    reset_state(10, 10);
    graph_view.x_scale.store(INITIAL_X_SCALE);
    for (uint32_t h = 0; h < 2000; ++h) {
        analysis.volume_history[h] = static_cast<uint16_t>(3000 + 20 * (h % 500));
        analysis.pitch_history[h] = 200.0 + (h % 300);
    }
    analysis.hop_index.store(2000);
    analysis.recorded_len.store(2000 * 441);
    analysis.play_pos.store(441 * 1500);
    graph_view.view_hop.store(1999);
    DrawWnd window;
    window.resize(500, 300);
    window.show();
    QApplication::processEvents();

    std::atomic<bool> stop{false};
    std::thread render([&] {
        while (!stop.load()) {
            // The view hop stays in 1000..1899, inside the 2000 filled hops, and jumps between
            // redraws: play_pos starts at 661500, a multiple of 900, so the first hops are 1000,
            // 1441, 1882, 1423.
            graph_view.view_hop.store(1000 + static_cast<int32_t>(analysis.play_pos.load() % 900));
            analysis.play_pos.fetch_add(441);
            playback_redraw();
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // blocks come every few ms
        }
    });
    std::thread capture_readouts([&] {
        // level wraps modulo 65536, so the loop runs until stop: after 65475 comes 36. The pitch
        // stays in 100..899 Hz.
        for (uint16_t level = 0; !stop.load(); level += 97) {
            draw_level_meter(level);
            draw_pitch_text(100.0 + level % 800);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 150; ++i) {
        // Widths 300..540 and heights 200..320 cycle with periods 7 and 5, giving 35 different
        // sizes before one repeats.
        window.resize(300 + (i % 7) * 40, 200 + (i % 5) * 30);
        window.scroll_horizontal(ScrollRequest::LineBack);
        redraw_graph();
        const QImage shown = window.grab().toImage();
        EXPECT_FALSE(shown.isNull());
        {
            // Image and view size are compared under one lock, so no redraw can fall between the
            // reads. It is released before readout_mutex is taken; the two are never held together
            // here.
            std::lock_guard lock(graph_mutex);
            EXPECT_EQ(graph_image.width(), graph_view.width.load());
            EXPECT_EQ(graph_image.height(), graph_view.height.load());
        }
        {
            std::lock_guard lock(readout_mutex);
            const QImage meter = meter_image.copy(), text = pitch_text_image.copy();
            // A null image passes, as the readout thread may not have drawn yet.
            if (!meter.isNull()) {
                EXPECT_EQ(meter.size(), QSize(METER_WIDTH, METER_HEIGHT));
            }
            if (!text.isNull()) {
                EXPECT_EQ(text.size(), QSize(PITCH_TEXT_WIDTH, PITCH_TEXT_HEIGHT));
            }
        }
        QApplication::processEvents();
    }
    stop.store(true);
    render.join();
    capture_readouts.join();
    QApplication::processEvents();
}

TEST(GraphThreads, LiveFramesOverlapNoScrollPaintOrResize) {
    reset_state(10, 10);
    graph_view.x_scale.store(INITIAL_X_SCALE);
    DrawWnd window;
    window.resize(500, 300);
    window.show();
    QApplication::processEvents();
    analysis.capturing.store(true);
    std::atomic<bool> stop{false};
    std::thread capture([&] {
        for (uint32_t h = 0; !stop.load(); ++h) {
            const uint32_t slot = h % analysis.history_len;
            analysis.volume_history[slot] = static_cast<uint16_t>(8000 + 40 * (h % 400));
            analysis.pitch_history[slot] = h % 300 < 250 ? 220.0 + (h % 90) : 0.0;
            // Stored after both values of the hop, so the count never includes a slot still to be
            // filled.
            analysis.hop_index.store(h + 1);
            live_redraw();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int i = 0; i < 300; ++i) {
        if (i % 40 == 0) window.resize(300 + (i % 7) * 40, 200 + (i % 5) * 30);
        QApplication::processEvents();
        const QImage shown = window.grab().toImage();
        EXPECT_FALSE(shown.isNull());
        // Taken only after the events and the grab, and released at the end of the round, so this
        // thread never paints while holding it.
        std::lock_guard lock(graph_mutex);
        EXPECT_EQ(graph_image.width(), graph_view.width.load());
        EXPECT_EQ(graph_image.height(), graph_view.height.load());
    }
    stop.store(true);
    capture.join();
    // Cleared after the join, so every live_redraw of the thread runs with the flag set.
    analysis.capturing.store(false);
    QApplication::processEvents();
}

} // namespace
