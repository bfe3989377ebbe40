// Live frames through the X server's shared memory, on a real X server (the test runs under
// xvfb-run with the xcb platform): what the window shows is the image, frame after frame, after
// an exposure that follows the shared puts, and after frames from a capture thread.
#include "display/draw_window.h"
#include "display/live_graph.h"
#include "display/x11_present.h"
#include "tests/display/display_fixture.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

using namespace display_test;

namespace {

// The window's pixels as the X server holds them.
QImage on_screen(DrawWnd& window) {
    const QSize area = window.graph_area_size();
    const QPoint at = window.mapTo(window.window(), QPoint(0, 0));
    return window.screen()
        ->grabWindow(window.window()->winId(), at.x(), at.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void wait_events(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents();
}

// Hops of a wandering voice, some of them silent; sometimes several at once.
void add_hops(std::mt19937& random, int n) {
    for (int k = 0; k < n; ++k) {
        const uint32_t h = analysis.hop_index.load();
        const uint32_t slot = h % analysis.history_len;
        const double hz = 220.0 * std::pow(2.0, std::sin(h * 0.05) + 0.1 * std::sin(h * 0.9));
        analysis.pitch_history[slot] = h % 97 < 80 ? hz : 0.0;
        analysis.volume_history[slot] = static_cast<uint16_t>(6000 + random() % 30000);
        analysis.hop_index.store(h + 1);
    }
}

class X11Present : public testing::Test {
  protected:
    void SetUp() override {
        if (!x11_present_built()) GTEST_SKIP() << "built without the XCB shared-memory headers";
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
        reset_state(10, 10);
        graph_view.x_scale.store(INITIAL_X_SCALE);
    }
    void TearDown() override { analysis.capturing.store(false); }
};

TEST_F(X11Present, TheWindowShowsEveryLiveFrame) {
    DrawWnd window;
    window.set_present_interval(0);
    window.resize(520, 330);
    window.show();
    wait_events(200);
    ASSERT_TRUE(x11_shared_enabled());
    analysis.capturing.store(true);
    std::mt19937 random(3);
    int shared = 0;
    for (int frame = 0; frame < 300; ++frame) {
        add_hops(random, random() % 8 == 0 ? static_cast<int>(random() % 6) : 1);
        live_redraw();
        QApplication::processEvents();
        QApplication::processEvents();
        const QImage shown = on_screen(window);
        std::lock_guard lock(graph_mutex);
        SharedImage image;
        shared += live_graph_shared_image(image);
        ASSERT_EQ(shown, graph_image) << "frame " << frame;
    }
    EXPECT_GT(shared, 250); // the frames were the shared buffer's
}

// An exposure right after the shared puts shows the newest image, not Qt's older copy; so does
// the window once the capture has stopped and the backing store has caught up.
TEST_F(X11Present, AnExposureAfterSharedPutsShowsTheNewestImage) {
    DrawWnd window;
    window.set_present_interval(0);
    window.resize(480, 300);
    window.show();
    wait_events(200);
    ASSERT_TRUE(x11_shared_enabled());
    analysis.capturing.store(true);
    std::mt19937 random(8);
    for (int frame = 0; frame < 120; ++frame) {
        add_hops(random, 1);
        live_redraw();
        QApplication::processEvents();
    }
    // Another window over the graph, then away: the server asks for the uncovered pixels.
    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    cover.setGeometry(QRect(window.mapToGlobal(QPoint(30, 20)), QSize(300, 200)));
    cover.show();
    wait_events(60);
    cover.hide();
    wait_events(60);
    {
        const QImage shown = on_screen(window);
        std::lock_guard lock(graph_mutex);
        ASSERT_EQ(shown, graph_image);
    }
    analysis.capturing.store(false);
    wait_events(300);
    QImage shown = on_screen(window);
    std::lock_guard lock(graph_mutex);
    EXPECT_EQ(shown, graph_image);
}

// Frames from a capture thread while the window presents them at the screen's pace, resizes
// and repaints; once the frames stop, the window shows the last one.
TEST_F(X11Present, LiveFramesFromTheCaptureThreadWhileTheWindowResizes) {
    DrawWnd window;
    window.resize(500, 300);
    window.show();
    wait_events(200);
    ASSERT_TRUE(x11_shared_enabled());
    analysis.capturing.store(true);
    std::atomic<bool> stop{false};
    std::thread capture([&] {
        std::mt19937 random(12);
        while (!stop.load()) {
            add_hops(random, 1);
            live_redraw();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; clock.elapsed() < 1500; ++i) {
        if (i % 50 == 0) window.resize(360 + (i % 7) * 40, 220 + (i % 5) * 30);
        if (i % 37 == 0) window.update();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    capture.join();
    wait_events(100);
    const QImage shown = on_screen(window);
    std::lock_guard lock(graph_mutex);
    EXPECT_EQ(shown, graph_image);
}

} // namespace
