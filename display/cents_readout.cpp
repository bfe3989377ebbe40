// The cents readout: smoothed nearest note and deviation, the coloured gauge, the tuning line.
#include "display/cents_readout.h"

#include "display/graph_style.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/current_tuning.h"
#include "engine/pitch_method.h"
#include "engine/pitch_smoother.h"
#include "engine/settings.h"

#include <QPainter>
#include <cmath>
#include <mutex>

// Turns final hop pitches into a small picture of note, deviation and gauge. New hops go from the
// pitch history through the smoother and become a CentsShown, which what_to_draw turns into a
// Drawn, the full description of one picture. show repaints only when that description differs
// from the last one, while draw_cents_readout paints regardless. The image, the caption and the
// last Drawn share readout_mutex; the smoother and its two markers have no lock and stay on the
// capture thread.
QImage cents_image;

namespace {

constexpr QRgb GREEN_RGB = qRgb(0, 170, 0);
constexpr QRgb AMBER_RGB = qRgb(240, 160, 0);
constexpr QRgb CENTS_RED_RGB = qRgb(220, 0, 0);
constexpr QRgb GAUGE_BACK_RGB = qRgb(225, 225, 225);
constexpr int GAUGE_TOP = 25, GAUGE_HEIGHT = 11;
constexpr double GAUGE_HALF_CENTS = 50;
constexpr int32_t LOWEST_NAMED_MIDI = 25; // C#1, as the pitch text

// Guarded by readout_mutex.
QString caption;
// Holds all that paint varies by, because show compares nothing else: a new input to the picture
// needs a field here, or its change is not redrawn. With drawn false at the start, even a first
// reading without pitch gets painted.
struct Drawn {
    bool drawn = false;
    QString text;
    int needle = 0, band = 0;
    QString caption;
    bool operator==(const Drawn&) const = default;
};
Drawn drawn;

// Capture thread only.
PitchSmoother smoother(20);
int64_t fed = -1;        // the last hop fed to the smoother
uint64_t fed_tuning = 0; // the tuning the smoother's values were made under

int decimals_of_method() {
    return analysis.active_method == PITCH_METHOD_PRECISE ? 1 : 0;
}

// Pixel column of a deviation, pinned to the gauge's ends. With a width of 156, half is 77: 0
// cents gives 78, +12 gives 96 (96.48 rounded), and -50 and +50 give 1 and 155.
int gauge_x(double cents) {
    const double c = std::clamp(cents, -GAUGE_HALF_CENTS, GAUGE_HALF_CENTS);
    const double half = (CENTS_READOUT_WIDTH - 2) / 2.0;
    return static_cast<int>(std::lround(1 + half + c / GAUGE_HALF_CENTS * half));
}

// Call with readout_mutex held, as it reads caption. Without a pitch, needle and band keep their
// defaults, so successive silent readings compare equal.
Drawn what_to_draw(const CentsShown& shown, const Tuning& tuning) {
    Drawn d;
    d.drawn = true;
    d.caption = caption;
    if (!shown.valid) return d;
    d.text = cents_text(shown, tuning, decimals_of_method());
    d.needle = gauge_x(shown.cents);
    // The band comes from the unrounded cents: with a green limit of 5, a deviation of 5.3 can
    // read "+5" and still not be green.
    d.band = cents_band(shown.cents, settings.cents_green.load(std::memory_order_relaxed),
                        settings.cents_amber.load(std::memory_order_relaxed));
    return d;
}

// Call with readout_mutex held. The image is null until the first paint.
void paint(const Drawn& d) {
    if (cents_image.isNull())
        cents_image = QImage(CENTS_READOUT_WIDTH, CENTS_READOUT_HEIGHT, QImage::Format_RGB32);
    cents_image.fill(Qt::white);
    QPainter p(&cents_image);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    static const QFont big = readout_font(), small = gothic_font(12, false);
    const int mid = gauge_x(0);
    p.fillRect(1, GAUGE_TOP, CENTS_READOUT_WIDTH - 2, GAUGE_HEIGHT, QColor(GAUGE_BACK_RGB));
    if (!d.text.isEmpty()) {
        p.setFont(big);
        p.setPen(Qt::black);
        p.drawText(2, 2 + p.fontMetrics().ascent(), d.text);
        const QRgb colours[3] = {GREEN_RGB, AMBER_RGB, CENTS_RED_RGB};
        const int lo = std::min(mid, d.needle), hi = std::max(mid, d.needle);
        // At least one pixel wide, so a needle on the centre still leaves a coloured mark.
        p.fillRect(lo, GAUGE_TOP, std::max(1, hi - lo), GAUGE_HEIGHT, QColor(colours[d.band]));
        p.fillRect(d.needle - 1, GAUGE_TOP - 3, 3, GAUGE_HEIGHT + 6, Qt::black);
    }
    // Drawn after the bar and the needle, so the centre mark stays visible over both.
    p.fillRect(mid, GAUGE_TOP - 2, 1, GAUGE_HEIGHT + 4, QColor(96, 96, 96));
    p.setFont(small);
    p.setPen(QColor(64, 64, 64));
    p.drawText(2, GAUGE_TOP + GAUGE_HEIGHT + 2 + p.fontMetrics().ascent(), d.caption);
}

void invalidate() {
    if (auto f = readouts_invalidate.load()) f();
}

// Draws d unless it is what the image shows.
void show(const Drawn& d) {
    {
        std::lock_guard lock(readout_mutex);
        if (drawn == d) return;
        drawn = d;
        paint(d);
    }
    // Called after the lock is released, so a callback that takes readout_mutex cannot deadlock
    // here.
    invalidate();
}

// Halves go up to the next note: 69.5 becomes note 70 at -50 cents, so the deviation lies from -50
// to just under +50. The negated test also turns away NaN.
CentsShown reading_of(double smoothed_midi) {
    if (!(smoothed_midi > 0)) return {};
    const double note = std::floor(smoothed_midi + 0.5);
    return {true, static_cast<int32_t>(note), (smoothed_midi - note) * 100.0};
}

} // namespace

QString cents_text(const CentsShown& shown, const Tuning& tuning, int decimals) {
    if (!shown.valid) return {};
    double c = shown.cents;
    const double unit = decimals > 0 ? 10.0 : 1.0;
    // Rounded before the sign is chosen: -0.3 without decimals gives "0" with no minus.
    c = std::round(c * unit) / unit;
    if (c == 0) c = 0; // no "-0"
    const QString number = QString::number(std::fabs(c), 'f', decimals);
    const QString sign = c > 0 ? QStringLiteral("+") : c < 0 ? QStringLiteral("-") : QString();
    return QString::fromStdString(tuning_note_name(tuning, shown.midi)) + ' ' + sign + number +
           QChar(0x00A2);
}

// Both limits are inclusive, and the result indexes the colours in paint. An amber limit below the
// green one leaves no amber band.
int cents_band(double cents, int32_t green, int32_t amber) {
    const double a = std::fabs(cents);
    return a <= green ? 0 : a <= amber ? 1 : 2;
}

// Stores the text without painting; the next reading drawn picks it up.
void cents_readout_set_caption(const QString& text) {
    {
        std::lock_guard lock(readout_mutex);
        caption = text;
    }
}

void draw_cents_readout(const CentsShown& shown) {
    const Tuning tuning = current_tuning();
    Drawn d;
    {
        std::lock_guard lock(readout_mutex);
        d = what_to_draw(shown, tuning);
        drawn = d;
        paint(d);
    }
    invalidate();
}

void update_cents_readout(int32_t known) {
    if (!settings.cents_readout.load(std::memory_order_relaxed)) return;
    const AnalysisState& a = analysis;
    if (a.history_len == 0) return;
    const Tuning tuning = current_tuning();
    const uint64_t generation = tuning_generation();
    if (generation != fed_tuning || known < fed) {
        smoother.reset(); // a new tuning, or the hops started again
        fed_tuning = generation;
        // Smoothed values are note numbers under the old tuning. Going back to -1 lets the loop
        // below refill the smoother from the history at once.
        fed = -1;
    }
    const int32_t window =
        smoothing_window_hops(CENTS_SMOOTHING_SECONDS, a.hop_size, a.sample_rate);
    if (window != smoother.window()) smoother = PitchSmoother(window);
    // Only the window's worth of hops can count; older ones may have left the history.
    int64_t first = std::max<int64_t>(fed + 1, int64_t(known) - window + 1);
    // With a window of 20 and fed at 100, known 105 starts at hop 101, but known 200 starts at
    // 181. Early in a capture the start would be negative, hence the limit at 0.
    first = std::max<int64_t>(first, 0);
    double smoothed = 0;
    for (int64_t h = first; h <= known; ++h) {
        const double hz = a.pitch_history[static_cast<size_t>(h % a.history_len)];
        // A hop without a usable pitch is pushed as 0 rather than skipped, so the smoother hears
        // of the gap.
        smoothed = smoother.push(hz > 0 && std::isfinite(hz) ? tuning_hz_to_midi(tuning, hz) : 0);
    }
    if (known > fed) fed = known;
    CentsShown shown = reading_of(smoothed);
    if (shown.midi < LOWEST_NAMED_MIDI) shown = {}; // the names' lower limit
    Drawn d;
    {
        std::lock_guard lock(readout_mutex);
        d = what_to_draw(shown, tuning);
    }
    show(d);
}
