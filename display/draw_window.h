#pragma once
// The drawing window: shows graph_image and turns scrolling and clicking into view changes.
// The horizontal bar moves through hops (view_hop), the vertical one through pitch
// (0..VSCROLL_RANGE, view_log_bottom), a left click seeks play_pos, a Shift-drag sets the
// practice loop's span (engine/practice_loop.h). Wheel notches arrive from
// the main window through forward_wheel as line requests.
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>

class QScrollBar;

// Scroll requests, in the order of the platform's codes (line up/left = 0, line down/right = 1).
enum class ScrollRequest {
    LineBack = 0,    // line left / line up
    LineForward = 1, // line right / line down
    PageBack = 2,
    PageForward = 3,
    ThumbPosition = 4,
    ThumbTrack = 5,
    Top = 6,
    Bottom = 7,
    EndScroll = 8,
};

constexpr int32_t HSCROLL_LINE = 8;  // hops
constexpr int32_t VSCROLL_LINE = 57; // about one semitone
constexpr int32_t VSCROLL_PAGE = 231;

class DrawWnd : public QWidget {
    Q_OBJECT
  public:
    explicit DrawWnd(QWidget* parent = nullptr);
    ~DrawWnd() override;

    QScrollBar* horizontal_bar() const { return hbar_; }
    QScrollBar* vertical_bar() const { return vbar_; }
    // Size of the graph area (the client area beside the two bars).
    QSize graph_area_size() const;

    // Scroll requests with their clamps, then redraw_graph. thumb: the dragged position.
    void scroll_horizontal(ScrollRequest request, int32_t thumb = 0);
    void scroll_vertical(ScrollRequest request, int32_t thumb = 0);
    // Left click at x in the graph area: sets play_pos, unless capturing or nothing recorded.
    void seek_click(int x);
    // The recording frame under column x (what a click there seeks to); 0 with no recording.
    uint32_t frame_at(int x) const;
    // Called after a Shift-drag changed the practice loop (the shell updates its controls).
    void (*loop_changed)() = nullptr;
    // Whether a Shift-drag selects the loop (else Shift and a click seek as a plain click).
    bool loop_selection = false;
    // One wheel notch from the main window: a queued line request (delta_sign > 0: back/up,
    // < 0: forward/down, 0: nothing).
    void forward_wheel(bool horizontal, int delta_sign);

    // Scroll bar setters for capture, playback, import and the toolbar (UI thread).
    void set_horizontal_range(int32_t max, int32_t pos); // range 0..max
    void set_horizontal_pos(int32_t pos);
    void set_horizontal_enabled(bool enabled);
    void set_vertical_pos(int32_t pos);
    int32_t horizontal_pos() const;
    int32_t vertical_pos() const;

    // Shortest time between two presentations of live frames, in ms: negative (the default) for
    // the screen's refresh interval, 0 for every frame as it comes.
    void set_present_interval(int ms);

  public slots:
    // Repaints the graph area only (the scroll bars beside it are unchanged by a redraw). While
    // capturing, frames that come quicker than the screen refreshes are gathered: every frame is
    // drawn into the image, and the window shows the newest at most once per refresh.
    void repaint_graph();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool loop_drag_allowed() const;
    void loop_drag_to(int x);
    void on_horizontal_action(int action);
    void on_vertical_action(int action);
    void measure_bars();
    void layout_bars();
    void present_graph();
    int present_interval_ms() const;
    void keep_pace();
    // A Qt repaint of the whole graph area, when shared puts have left the backing store behind.
    void refresh_backing_store();

    QScrollBar* hbar_;
    QScrollBar* vbar_;
    bool loop_dragging_ = false;
    uint32_t loop_anchor_ = 0; // the frame where the Shift-drag began
    QSize bar_extent_;         // the vertical bar's width and the horizontal bar's height
    int present_interval_ = -1;
    QTimer present_timer_; // the next presentation of gathered frames
    QElapsedTimer last_present_;
    // Live frames go to the X server from the image's shared buffer (display/x11_present.h);
    // Qt's backing store then holds an older graph until refresh_backing_store.
    bool shared_present_ = false;
    bool backing_store_behind_ = false;
    QTimer refresh_timer_;

  public:
    // A presentation is on its way (a queued repaint_graph or the timer): set by the drawing
    // threads' invalidation, cleared as the window takes the damage.
    std::atomic<bool> repaint_queued{false};
};
