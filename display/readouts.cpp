// Readout images of the toolbar panel: the level meter and the pitch text of the newest hop.
#include "display/readouts.h"

#include "display/graph_style.h"
#include "display/line_rule.h"
#include "engine/analysis_state.h"
#include "engine/current_tuning.h"
#include "engine/settings.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

QImage meter_image, pitch_text_image;
std::mutex readout_mutex;
std::atomic<void (*)()> readouts_invalidate{nullptr};

namespace {

void invalidate_readouts() {
    if (auto invalidate = readouts_invalidate.load()) invalidate();
}

void ensure_image(QImage& image, int w, int h) {
    if (image.isNull()) image = QImage(w, h, QImage::Format_RGB32);
}

// Meter pixels of a level or threshold, kept within int for any 32-bit input.
int meter_x(double value) {
    return meter_pixel(value);
}

// What the two images show now (guarded by readout_mutex), so that a redraw that would give
// the same pixels can be left out.
struct MeterShown {
    bool drawn = false;
    int bar = 0, mark = 0;
    bool clip = false;
};
MeterShown meter_shown;
bool text_drawn = false;
QString text_shown;
double hz_shown = 0;       // the pitch text_shown was made from
uint64_t tuning_shown = 0; // under this generation of the tuning

std::atomic<uint32_t> clips_at_reset{0};
constexpr QRgb CLIP_RGB = qRgb(255, 0, 0);
constexpr int CLIP_MARK_WIDTH = 5;

// The held clip mark at the meter's right end (readout_mutex held).
void draw_clip_mark(QPainter& painter) {
    if (!clip_mark_shown()) return;
    painter.fillRect(METER_WIDTH - CLIP_MARK_WIDTH, 0, CLIP_MARK_WIDTH, METER_HEIGHT,
                     QColor(CLIP_RGB));
}

std::atomic<bool> quiet_hint{false};
QString hint_first, hint_second; // set once at start-up, before any capture

// The hint's two lines in a small bold font, dark orange (readout_mutex held).
void draw_quiet_hint(QImage& image) {
    static const QFont font = [] {
        QFont f = readout_font();
        f.setPixelSize(11);
        return f;
    }();
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(176, 80, 0));
    const int ascent = painter.fontMetrics().ascent();
    painter.drawText(1, ascent, hint_first);
    painter.drawText(1, 12 + ascent, hint_second);
}

// The threshold as set, or in automatic mode where the gate sits now.
int threshold_mark() {
    const bool automatic =
        analysis.threshold_mode.load(std::memory_order_relaxed) == THRESHOLD_AUTO;
    return meter_x((automatic ? analysis.hop_threshold : analysis.vol_threshold)
                       .load(std::memory_order_relaxed));
}

} // namespace

int meter_pixel(double level) {
    if (!settings.meter_db.load(std::memory_order_relaxed))
        return static_cast<int>(level * METER_SCALE);
    if (level <= 0) return 0;
    const double db = 20.0 * std::log10(level / 65536.0);
    return static_cast<int>(std::clamp(METER_DB_PIXELS * (1.0 + db / METER_DB_RANGE), 0.0, 1e6));
}

int32_t level_at_meter_pixel(int dx) {
    if (!settings.meter_db.load(std::memory_order_relaxed))
        return static_cast<int32_t>(std::trunc(dx / METER_SCALE));
    const double db = (dx / METER_DB_PIXELS - 1.0) * METER_DB_RANGE;
    // The smallest level drawn at dx, so that the mark sits where the click was.
    return static_cast<int32_t>(std::ceil(65536.0 * std::pow(10.0, db / 20.0)));
}

QString pitch_text(double hz) {
    return pitch_text(hz, current_tuning());
}

QString pitch_text(double hz, const Tuning& tuning) {
    const int32_t n = tuning_nearest_index(tuning, hz);
    if (n <= 0) return {};
    return QString::asprintf("%3.1fHz %s%d", hz, tuning_padded_name(tuning, n),
                             tuning_octave(tuning, n));
}

void draw_level_meter(uint16_t level) {
    {
        std::lock_guard lock(readout_mutex);
        ensure_image(meter_image, METER_WIDTH, METER_HEIGHT);
        meter_image.fill(Qt::black);
        QPainter painter(&meter_image);
        prepare_line_painter(painter);
        const int bar = meter_x(level);
        if (bar > 0) painter.fillRect(0, 0, bar, meter_image.height(), QColor(METER_RGB));
        const int mark = threshold_mark();
        meter_shown = {true, bar, mark, clip_mark_shown()};
        draw_clip_mark(painter);
        painter.setPen(solid_pen(PITCH_RGB));
        LinePainter lp{painter};
        move_to(lp, mark, 0);
        line_to(lp, mark, meter_image.height());
    }
    invalidate_readouts();
}

void draw_pitch_text(double hz) {
    {
        std::lock_guard lock(readout_mutex);
        ensure_image(pitch_text_image, PITCH_TEXT_WIDTH, PITCH_TEXT_HEIGHT);
        pitch_text_image.fill(Qt::white);
        const QString text = pitch_text(hz);
        text_drawn = true;
        text_shown = text;
        hz_shown = hz;
        tuning_shown = tuning_generation();
        if (!text.isEmpty()) {
            static const QFont font = readout_font();
            QPainter painter(&pitch_text_image);
            painter.setRenderHint(QPainter::TextAntialiasing, false);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.setBackgroundMode(Qt::OpaqueMode);
            painter.setBackground(Qt::white);
            painter.drawText(0, 2 + painter.fontMetrics().ascent(), text);
        } else if (quiet_hint.load()) {
            draw_quiet_hint(pitch_text_image);
        }
    }
    invalidate_readouts();
}

bool clip_mark_shown() {
    return analysis.clipped_hops.load(std::memory_order_relaxed) !=
           clips_at_reset.load(std::memory_order_relaxed);
}

void reset_clip_mark() {
    clips_at_reset.store(analysis.clipped_hops.load(std::memory_order_relaxed));
}

void set_quiet_hint_lines(const QString& first, const QString& second) {
    hint_first = first;
    hint_second = second;
}

void show_quiet_hint(bool on) {
    if (quiet_hint.exchange(on) == on) return;
    double hz;
    {
        std::lock_guard lock(readout_mutex);
        hz = hz_shown;
    }
    draw_pitch_text(hz);
}

bool quiet_hint_shown() {
    return quiet_hint.load();
}

void update_level_meter(uint16_t level) {
    {
        std::lock_guard lock(readout_mutex);
        if (meter_shown.drawn && meter_shown.bar == meter_x(level) &&
            meter_shown.mark == threshold_mark() && meter_shown.clip == clip_mark_shown())
            return;
    }
    draw_level_meter(level);
}

void update_pitch_text(double hz) {
    {
        std::lock_guard lock(readout_mutex);
        // The same value gives the same text without formatting it again (a held note's
        // estimates often repeat exactly); a new one may still round to the text shown.
        if (text_drawn &&
            ((std::memcmp(&hz, &hz_shown, sizeof hz) == 0 && tuning_shown == tuning_generation()) ||
             text_shown == pitch_text(hz)))
            return;
    }
    draw_pitch_text(hz);
}
