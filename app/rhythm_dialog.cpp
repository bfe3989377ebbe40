/*
 * Measures the recorded onsets against the current rhythm grid and shows the result as a text and
 * a histogram. The dialog's constructor reads the onsets, the grid and the two tolerance limits
 * once and computes one set of statistics, from which both the text and the picture are made.
 * Nothing is refreshed while the dialog is open; opening it again takes new figures.
 */
#include "app/rhythm_dialog.h"

#include "app/control_ids.h"
#include "app/dialog_buttons.h"
#include "app/ui_text.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "engine/settings.h"
#include "engine/take_onsets.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace {

constexpr int HIST_MARGIN = 12; // room for the end ticks' labels
// 41 columns of 8 pixels and both margins: 328 + 24 = 352.
constexpr int HIST_WIDTH = 41 * 8 + 2 * HIST_MARGIN;
constexpr int HIST_HEIGHT = 140;
constexpr int AXIS_ROOM = 16;

// The count can run past what the store holds, so only the last LIVE_ONSET_CAPACITY indices are
// read, in rising order. With three onsets more than the capacity, reading starts at index 3.
OnsetList live_onsets() {
    OnsetList out;
    const uint32_t count = live_onset_count();
    const uint32_t first = count > LIVE_ONSET_CAPACITY ? count - LIVE_ONSET_CAPACITY : 0;
    for (uint32_t i = first; i < count; ++i)
        out.push_back(live_onset(i));
    return out;
}

QString grid_text(const RhythmGrid& g) {
    // Relies on lines_per_bar being one of these multiples of 4; 12 lines give 12 / 4 - 1 = entry
    // 2.
    const int entry = g.lines_per_bar / 4 - 1; // 4, 8, 12, 16 lines: entries 0 to 3
    return ui_text(res::RHYTHM_DIALOG, text_key::RHYTHM_GRID)
        .arg(g.bpm)
        .arg(ui_text(res::SETTINGS_DIALOG, ids::settings_ids::subdivision_entry(entry)));
}

// Without onsets there is nothing to average, so a fixed text is returned first. The mean counts
// as steady within a third of the on band, limits included: with on_ms = 30, a mean of -12 is
// rushing and -10 still steady.
QString summary_text(const RhythmStats& s, const RhythmGrid& g, double on_ms) {
    using namespace text_key;
    if (s.count == 0) return ui_text(res::RHYTHM_DIALOG, RHYTHM_NONE);
    const int verdict = s.mean_ms < -on_ms / 3  ? RHYTHM_RUSHING
                        : s.mean_ms > on_ms / 3 ? RHYTHM_DRAGGING
                                                : RHYTHM_STEADY;
    const QString drift = s.drift_known ? ui_text(res::RHYTHM_DIALOG, RHYTHM_DRIFT)
                                              .arg(QString::asprintf("%+.1f", s.drift_bpm_per_min))
                                        : ui_text(res::RHYTHM_DIALOG, RHYTHM_NO_DRIFT);
    // Each arg() fills the lowest-numbered marker left in the text, so the order of these calls
    // has to match the text's numbering. The explicit plus sign tells late from early.
    return ui_text(res::RHYTHM_DIALOG, RHYTHM_SUMMARY)
        .arg(s.count)
        .arg(grid_text(g))
        .arg(QString::asprintf("%+.1f", s.mean_ms))
        .arg(ui_text(res::RHYTHM_DIALOG, verdict))
        .arg(QString::asprintf("%.1f", s.sd_ms))
        .arg(on_ms)
        .arg(QString::asprintf("%.0f", 100.0 * s.within_share))
        .arg(drift);
}

// A whole bar takes one colour from the centre of its bin, with both limits inclusive. With limits
// of 20 and 50 ms, centre 20 is on, -50 early and 55 very late.
QRgb bin_rgb(double centre_ms, double on_ms, double off_ms) {
    if (std::abs(centre_ms) <= on_ms) return ONSET_ON_RGB;
    if (centre_ms < 0) return centre_ms >= -off_ms ? ONSET_EARLY_RGB : ONSET_VERY_EARLY_RGB;
    return centre_ms <= off_ms ? ONSET_LATE_RGB : ONSET_VERY_LATE_RGB;
}

} // namespace

void draw_rhythm_histogram(QImage& image, const RhythmStats& s, double on_ms, double off_ms) {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(label_font());
    const int base = image.height() - AXIS_ROOM;
    const int bin_w = (image.width() - 2 * HIST_MARGIN) / RHYTHM_BINS;
    // Zero when no bin holds an onset; the loop below is then skipped, which avoids dividing by
    // zero, and only the axis is drawn.
    const uint32_t fullest = *std::max_element(std::begin(s.bins), std::end(s.bins));
    for (int b = 0; b < RHYTHM_BINS && fullest > 0; ++b) {
        // The fullest bin reaches to 4 pixels below the top edge. In the dialog's 140-pixel image
        // base is 124, so that bar is 120 high and one with half the count 60.
        const int h = int(std::lround(double(s.bins[b]) / fullest * (base - 4)));
        const double centre = (b - RHYTHM_BINS / 2) * RHYTHM_BIN_MS;
        // One pixel of each column stays free as a gap between neighbouring bars.
        p.fillRect(QRect(HIST_MARGIN + b * bin_w + 1, base - h, bin_w - 1, h),
                   QColor::fromRgb(bin_rgb(centre, on_ms, off_ms)));
    }
    p.setPen(Qt::black);
    p.drawLine(0, base, image.width(), base);
    // The middle of the centre bin, where offset 0 lies. With 41 bins of 8 pixels it is 12 + 160 +
    // 4 = 176, half the image's width.
    const int zero = HIST_MARGIN + (RHYTHM_BINS / 2) * bin_w + bin_w / 2;
    p.drawLine(zero, 0, zero, base);
    for (int ms = -100; ms <= 100; ms += 25) {
        // Uses the same scale as the bars, so ticks fall on bin centres: with 5-ms bins of 8
        // pixels, 25 ms lies 40 pixels from zero.
        const int x = zero + int(ms / RHYTHM_BIN_MS * bin_w);
        p.drawLine(x, base, x, base + 3);
        const QString label = QString::number(ms);
        p.drawText(x - p.fontMetrics().horizontalAdvance(label) / 2, image.height() - 2, label);
    }
}

RhythmDialog::RhythmDialog(QWidget* owner) : QDialog(owner) {
    setObjectName("132");
    setWindowTitle(ui_text(res::RHYTHM_DIALOG, text_key::TITLE));
    const RhythmGrid grid = current_rhythm_grid();
    const double on_ms = settings.rhythm_on_ms.load(), off_ms = settings.rhythm_off_ms.load();
    // The same on_ms goes into the statistics, the text and the colours, so the share within the
    // band agrees with the bars drawn as on.
    const RhythmStats stats = rhythm_stats(live_onsets(), grid, on_ms);
    summary_ = new QLabel(summary_text(stats, grid, on_ms), this);
    summary_->setObjectName("summary");
    summary_->setGeometry(12, 10, HIST_WIDTH, 96);
    summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* axis = new QLabel(ui_text(res::RHYTHM_DIALOG, text_key::RHYTHM_AXIS), this);
    axis->setGeometry(12, 108, HIST_WIDTH, 18);
    image_ = QImage(HIST_WIDTH, HIST_HEIGHT, QImage::Format_RGB32);
    draw_rhythm_histogram(image_, stats, on_ms, off_ms);
    auto* hist = new QLabel(this);
    hist->setObjectName("histogram");
    // The label gets a pixmap of its own, while image_ stays in the dialog for histogram() to
    // return.
    hist->setPixmap(QPixmap::fromImage(image_));
    hist->setGeometry(12, 128, HIST_WIDTH, HIST_HEIGHT);
    // The lower part is placed from the histogram's height: 128 + 140 + 10 = 278. The button's
    // right edge lines up with the histogram's, and a change to HIST_WIDTH or HIST_HEIGHT moves
    // the button and resizes the dialog along with it.
    const int bottom = 128 + HIST_HEIGHT + 10;
    add_dialog_buttons(this, QRect(12 + HIST_WIDTH - 80, bottom, 80, 26));
    setFixedSize(HIST_WIDTH + 24, bottom + 36);
}

void run_rhythm_dialog(QWidget* owner) {
    RhythmDialog dialog(owner);
    dialog.exec();
}
