// The drawing window on a real widget: scroll requests and their clamps through the bars'
// own actions, thumb drags, the seek click, forwarded wheel notches, the paint's copy and the
// queued invalidation from another thread.
#include "display/draw_window.h"
#include "tests/display/display_fixture.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <thread>

using namespace display_test;

namespace {

// Each test gets its own shown window on freshly reset global state. The 10 x 10 graph from
// reset_state() is only a placeholder: the window's own resize replaces it.
class DrawWindow : public testing::Test {
  protected:
    void SetUp() override {
        reset_state(10, 10);
        // Replaces the 1/128 scale of reset_state(); the sample positions expected in SeekClick
        // depend on this one.
        graph_view.x_scale.store(INITIAL_X_SCALE);
        window = std::make_unique<DrawWnd>();
        window->resize(400, 300);
        window->show();
        // Lets the show and resize events run, so that the width read next is that of the real
        // graph area and not the placeholder.
        QApplication::processEvents();
        width = graph_view.width.load();
    }
    void TearDown() override { window.reset(); }

    // hop_index is a count, so the last hop is count - 1, and an empty analysis gives the bar a
    // maximum of -1. view_hop is stored last, so the test starts at pos whatever the calls on the
    // bar did.
    void set_hops(uint32_t count, int32_t pos) {
        analysis.hop_index.store(count);
        window->set_horizontal_range(static_cast<int32_t>(count) - 1, pos);
        window->set_horizontal_enabled(true);
        graph_view.view_hop.store(pos);
    }

    std::unique_ptr<DrawWnd> window;
    int width = 0;
};

TEST_F(DrawWindow, ResizeMakesTheGraphTheAreaBesideTheBars) {
    const QSize area = window->graph_area_size();
    EXPECT_EQ(area.width(), 400 - window->vertical_bar()->width());
    EXPECT_EQ(area.height(), 300 - window->horizontal_bar()->height());
    EXPECT_EQ(graph_view.width.load(), area.width());
    EXPECT_EQ(graph_view.height.load(), area.height());
    // The size in graph_view and the image must agree, as drawing uses both. The image is read
    // under graph_mutex, which guards it.
    std::lock_guard lock(graph_mutex);
    EXPECT_EQ(graph_image.size(), area);
    EXPECT_EQ(graph_image.format(), QImage::Format_RGB32);
}

// A line is 8 hops and a page is a sixteenth of the hop count in whole numbers: 500 - 8 = 492, 500
// - 62 = 438. Results stay between 0 and the last hop, so 995 + 8 ends at 999. With no hops the
// last hop is -1, which view_hop takes while the bar stays at 0. EndScroll and Top move nothing.
TEST_F(DrawWindow, HorizontalRequestsAndClamps) {
    struct Case {
        uint32_t hops;
        int32_t start;
        ScrollRequest request;
        int32_t thumb;
        int32_t view_hop, bar;
    } cases[] = {
        {1000, 500, ScrollRequest::LineBack, 0, 492, 492},
        {1000, 5, ScrollRequest::LineBack, 0, 0, 0},
        {1000, 995, ScrollRequest::LineForward, 0, 999, 999},
        {1000, 500, ScrollRequest::PageBack, 0, 438, 438}, // 1000 / 16 = 62
        {1000, 30, ScrollRequest::PageBack, 0, 0, 0},
        {1000, 990, ScrollRequest::PageForward, 0, 999, 999},
        {10, 5, ScrollRequest::PageForward, 0, 5, 5}, // fewer than 16 hops: a page is 0
        {1000, 500, ScrollRequest::ThumbPosition, 123, 123, 123},
        {1000, 500, ScrollRequest::ThumbTrack, 123, 123, 500}, // the bar is not set
        {1000, 500, ScrollRequest::EndScroll, 0, 500, 500},
        {1000, 500, ScrollRequest::Top, 0, 500, 500},
        {0, 0, ScrollRequest::LineForward, 0, -1, 0},                   // after a clear
        {100000, 0, ScrollRequest::ThumbPosition, 70000, 70000, 70000}, // beyond 16 bits
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "hops " << c.hops << " start " << c.start << " request "
                                        << static_cast<int>(c.request));
        set_hops(c.hops, c.start);
        window->scroll_horizontal(c.request, c.thumb);
        EXPECT_EQ(graph_view.view_hop.load(), c.view_hop);
        EXPECT_EQ(window->horizontal_pos(), c.bar);
    }
}

// Positions run from 0 at the top to 4158 at the bottom. A line is 57 and a page 231: 2772 - 57 =
// 2715, 2772 - 231 = 2541, and 4000 + 231 is held at 4158. ThumbTrack moves the view but leaves
// the bar where it was.
TEST_F(DrawWindow, VerticalRequestsAndClamps) {
    struct Case {
        int32_t start;
        ScrollRequest request;
        int32_t thumb;
        int32_t pos, bar;
    } cases[] = {
        {2772, ScrollRequest::LineBack, 0, 2715, 2715},
        {30, ScrollRequest::LineBack, 0, 0, 0},
        {4150, ScrollRequest::LineForward, 0, 4158, 4158},
        {2772, ScrollRequest::PageBack, 0, 2541, 2541},
        {100, ScrollRequest::PageBack, 0, 0, 0},
        {4000, ScrollRequest::PageForward, 0, 4158, 4158},
        {2772, ScrollRequest::ThumbPosition, 1000, 1000, 1000},
        {2772, ScrollRequest::ThumbTrack, 1000, 1000, 2772},
        {2772, ScrollRequest::EndScroll, 0, 2772, 2772},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "start " << c.start << " request " << static_cast<int>(c.request));
        window->set_vertical_pos(c.start);
        window->scroll_vertical(c.request, c.thumb);
        // The bar counts downwards in thousandths of ln f, so the position is turned round: 4158
        // puts the bottom edge at LN_C1, and 2715 puts it 1.443 above that.
        EXPECT_DOUBLE_EQ(graph_view.view_log_bottom.load(), (4158 - c.pos) / 1000.0 + LN_C1);
        EXPECT_EQ(window->vertical_pos(), c.bar);
    }
}

// Qt's own step and page actions must give the same results as direct requests: 500 + 8 = 508,
// then 508 - 62 = 446. Vertically 2772 - 57 = 2715, then 2715 + 231 = 2946.
TEST_F(DrawWindow, ScrollBarActionsUseTheRequestArithmetic) {
    set_hops(1000, 500);
    QScrollBar* h = window->horizontal_bar();
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(graph_view.view_hop.load(), 508);
    EXPECT_EQ(h->value(), 508);
    h->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(graph_view.view_hop.load(), 446);
    EXPECT_EQ(h->value(), 446);

    QScrollBar* v = window->vertical_bar();
    window->set_vertical_pos(2772);
    v->triggerAction(QAbstractSlider::SliderSingleStepSub); // up: higher notes
    EXPECT_EQ(v->value(), 2715);
    v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(v->value(), 2946);
    EXPECT_DOUBLE_EQ(graph_view.view_log_bottom.load(), (4158 - 2946) / 1000.0 + LN_C1);
}

TEST_F(DrawWindow, DraggingTheThumbTracksAndReleaseSetsTheBar) {
    set_hops(1000, 500);
    QScrollBar* h = window->horizontal_bar();
    // While the slider is down, a new position counts as a drag, so the view must reach hop 321
    // before the release. The bar's value is checked only afterwards.
    h->setSliderDown(true);
    h->setSliderPosition(321);
    EXPECT_EQ(graph_view.view_hop.load(), 321);
    h->setSliderDown(false);
    EXPECT_EQ(graph_view.view_hop.load(), 321);
    EXPECT_EQ(h->value(), 321);
}

// At this scale 120 pixels are one second, or 367.5 samples a pixel. A click at width - 1 lies one
// pixel before the first sample of the rightmost hop: 440559 - 367 = 440192. Another 120 pixels to
// the left take off 44100 more. Results before sample 0 become 0, since play_pos is unsigned and
// would wrap, and results past the end become the last recorded sample, 220499 for 500 hops.
TEST_F(DrawWindow, SeekClick) {
    set_hops(1000, 999);
    const uint32_t first = 441 * 999; // first sample of the rightmost hop
    analysis.recorded_len.store(1000 * 441);
    struct Case {
        int x;
        uint32_t recorded;
        int32_t view_hop;
        uint32_t play_pos;
    } cases[] = {
        {width - 1, 1000 * 441, 999, first - 367},
        {width - 121, 1000 * 441, 999, first - 367 - 44100},
        {0, 1000 * 441, 100, 0},                    // left of all data
        {width - 1, 500 * 441, 999, 500 * 441 - 1}, // right of the recording's end
        {width - 1, 1000 * 441, 0, 0},              // hop 0 at the edge: before sample 0
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.x);
        analysis.recorded_len.store(c.recorded);
        graph_view.view_hop.store(c.view_hop);
        // A value that no case expects, so a click that did nothing would fail the check.
        analysis.play_pos.store(12345);
        window->seek_click(c.x);
        EXPECT_EQ(analysis.play_pos.load(), c.play_pos);
    }
}

TEST_F(DrawWindow, SeekChangesNothingWhileCapturingOrWithNothingRecorded) {
    set_hops(1000, 999);
    analysis.play_pos.store(777);
    analysis.recorded_len.store(0);
    window->seek_click(width - 1);
    EXPECT_EQ(analysis.play_pos.load(), 777u);
    // With samples present the click would seek to 440192, so only the capturing flag can keep
    // play_pos at 777 here.
    analysis.recorded_len.store(441000);
    analysis.capturing.store(true);
    window->seek_click(width - 1);
    analysis.capturing.store(false);
    EXPECT_EQ(analysis.play_pos.load(), 777u);
}

TEST_F(DrawWindow, LeftClickOnTheGraphSeeksAndOnTheBarsDoesNot) {
    set_hops(1000, 999);
    analysis.recorded_len.store(1000 * 441);
    // sendEvent() delivers the press before it returns, so play_pos can be checked right after
    // each click without running the event loop.
    auto click = [&](QPoint at, Qt::MouseButton button) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), window->mapToGlobal(QPointF(at)),
                          button, button, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    };
    analysis.play_pos.store(5);
    click(QPoint(width - 1, 10), Qt::RightButton);
    EXPECT_EQ(analysis.play_pos.load(), 5u);
    click(QPoint(width - 1, 10), Qt::LeftButton);
    EXPECT_EQ(analysis.play_pos.load(), 441u * 999 - 367);
}

// A negative notch is a line forward and a positive one a line back: 500 + 8 = 508 horizontally,
// 2772 - 57 = 2715 vertically. A notch count of 0 must add no step, or the view would not stop at
// 508.
TEST_F(DrawWindow, WheelNotchesArriveQueuedAsLineRequests) {
    set_hops(1000, 500);
    window->set_vertical_pos(2772);
    window->forward_wheel(true, -1);
    window->forward_wheel(false, +1);
    window->forward_wheel(true, 0);
    EXPECT_EQ(graph_view.view_hop.load(), 500); // posted, not yet handled
    QApplication::processEvents();
    EXPECT_EQ(graph_view.view_hop.load(), 508);
    EXPECT_EQ(window->vertical_pos(), 2715);
    // While capturing the bar is disabled, but a wheel notch still moves view_hop.
    window->set_horizontal_enabled(false);
    window->forward_wheel(true, +1);
    QApplication::processEvents();
    EXPECT_EQ(graph_view.view_hop.load(), 500);
}

TEST_F(DrawWindow, PaintCopiesTheGraphImage) {
    // One hop with volume and pitch, placed at the right edge by view_hop 0, gives the graph some
    // data to draw.
    analysis.volume_history[0] = 30000;
    analysis.pitch_history[0] = 300;
    analysis.hop_index.store(1);
    graph_view.view_hop.store(0);
    redraw_graph();
    // QImage comparison also compares formats, so the grab is converted to the RGB32 of
    // graph_image. It covers the bars too, which is why only the graph area is cut out below.
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::lock_guard lock(graph_mutex);
    const QSize area = window->graph_area_size();
    EXPECT_EQ(shown.copy(QRect(QPoint(0, 0), area)), graph_image);
}

class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        // Returning false passes the event on, so the window still paints while being counted.
        return false;
    }
};

TEST_F(DrawWindow, InvalidateFromAnotherThreadRepaintsOnTheUiThread) {
    PaintCounter counter;
    window->installEventFilter(&counter);
    // Paints left over from showing the window are handled first, so that the count starts from
    // zero with none pending.
    QApplication::processEvents();
    counter.paints = 0;
    ASSERT_NE(graph_invalidate, nullptr);
    // The join means drawing is over before events are handled, and any repaint counted below ran
    // on this thread. Several rounds are allowed because a queued invalidation may itself post the
    // paint event for a later round.
    std::thread([] { playback_redraw(); }).join(); // draws, then invalidates
    for (int i = 0; i < 20 && counter.paints == 0; ++i)
        QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    window->removeEventFilter(&counter);
}

// The red fill is a marker: a redraw that went ahead would paint over it. Its lock ends with the
// inner scope, before redraw_graph() runs on this same thread.
TEST_F(DrawWindow, RedrawReturnsAtOnceWhileCapturing) {
    {
        std::lock_guard lock(graph_mutex);
        graph_image.fill(Qt::red);
    }
    analysis.capturing.store(true);
    redraw_graph();
    // The flag is global, so it is put back as soon as the call under test returns.
    analysis.capturing.store(false);
    std::lock_guard lock(graph_mutex);
    EXPECT_EQ(graph_image.pixel(5, 5), qRgb(255, 0, 0));
}

} // namespace
