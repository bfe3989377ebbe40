// Drawing window: paints graph_image, owns the two scroll bars and maps their requests, the
// forwarded wheel notches and the seek click onto view_hop, view_log_bottom and play_pos.
#include "display/draw_window.h"

#include "display/graph_damage.h"
#include "display/graph_layers_internal.h"
#include "display/graph_view_draw.h"
#include "display/live_graph.h"
#include "display/x11_present.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/practice_loop.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
#include <array>
#include <atomic>
#include <cmath>

namespace {

std::atomic<DrawWnd*> current_window{nullptr};

// Quiet time after the last shared put before Qt's backing store is brought up to date: the end
// of a capture, or a pause in its frames.
constexpr int BACKING_STORE_REFRESH_MS = 150;

// Queued repaint of the drawing window, safe from any thread. The call by name keeps every
// allocation of the queued call inside Qt, whose event queue carries it to the UI thread.
// One call on its way at a time: the damage gathers until it runs.
void invalidate_draw_window() {
    DrawWnd* window = current_window.load(std::memory_order_acquire);
    if (window && !window->repaint_queued.exchange(true, std::memory_order_acq_rel))
        QMetaObject::invokeMethod(window, "repaint_graph", Qt::QueuedConnection);
}

// Wheel turns over a bar belong to the main window, which forwards them as line requests.
class ForwardingScrollBar : public QScrollBar {
  public:
    ForwardingScrollBar(Qt::Orientation o, QWidget* parent) : QScrollBar(o, parent) {
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

ScrollRequest request_of(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return ScrollRequest::LineBack;
    case QAbstractSlider::SliderSingleStepAdd:
        return ScrollRequest::LineForward;
    case QAbstractSlider::SliderPageStepSub:
        return ScrollRequest::PageBack;
    case QAbstractSlider::SliderPageStepAdd:
        return ScrollRequest::PageForward;
    case QAbstractSlider::SliderToMinimum:
        return ScrollRequest::Top;
    default:
        return ScrollRequest::Bottom;
    }
}

} // namespace

DrawWnd::DrawWnd(QWidget* parent)
    : QWidget(parent), hbar_(new ForwardingScrollBar(Qt::Horizontal, this)),
      vbar_(new ForwardingScrollBar(Qt::Vertical, this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    vbar_->setRange(0, VSCROLL_RANGE);
    vbar_->setSingleStep(VSCROLL_LINE);
    vbar_->setPageStep(VSCROLL_PAGE);
    hbar_->setRange(0, 0);
    hbar_->setEnabled(false);
    connect(hbar_, &QScrollBar::actionTriggered, this, &DrawWnd::on_horizontal_action);
    connect(vbar_, &QScrollBar::actionTriggered, this, &DrawWnd::on_vertical_action);
    connect(hbar_, &QScrollBar::sliderMoved, this,
            [this](int v) { scroll_horizontal(ScrollRequest::ThumbTrack, v); });
    connect(vbar_, &QScrollBar::sliderMoved, this,
            [this](int v) { scroll_vertical(ScrollRequest::ThumbTrack, v); });
    connect(hbar_, &QScrollBar::sliderReleased, this,
            [this] { scroll_horizontal(ScrollRequest::ThumbPosition, hbar_->sliderPosition()); });
    connect(vbar_, &QScrollBar::sliderReleased, this,
            [this] { scroll_vertical(ScrollRequest::ThumbPosition, vbar_->sliderPosition()); });
    present_timer_.setSingleShot(true);
    present_timer_.setTimerType(Qt::PreciseTimer);
    connect(&present_timer_, &QTimer::timeout, this, &DrawWnd::present_graph);
    refresh_timer_.setSingleShot(true);
    refresh_timer_.setInterval(BACKING_STORE_REFRESH_MS);
    connect(&refresh_timer_, &QTimer::timeout, this, &DrawWnd::refresh_backing_store);
    measure_bars();
    graph_invalidate = invalidate_draw_window;
    current_window.store(this, std::memory_order_release);
}

DrawWnd::~DrawWnd() {
    DrawWnd* self = this;
    current_window.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

QSize DrawWnd::graph_area_size() const {
    return QSize(std::max(0, width() - bar_extent_.width()),
                 std::max(0, height() - bar_extent_.height()));
}

void DrawWnd::measure_bars() {
    // A bar's size hint asks the style each time: worked out once per style, not per frame.
    bar_extent_ = QSize(vbar_->sizeHint().width(), hbar_->sizeHint().height());
}

void DrawWnd::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange) measure_bars();
}

void DrawWnd::layout_bars() {
    const QSize area = graph_area_size();
    vbar_->setGeometry(area.width(), 0, width() - area.width(), area.height());
    hbar_->setGeometry(0, area.height(), area.width(), height() - area.height());
}

void DrawWnd::scroll_horizontal(ScrollRequest request, int32_t thumb) {
    const int32_t a = hbar_->value();
    const int32_t last =
        static_cast<int32_t>(analysis.hop_index.load(std::memory_order_acquire)) - 1;
    const int32_t page = (last + 1) / 16;
    int32_t target = a;
    switch (request) {
    case ScrollRequest::LineBack:
        target = std::max(a - HSCROLL_LINE, 0);
        break;
    case ScrollRequest::LineForward:
        target = std::min(a + HSCROLL_LINE, last);
        break;
    case ScrollRequest::PageBack:
        target = std::max(a - page, 0);
        break;
    case ScrollRequest::PageForward:
        target = std::min(a + page, last);
        break;
    case ScrollRequest::ThumbPosition:
        target = thumb;
        break;
    case ScrollRequest::ThumbTrack:
        graph_view.view_hop.store(thumb, std::memory_order_relaxed);
        redraw_graph();
        return;
    default:
        // Keep the thumb where it was; the platform does not move it for these requests.
        hbar_->setSliderPosition(a);
        graph_view.view_hop.store(a, std::memory_order_relaxed);
        redraw_graph();
        return;
    }
    hbar_->setSliderPosition(target);
    hbar_->setValue(target);
    graph_view.view_hop.store(target, std::memory_order_relaxed);
    redraw_graph();
}

void DrawWnd::scroll_vertical(ScrollRequest request, int32_t thumb) {
    const int32_t a = vbar_->value();
    int32_t target = a;
    bool set_bar = true;
    switch (request) {
    case ScrollRequest::LineBack:
        target = std::max(a - VSCROLL_LINE, 0);
        break;
    case ScrollRequest::LineForward:
        target = std::min(a + VSCROLL_LINE, VSCROLL_RANGE);
        break;
    case ScrollRequest::PageBack:
        target = std::max(a - VSCROLL_PAGE, 0);
        break;
    case ScrollRequest::PageForward:
        target = std::min(a + VSCROLL_PAGE, VSCROLL_RANGE);
        break;
    case ScrollRequest::ThumbPosition:
        target = thumb;
        break;
    case ScrollRequest::ThumbTrack:
        target = thumb;
        set_bar = false;
        break;
    default:
        vbar_->setSliderPosition(a);
        set_bar = false;
        break;
    }
    if (set_bar) {
        vbar_->setSliderPosition(target);
        vbar_->setValue(target);
    }
    graph_view.view_log_bottom.store(view_bottom_from_vscroll(target), std::memory_order_relaxed);
    redraw_graph();
}

void DrawWnd::on_horizontal_action(int action) {
    if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction)
        return; // drags arrive through sliderMoved / sliderReleased
    scroll_horizontal(request_of(action));
}

void DrawWnd::on_vertical_action(int action) {
    if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction) return;
    scroll_vertical(request_of(action));
}

void DrawWnd::seek_click(int x) {
    const uint32_t recorded = analysis.recorded_len.load(std::memory_order_acquire);
    if (analysis.capturing.load(std::memory_order_relaxed) || recorded == 0) {
        update();
        return;
    }
    analysis.play_pos.store(frame_at(x), std::memory_order_relaxed);
    redraw_graph();
}

uint32_t DrawWnd::frame_at(int x) const {
    const uint32_t recorded = analysis.recorded_len.load(std::memory_order_acquire);
    if (recorded == 0) return 0;
    const int width = graph_view.width.load(std::memory_order_relaxed);
    const double back =
        std::trunc((width - static_cast<uint16_t>(x)) *
                   graph_view.x_scale.load(std::memory_order_relaxed) * analysis.sample_rate);
    // Samples between the click and the right edge, as an unsigned 32-bit count.
    const auto d = static_cast<uint32_t>(static_cast<int64_t>(back));
    const uint32_t first =
        static_cast<uint32_t>(analysis.hop_size) *
        static_cast<uint32_t>(graph_view.view_hop.load(std::memory_order_relaxed));
    uint32_t pos = 0;
    if (first >= d) pos = first - d < recorded ? first - d : recorded - 1;
    return pos;
}

bool DrawWnd::loop_drag_allowed() const {
    return !analysis.capturing.load(std::memory_order_relaxed) &&
           !analysis.playing.load(std::memory_order_relaxed) &&
           analysis.recorded_len.load(std::memory_order_acquire) > 0;
}

void DrawWnd::loop_drag_to(int x) {
    const int clamped = std::clamp(x, 0, std::max(0, graph_area_size().width() - 1));
    practice_loop_set(loop_anchor_, frame_at(clamped), analysis.sample_rate);
    redraw_graph();
    if (loop_changed) loop_changed();
}

void DrawWnd::forward_wheel(bool horizontal, int delta_sign) {
    if (delta_sign == 0) return;
    const ScrollRequest request =
        delta_sign > 0 ? ScrollRequest::LineBack : ScrollRequest::LineForward;
    QMetaObject::invokeMethod(
        this,
        [this, horizontal, request] {
            if (horizontal)
                scroll_horizontal(request);
            else
                scroll_vertical(request);
        },
        Qt::QueuedConnection);
}

void DrawWnd::set_horizontal_range(int32_t max, int32_t pos) {
    hbar_->setRange(0, std::max(max, 0));
    hbar_->setPageStep(std::max(1, (max + 1) / 16));
    hbar_->setValue(pos);
}

void DrawWnd::set_horizontal_pos(int32_t pos) {
    hbar_->setValue(pos);
}

void DrawWnd::set_horizontal_enabled(bool enabled) {
    hbar_->setEnabled(enabled);
}

void DrawWnd::set_vertical_pos(int32_t pos) {
    vbar_->setValue(pos);
}

int32_t DrawWnd::horizontal_pos() const {
    return hbar_->value();
}

int32_t DrawWnd::vertical_pos() const {
    return vbar_->value();
}

void DrawWnd::set_present_interval(int ms) {
    present_interval_ = ms;
}

int DrawWnd::present_interval_ms() const {
    if (present_interval_ >= 0) return present_interval_;
    const double hz = screen() ? screen()->refreshRate() : 0.0;
    // A screen that reports no sensible rate is taken as a common 60 Hz one.
    return hz >= 24 && hz <= 500 ? static_cast<int>(1000.0 / hz) : 16;
}

void DrawWnd::repaint_graph() {
    if (present_timer_.isActive()) return; // gathered for the presentation already due
    const int interval = present_interval_ms();
    if (interval > 0 && analysis.capturing.load(std::memory_order_relaxed) &&
        last_present_.isValid() && last_present_.elapsed() < interval) {
        present_timer_.start(static_cast<int>(interval - last_present_.elapsed()));
        return;
    }
    present_graph();
}

void DrawWnd::present_graph() {
    // Frames drawn from here on are for the next presentation; until then, none asks again.
    repaint_queued.store(false, std::memory_order_release);
    last_present_.start();
    const QRect area(QPoint(0, 0), graph_area_size());
    std::array<QRect, GraphDamage::MAX_RECTS + 1> rects;
    int count = 0;
    {
        std::lock_guard lock(graph_mutex);
        const GraphDamage damage = take_graph_damage();
        if (damage.full || damage.shift > 0 || damage.count > 0) keep_pace();
        if (damage.full) {
            update(area);
            return;
        }
        // Moved data columns are sent again rather than scrolled: Qt's X11 backing store
        // scrolls with two server-side copies of the whole area (within its pixmap, then to the
        // window), where sending the area is one.
        if (damage.shift > 0)
            rects[count++] =
                QRect(FIRST_DATA_COLUMN, 0, area.width() - FIRST_DATA_COLUMN, area.height());
        for (int i = 0; i < damage.count; ++i)
            if (damage.shift == 0 || damage.rects[i].left() < FIRST_DATA_COLUMN)
                rects[count++] = damage.rects[i] & area;
        // Straight from the live image to the X server, while no frame can change it.
        SharedImage shared;
        if (shared_present_ && live_graph_shared_image(shared) &&
            x11_put(*this, shared, rects.data(), count)) {
            backing_store_behind_ = true;
            refresh_timer_.start();
            return;
        }
    }
    QRegion changed;
    for (int i = 0; i < count; ++i)
        changed += rects[i];
    if (!changed.isEmpty()) update(changed);
}

void DrawWnd::keep_pace() {
    // While frames keep coming, the timer presents the next ones: the drawing threads need not
    // ask, and the window wakes once per presentation. A presentation that finds nothing new
    // ends it (the flag was cleared before the damage was taken, so a frame after that asks).
    const int interval = present_interval_ms();
    if (interval <= 0 || !analysis.capturing.load(std::memory_order_relaxed)) return;
    repaint_queued.store(true, std::memory_order_release);
    present_timer_.start(interval);
}

void DrawWnd::refresh_backing_store() {
    if (!backing_store_behind_) return;
    backing_store_behind_ = false;
    update(QRect(QPoint(0, 0), graph_area_size()));
}

bool DrawWnd::eventFilter(QObject* watched, QEvent* event) {
    // Qt shows an exposed window from its backing store, which the shared puts left behind.
    if (event->type() == QEvent::Expose && watched == window()->windowHandle())
        refresh_backing_store();
    return QWidget::eventFilter(watched, event);
}

void DrawWnd::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shared_present_) return;
    shared_present_ = x11_present_enable(*this);
    if (shared_present_ && window()->windowHandle())
        window()->windowHandle()->installEventFilter(this);
}

namespace {

// Rows per copy in the paint. Qt's raster engine hands a copy of more rows than this to its
// thread pool in pieces; for the narrow full-height strips of a live redraw waking those threads
// costs far more than the copy.
constexpr int PAINT_BAND = 48;

// Copies the source rectangle of the image to target, band by band.
void copy_image(QPainter& painter, QPoint target, const QImage& image, const QRect& source) {
    for (int y = source.top(); y <= source.bottom(); y += PAINT_BAND) {
        const QRect band(source.left(), y, source.width(),
                         std::min(PAINT_BAND, source.bottom() + 1 - y));
        painter.drawImage(target + QPoint(0, y - source.top()), image, band);
    }
}

} // namespace

void DrawWnd::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QSize area = graph_area_size();
    {
        std::lock_guard lock(graph_mutex);
        // A shift the window has not presented yet: show the data columns where they were
        // before it, like the rest of the window until that presentation.
        const int pending = graph_damage.full ? 0 : graph_damage.shift;
        const QRect image = graph_image.rect();
        const QRect strip(0, 0, std::min(FIRST_DATA_COLUMN, image.width()), image.height());
        const QRect data = image & QRect(strip.right() + 1, 0, image.width(), image.height());
        // Rectangle by rectangle: a copy of just the changed pixels, never of the whole image.
        for (const QRect& r : event->region()) {
            const QRect left = r & strip, right = r & data;
            if (!left.isEmpty()) copy_image(painter, left.topLeft(), graph_image, left);
            const QRect source = right.translated(-pending, 0) & image;
            if (!source.isEmpty())
                copy_image(painter, source.topLeft() + QPoint(pending, 0), graph_image, source);
        }
    }
    // The corner between the two bars.
    painter.fillRect(area.width(), area.height(), width() - area.width(), height() - area.height(),
                     palette().window());
}

void DrawWnd::resizeEvent(QResizeEvent*) {
    measure_bars();
    layout_bars();
    const QSize area = graph_area_size();
    graph_resize(area.width(), area.height());
    redraw_graph();
}

void DrawWnd::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QSize area = graph_area_size();
    if (event->button() != Qt::LeftButton || at.x() >= area.width() || at.y() >= area.height()) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (loop_selection && event->modifiers() == Qt::ShiftModifier) {
        // Shift and a drag: the practice loop's span (not while playing: 再生 took it in).
        if (!loop_drag_allowed()) return;
        loop_dragging_ = true;
        loop_anchor_ = frame_at(at.x());
        return;
    }
    seek_click(at.x());
}

void DrawWnd::mouseMoveEvent(QMouseEvent* event) {
    if (!loop_dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    loop_drag_to(event->position().toPoint().x());
}

void DrawWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (!loop_dragging_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    loop_dragging_ = false;
    loop_drag_to(event->position().toPoint().x());
}
