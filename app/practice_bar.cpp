/*
 * Turns the bar's controls and the shared practice_loop into practice_request, the settings a
 * playback takes in when it starts. Each change of a value or of the loop ends in apply(), which
 * rebuilds the request from scratch and restarts a running playback. Changes of the loop go
 * through loop_changed(), which also refreshes the span text and the graph. While the bar is
 * inactive the request stays at its defaults.
 */
#include "app/practice_bar.h"

#include "app/control_ids.h"
#include "app/dialog_units.h"
#include "app/ui_text.h"
#include "audio/practice_playback.h"
#include "audio/render_session.h"
#include "display/graph_view_draw.h"
#include "engine/analysis_state.h"
#include "engine/practice_loop.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {

QLabel* label(QWidget* parent, int id) {
    return new QLabel(ui_text(res::PRACTICE_BAR, text_key::label_of(id)), parent);
}

// Returns the widget with its own type, so that it can be named within the assignment. The
// constructor later turns these object names back into ids to look up the tooltips.
template <class W> W* named(W* w, int id) {
    w->setObjectName(id_name(id));
    return w;
}

} // namespace

PracticeBar::PracticeBar(QWidget* parent) : QWidget(parent) {
    setObjectName("practice_bar");
    setFont(dialog_font());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    speed_ = named(new QDoubleSpinBox(this), ids::PRACTICE_SPEED);
    // The constants are factors and the box shows percent; apply() divides by 100 again.
    speed_->setRange(STRETCH_SPEED_MIN * 100, STRETCH_SPEED_MAX * 100);
    speed_->setSingleStep(5);
    speed_->setDecimals(1);
    speed_->setSuffix(" %");
    speed_->setValue(100);
    semitones_ = named(new QSpinBox(this), ids::PRACTICE_SEMITONES);
    semitones_->setRange(-12, 12);
    semitones_->setSuffix(ui_text(res::PRACTICE_BAR, text_key::PRACTICE_SEMITONE_UNIT));
    cents_ = named(new QSpinBox(this), ids::PRACTICE_CENTS);
    cents_->setRange(-50, 50);
    cents_->setSingleStep(5);
    cents_->setSuffix(ui_text(res::PRACTICE_BAR, text_key::PRACTICE_CENT_UNIT));
    loop_ = named(new QCheckBox(ui_text(res::PRACTICE_BAR, ids::PRACTICE_LOOP), this),
                  ids::PRACTICE_LOOP);
    loop_->setChecked(true);
    snap_ = named(new QCheckBox(ui_text(res::PRACTICE_BAR, ids::PRACTICE_SNAP), this),
                  ids::PRACTICE_SNAP);
    clear_ = named(new QPushButton(ui_text(res::PRACTICE_BAR, ids::PRACTICE_CLEAR_LOOP), this),
                   ids::PRACTICE_CLEAR_LOOP);
    span_ = named(new QLabel(this), ids::PRACTICE_SPAN);
    // Typed values apply at Enter or when the box loses the focus, not at every digit.
    speed_->setKeyboardTracking(false);
    semitones_->setKeyboardTracking(false);
    cents_->setKeyboardTracking(false);
    row->addWidget(label(this, ids::PRACTICE_SPEED));
    row->addWidget(speed_);
    row->addSpacing(8);
    row->addWidget(label(this, ids::PRACTICE_SEMITONES));
    row->addWidget(semitones_);
    row->addWidget(cents_);
    row->addSpacing(8);
    row->addWidget(loop_);
    row->addWidget(snap_);
    row->addWidget(clear_);
    row->addSpacing(8);
    row->addWidget(span_, 1);
    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (QWidget* w : {static_cast<QWidget*>(speed_), static_cast<QWidget*>(semitones_),
                       static_cast<QWidget*>(cents_)})
        w->setToolTip(ui_text(res::PRACTICE_BAR, text_key::tooltip_of(w->objectName().toInt())));
    // Connected after the starting values are set, so building the bar neither writes a request
    // nor restarts a playback.
    connect(speed_, &QDoubleSpinBox::valueChanged, this, [this] { apply(); });
    connect(semitones_, &QSpinBox::valueChanged, this, [this] { apply(); });
    connect(cents_, &QSpinBox::valueChanged, this, [this] { apply(); });
    connect(loop_, &QCheckBox::toggled, this, [this] { apply(); });
    // Snapping is no part of the request, so this only stores the flag and leaves a running
    // playback alone.
    connect(snap_, &QCheckBox::toggled, this, [](bool on) { practice_loop.snap.store(on); });
    connect(clear_, &QPushButton::clicked, this, [this] {
        practice_loop_clear();
        loop_changed();
    });
    show_span();
    // A child widget that was not hidden explicitly would appear together with its parent; this
    // matches active_ starting as false.
    hide();
}

// active_ is set first because apply() reads it, and the loop is cleared before loop_changed() so
// that the text, the request and the graph all see it gone. The speed and pitch boxes keep their
// values and count again when the bar comes back.
void PracticeBar::set_active(bool active) {
    active_ = active;
    setVisible(active);
    if (!active) practice_loop_clear();
    loop_changed();
}

// Starts from a default request and fills it only while the bar is active. A speed of 75 % becomes
// 0.75; -2 semitones with +30 cents become -1.7. Looping needs both the ticked box and a loop that
// is set.
void PracticeBar::apply() {
    PracticeRequest r;
    if (active_) {
        r.stretch.speed = speed_->value() / 100.0;
        r.stretch.semitones = semitones_->value() + cents_->value() / 100.0;
        r.loop = loop_->isChecked() && practice_loop_is_set();
        r.loop_begin = practice_loop.begin.load();
        r.loop_end = practice_loop.end.load();
    }
    // Read before the stop, since it decides whether to start again afterwards. The request is
    // replaced between the two calls so that the new playback begins with it.
    const bool restart = analysis.playing.load();
    if (restart) stop_playback(); // the running playback took the old request in
    practice_request = r;
    if (restart) start_playback();
}

// Call this after any change to practice_loop; the code here does not rely on the loop functions
// to refresh anything themselves.
void PracticeBar::loop_changed() {
    show_span();
    apply();
    redraw_graph();
}

// The loop's ends are sample positions, shown in seconds: at a rate of 44100, position 66150 reads
// 1.50. DECODE_RATE stands in while no sample rate is known, which also keeps the divisor above
// zero.
void PracticeBar::show_span() {
    const int32_t rate = analysis.sample_rate > 0 ? analysis.sample_rate : DECODE_RATE;
    if (!practice_loop_is_set()) {
        span_->setText(ui_text(res::PRACTICE_BAR, text_key::PRACTICE_NO_LOOP));
        return;
    }
    span_->setText(ui_text(res::PRACTICE_BAR, text_key::PRACTICE_LOOP_SPAN)
                       .arg(practice_loop.begin.load() / double(rate), 0, 'f', 2)
                       .arg(practice_loop.end.load() / double(rate), 0, 'f', 2));
}

// Ignored while the bar is hidden or a capture runs, but allowed during playback, which apply()
// then restarts. The refresh follows even if one mark does not yet make a loop, as show_span() and
// apply() check that themselves.
void PracticeBar::mark_a() {
    if (!active_ || analysis.capturing.load()) return;
    practice_loop_mark_a(analysis.play_pos.load(), analysis.sample_rate);
    loop_changed();
}

// Follows the same conditions as mark_a().
void PracticeBar::mark_b() {
    if (!active_ || analysis.capturing.load()) return;
    practice_loop_mark_b(analysis.play_pos.load(), analysis.sample_rate);
    loop_changed();
}
