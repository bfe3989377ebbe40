// The tempo analysis dialog: the candidates listed in slot order, the graph redrawn into an
// off-screen image on every selection change and copied to the frame by its paint handler.
#include "app/tempo_dialog.h"

#include "app/dialog_buttons.h"
#include "app/dialog_units.h"
#include "app/ui_text.h"
#include "display/graph_style.h"
#include "display/line_rule.h"
#include "engine/analysis_state.h"
#include "engine/tempo_estimator.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A computed y far outside the image (or not a number) is clamped before the conversion to
// int, which keeps it defined; anything beyond the image is clipped anyway.
int trunc_y(double y) {
    if (std::isnan(y)) return 1000000;
    return static_cast<int>(std::trunc(std::clamp(y, -1e6, 1e6)));
}

bool is_bin(int32_t b) {
    return b >= 0 && b < TEMPO_BINS;
}

void draw_grid(QPainter& painter, LinePainter& lp, int base) {
    painter.setPen(solid_pen(qRgb(0, 0, 0)));
    const QFontMetrics metrics(painter.font());
    // One pixel per tempo bin; a grid line and its tempo every 20 BPM.
    for (int x = 0; x < TEMPO_BINS; x += 20) {
        painter.drawText(x, base + metrics.ascent(), QString::number(x + TEMPO_MIN_BPM));
        move_to(lp, x, 0);
        line_to(lp, x, base);
    }
}

void draw_curve(QPainter& painter, LinePainter& lp, const double* mag, double base, double scale) {
    painter.setPen(solid_pen(PLAY_RGB));
    move_to(lp, 0, trunc_y(base - mag[0] * scale));
    for (int i = 0; i < TEMPO_BINS; ++i)
        line_to(lp, i, trunc_y(base - mag[i] * scale));
}

} // namespace

void draw_tempo_graph(QImage& image, const double* mag, const int32_t* candidates, int selection) {
    if (selection < 0 || selection >= TEMPO_CANDIDATES) return;
    if (!is_bin(candidates[selection]) || !is_bin(candidates[0])) return;
    const int base = image.height() - 8;
    image.fill(Qt::white);

    QPainter painter(&image);
    prepare_line_painter(painter);
    painter.setFont(gothic_font(8, false));
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
    LinePainter lp{painter};

    draw_grid(painter, lp, base);
    draw_curve(painter, lp, mag, base, base / mag[candidates[0]]);

    const int c = candidates[selection];
    painter.setPen(solid_pen(RED_RGB));
    move_to(lp, c, 0);
    line_to(lp, c, base);
}

// The sunken frame that shows the graph image at its top-left inner corner, clipped.
class TempoGraph : public QFrame {
  public:
    TempoGraph(QWidget* parent, const QImage& image) : QFrame(parent), image_(image) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.setClipRect(contentsRect());
        painter.drawImage(contentsRect().topLeft(), image_);
    }

  private:
    const QImage& image_;
};

TempoDialog::TempoDialog(QWidget* owner, const int32_t* candidates, const double* mag)
    : QDialog(owner), candidates_(candidates), mag_(mag) {
    set_dialog_frame(this);
    setWindowTitle(ui_text(res::TEMPO_DIALOG, text_key::TITLE));
    setFont(dialog_font());
    setFixedSize(du_size(155, 99));

    const DialogButtons buttons =
        add_dialog_buttons(this, du_rect(95, 5, 50, 14), du_rect(95, 25, 50, 14));

    auto* label = new QLabel(ui_text(res::TEMPO_DIALOG, text_key::label_of(40013)), this);
    const QRect label_rect = du_rect(10, 7, 21, 8);
    label->setGeometry(label_rect.x(), label_rect.y(),
                       std::max(label_rect.width(), label->sizeHint().width()),
                       label_rect.height());

    // The list starts after the label when the label is wider than its box, keeping its right
    // edge clear of the buttons.
    list_ = new QListWidget(this);
    const QRect list_rect = du_rect(35, 5, 48, 35);
    const int list_left = std::max(list_rect.left(), label->geometry().right() + 4);
    place_control(list_, 40013, QRect(QPoint(list_left, list_rect.top()), list_rect.bottomRight()));
    for (int slot = 0; slot < TEMPO_CANDIDATES; ++slot)
        if (candidates_[slot] >= 0)
            list_->addItem(QString::asprintf("%d", candidates_[slot] + TEMPO_MIN_BPM));
    // As tall as its rows (five candidates), with no scroll bar; the graph moves down as much.
    const int below = fit_list_to_rows();

    // The image has the frame's size inside its sunken edge; white until the first drawing.
    const QRect frame_rect = du_rect(10, 50, 135, 40).translated(0, below);
    if (below > 0) setFixedSize(width(), height() + below);
    image_ = QImage(frame_rect.size(), QImage::Format_RGB32);
    image_.fill(Qt::white);
    graph_ = new TempoGraph(this, image_);
    graph_->setObjectName(QStringLiteral("1000"));
    graph_->setGeometry(frame_rect.adjusted(-1, -1, 1, 1));

    setTabOrder(buttons.cancel, list_);

    connect(list_, &QListWidget::currentRowChanged, this, [this] { redraw(); });
    if (list_->count() > 0) list_->setCurrentRow(0);
    redraw();
}

int TempoDialog::fit_list_to_rows() {
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int rows = std::max(TEMPO_CANDIDATES, list_->count());
    const int row = std::max(list_->sizeHintForRow(0), list_->fontMetrics().height() + 2);
    const int needed = rows * row + 2 * list_->frameWidth();
    if (needed <= list_->height()) return 0;
    const int grown = needed - list_->height();
    list_->setFixedHeight(needed);
    return grown;
}

void TempoDialog::redraw() {
    draw_tempo_graph(image_, mag_, candidates_, list_->currentRow());
    graph_->update();
}

void TempoDialog::accept() {
    done(list_->currentRow() + 1);
}

void TempoDialog::reject() {
    done(-1);
}

namespace {

// Histories longer than this take long enough to compute (181 sums over every hop) that the
// user should see a busy cursor.
constexpr uint32_t BUSY_CURSOR_HOPS = 20000;

struct BusyCursor {
    bool active;
    explicit BusyCursor(bool on) : active(on) {
        if (active) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor() {
        if (active) QApplication::restoreOverrideCursor();
    }
};

} // namespace

void tempo_analyse(QWidget* owner, const std::function<void(int bpm, int ms)>& write_fields) {
    auto result = std::make_unique<TempoResult>();
    {
        BusyCursor busy(analysis.hop_index.load(std::memory_order_acquire) > BUSY_CURSOR_HOPS);
        tempo_compute(*result);
    }
    TempoDialog dialog(owner, result->candidates, result->mag);
    const int r = dialog.exec();
    if (r < 1 || r > TEMPO_CANDIDATES) return;
    const int32_t b = result->candidates[r - 1];
    if (b < 0) return;
    write_fields(b + TEMPO_MIN_BPM, tempo_offset_ms(*result, b));
}
