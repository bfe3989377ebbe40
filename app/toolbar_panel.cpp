// Toolbar panel: builds the controls at their dialog-unit positions and turns their
// notifications into changes of the settings, the view and the capture/playback state.
#include "app/toolbar_panel.h"

#include "app/control_ids.h"
#include "app/dialog_units.h"
#include "app/edit_parse.h"
#include "app/edit_ranges.h"
#include "app/guide_commands.h"
#include "app/key_list.h"
#include "app/main_window.h"
#include "app/metronome_dialog.h"
#include "app/reanalysis.h"
#include "app/shell_controls.h"
#include "app/take_notes_ui.h"
#include "app/text_fit.h"
#include "app/tuning_display.h"
#include "app/ui_text.h"
#include "audio/capture_session.h"
#include "audio/render_session.h"
#include "display/cents_readout.h"
#include "display/graph_view_draw.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>
#include <utility>

namespace {

// Panel rectangle from dialog units: rounded corner, truncated size (the meter is 82 x 24 px).
QRect panel_rect(int x, int y, int w, int h) {
    return QRect(du_x(x), du_y(y), static_cast<int>(w * DU_X_PIXELS),
                 static_cast<int>(h * DU_Y_PIXELS));
}

// Visible height of a drop-down list: the edit line of a 12-unit-high edit plus its frame.
constexpr int COMBO_DU_HEIGHT = 13;

// A control; a button or check box gets its caption from the text table.
template <class W> W* make(QWidget* parent, int id, QRect r) {
    auto* w = new W(parent);
    if constexpr (std::is_base_of_v<QAbstractButton, W>) w->setText(ui_text(res::PANEL, id));
    place_control(w, id, r);
    return w;
}

// The static label in front of control id.
void make_label(QWidget* parent, int id, QRect r) {
    auto* label = new QLabel(ui_text(res::PANEL, text_key::label_of(id)), parent);
    label->setGeometry(r);
}

QLineEdit* make_edit(QWidget* parent, int id, QRect r) {
    auto* edit = make<QLineEdit>(parent, id, r);
    edit->setMaxLength(4);
    return edit;
}

} // namespace

int32_t threshold_for_meter_offset(int dx) {
    return static_cast<int32_t>(std::trunc(dx / METER_SCALE));
}

ToolbarPanel::ToolbarPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("101");
    setFont(dialog_font());
    // The panel's height never changes; its width follows the window.
    setFixedHeight(du_size(395, 40).height());
    resize(du_size(395, 40));
    build_controls();
    connect_controls();
}

void ToolbarPanel::build_controls() {
    device_ = make<QComboBox>(this, ids::DEVICE, panel_rect(5, 5, 115, COMBO_DU_HEIGHT));
    bpm_ = make_edit(this, ids::BPM_EDIT, panel_rect(127, 5, 20, 12));
    make_label(this, ids::BPM_EDIT, panel_rect(150, 8, 14, 8));
    beat_ = make_edit(this, ids::BEAT_EDIT, panel_rect(167, 5, 12, 12));
    make_label(this, ids::BEAT_EDIT, panel_rect(182, 8, 17, 8));
    ms_ = make_edit(this, ids::MS_EDIT, panel_rect(200, 5, 22, 12));
    make_label(this, ids::MS_EDIT, panel_rect(225, 8, 10, 8));
    metronome_ = make<QCheckBox>(this, ids::METRONOME, panel_rect(240, 8, 50, 8));
    make<QPushButton>(this, ids::METRONOME_SETTINGS, panel_rect(289, 6, 11, 11));
    make_label(this, ids::ZOOM_X_OUT, panel_rect(310, 8, 37, 8));
    make<QPushButton>(this, ids::ZOOM_X_OUT, panel_rect(348, 4, 10, 16));
    make<QPushButton>(this, ids::ZOOM_X_IN, panel_rect(358, 4, 10, 16));
    // The pitch-zoom buttons are half as tall as the others: their glyph gets a font that fits
    // inside the button (in the panel's font only the upper half of "+" showed).
    for (auto [id, top] : {std::pair{ids::ZOOM_Y_IN, 4}, std::pair{ids::ZOOM_Y_OUT, 12}}) {
        auto* button = make<QPushButton>(this, id, panel_rect(370, top, 18, 8));
        QFont small = button->font();
        small.setPixelSize(std::max(6, button->height() - 6));
        button->setFont(small);
    }
    make_label(this, ids::KEY, panel_rect(5, 25, 15, 8));
    key_ = make<QComboBox>(this, ids::KEY, panel_rect(20, 23, 40, COMBO_DU_HEIGHT));
    record_ = make<QCheckBox>(this, ids::RECORD, panel_rect(80, 25, 30, 8));
    start_ = make<QPushButton>(this, ids::START, panel_rect(115, 22, 40, 15));
    play_ = make<QPushButton>(this, ids::PLAY, panel_rect(160, 22, 40, 15));
    play_->setEnabled(false);
    clear_ = make<QPushButton>(this, ids::CLEAR, panel_rect(205, 22, 40, 15));
    // The two readout areas only reserve their rectangles; the panel paints the images there.
    for (auto [id, r] : {std::pair{ids::LEVEL_METER, panel_rect(250, 22, 55, 15)},
                         std::pair{ids::PITCH_READOUT, panel_rect(310, 22, 80, 15)}}) {
        auto* area = make<QFrame>(this, id, r);
        area->setFrameShape(QFrame::Box);
        area->hide();
    }
    widen_text_controls();
    for (int id : {ids::DEVICE, ids::BPM_EDIT, ids::BEAT_EDIT, ids::MS_EDIT, ids::METRONOME,
                   ids::METRONOME_SETTINGS, ids::ZOOM_X_OUT, ids::ZOOM_X_IN, ids::ZOOM_Y_IN,
                   ids::ZOOM_Y_OUT, ids::KEY, ids::RECORD, ids::START, ids::PLAY, ids::CLEAR})
        control(id)->setToolTip(ui_text(res::PANEL, text_key::tooltip_of(id)));
    meter_rect_ = control(ids::LEVEL_METER)->geometry();
    readout_rect_ = control(ids::PITCH_READOUT)->geometry();
    place_cents_readout();
    for (QWidget* w : findChildren<QWidget*>())
        w->setFocusPolicy(w == bpm_ || w == beat_ || w == ms_ ? Qt::ClickFocus : Qt::NoFocus);
}

// Captions wider in this platform's font or language than their dialog-unit boxes: each
// label, check box and button is widened to its text and the controls after it in its row move
// right by as much, so the arrangement and order stay and no caption is cut. The panel grows to
// hold the rows.
void ToolbarPanel::widen_text_controls() {
    const int row_split = du_y(20);
    int right = width();
    for (bool top : {true, false}) {
        QList<QWidget*> row;
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if ((w->y() < row_split) == top) row << w;
        std::stable_sort(row.begin(), row.end(),
                         [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        int shift = 0;
        for (QWidget* w : row) {
            w->move(w->x() + shift, w->y());
            shift += widen_to_text(w);
            right = std::max(right, w->geometry().right() + 1 + du_x(7));
            controls_right_ = std::max(controls_right_, w->geometry().right() + 1);
        }
    }
    resize(right, height());
}

void ToolbarPanel::connect_controls() {
    connect(start_, &QPushButton::clicked, this, &ToolbarPanel::start_clicked);
    connect(play_, &QPushButton::clicked, this, &ToolbarPanel::play_clicked);
    connect(clear_, &QPushButton::clicked, this, &ToolbarPanel::clear_clicked);
    for (int id : {ids::ZOOM_X_OUT, ids::ZOOM_X_IN, ids::ZOOM_Y_IN, ids::ZOOM_Y_OUT})
        connect(static_cast<QPushButton*>(control(id)), &QPushButton::clicked, this,
                [this, id] { zoom_clicked(id); });
    connect(static_cast<QPushButton*>(control(ids::METRONOME_SETTINGS)), &QPushButton::clicked,
            this, [this] { run_metronome_dialog(window()); });
    connect(record_, &QCheckBox::toggled, this,
            [](bool on) { analysis.recording_enabled.store(on); });
    connect(metronome_, &QCheckBox::toggled, this, [](bool on) { settings.metronome.store(on); });
    connect(key_, &QComboBox::currentIndexChanged, this, [](int index) {
        if (index < 0 || index >= static_cast<int>(KEY_LIST.size())) return;
        graph_set_key(KEY_LIST[index].offset);
        update_drone(); // a drone on the tonic follows the key
    });
    for (QLineEdit* edit : {bpm_, beat_, ms_}) {
        const int id = edit->objectName().toInt();
        set_edit_validator(edit, id);
        connect(edit, &QLineEdit::textChanged, this,
                [this, id](const QString& text) { edit_changed(id, text); });
        connect(edit, &QLineEdit::editingFinished, this, [this, id] { commit_typed(id); });
    }
}

QWidget* ToolbarPanel::control(int id) const {
    return findChild<QWidget*>(id_name(id), Qt::FindDirectChildrenOnly);
}

void ToolbarPanel::start_clicked() {
    if (analysis.capturing.load()) {
        capture_stop();
        start_->setText(ui_text(res::PANEL, ids::START));
        return;
    }
    const bool record_was_enabled = record_->isEnabled();
    if (analysis.recording_enabled.load()) record_->setEnabled(false);
    if (!capture_start(device_->currentIndex())) {
        // Reported; every control as it was before (or as a stop leaves it, when the start
        // got as far as capturing), the readouts cleared.
        if (!analysis.capturing.load() && record_was_enabled) record_->setEnabled(true);
        clear_readouts();
        return;
    }
    reset_clip_mark();                                   // held over this capture
    if (main_window) main_window->set_document_name({}); // the take is no file's
    start_->setText(ui_text(res::PANEL, text_key::while_running(ids::START)));
    menu_item_set_enabled(ids::OPEN_AUDIO, false);
    menu_item_set_enabled(ids::SAVE_AUDIO, false);
}

void ToolbarPanel::commit_typed_edits() {
    for (int id : {ids::BPM_EDIT, ids::BEAT_EDIT, ids::MS_EDIT})
        commit_typed(id);
}

void ToolbarPanel::clear_readouts() {
    draw_level_meter(0);
    draw_pitch_text(0);
}

void ToolbarPanel::play_clicked() {
    if (analysis.playing.load())
        stop_playback();
    else
        start_playback();
}

void ToolbarPanel::clear_clicked() {
    analysis_clear();
    show_quiet_hint(false);
    reset_clip_mark();
    if (main_window && !analysis.capturing.load()) main_window->set_document_name({});
    if (!analysis.capturing.load()) draw_level_meter(0);
    take_notes_clear();
    horizontal_scroll_disable();
    graph_view.view_hop.store(-1); // hop_index - 1 once the clear has taken effect
    redraw_graph();
    if (analysis.capturing.load()) return; // the capture goes on from hop 0
    record_->setEnabled(true);
    play_->setEnabled(false);
    menu_item_set_enabled(ids::SAVE_AUDIO, false);
}

void ToolbarPanel::zoom_clicked(int id) {
    const int32_t x = graph_view.zoom_x_step.load(), y = graph_view.zoom_y_step.load();
    // At a limit nothing changes and nothing is redrawn.
    if (id == ids::ZOOM_X_IN && x > ZOOM_X_STEP_MIN) graph_set_zoom_x(x - 1);
    if (id == ids::ZOOM_X_OUT && x < ZOOM_X_STEP_MAX) graph_set_zoom_x(x + 1);
    if (id == ids::ZOOM_Y_IN && y < ZOOM_Y_STEP_MAX) graph_set_zoom_y(y + 1);
    if (id == ids::ZOOM_Y_OUT && y > ZOOM_Y_STEP_MIN) graph_set_zoom_y(y - 1);
}

void ToolbarPanel::edit_changed(int id, const QString& text) {
    auto* edit = static_cast<QLineEdit*>(control(id));
    if (edit->isModified()) return edit_typed(id, text);
    show_edit_verdict(edit, id, true);
    const std::optional<int32_t> value = parse_edit_number(text);
    if (!value) return; // nothing converted: no change, no redraw
    if (id == ids::BPM_EDIT && *value > 0) settings.rhythm_bpm.store(*value);
    if (id == ids::BEAT_EDIT && *value > 0) settings.rhythm_beat.store(*value);
    if (id == ids::MS_EDIT) settings.rhythm_ms.store(*value);
    // The guide follows a new tempo (not during a capture, whose judgement keeps its places).
    if (id == ids::BPM_EDIT && !analysis.capturing.load()) guide_place_again(false);
    redraw_graph();
}

void ToolbarPanel::place_cents_readout() {
    const QRect old = cents_rect_;
    cents_rect_ = settings.cents_readout.load() ? QRect(controls_right_ + du_x(5), du_y(2),
                                                        CENTS_READOUT_WIDTH, CENTS_READOUT_HEIGHT)
                                                : QRect();
    update(old.united(cents_rect_));
}

// Typed: marked while it is no number within the field's range; applied when the typing ends
// (Enter, the focus leaving, 開始) and only then, so no half-typed value reaches the grid.
void ToolbarPanel::edit_typed(int id, const QString& text) {
    show_edit_verdict(static_cast<QLineEdit*>(control(id)), id,
                      typed_number(text, edit_range(id)).has_value());
}

void ToolbarPanel::commit_typed(int id) {
    auto* edit = static_cast<QLineEdit*>(control(id));
    if (!edit->isModified()) return;
    const std::optional<int> value = typed_number(edit->text(), edit_range(id));
    if (!value) return; // stays marked, the value in use unchanged
    edit->setModified(false);
    if (id == ids::BPM_EDIT) settings.rhythm_bpm.store(*value);
    if (id == ids::BEAT_EDIT) settings.rhythm_beat.store(*value);
    if (id == ids::MS_EDIT) settings.rhythm_ms.store(*value);
    redraw_graph();
}

void ToolbarPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    std::lock_guard lock(readout_mutex);
    painter.drawImage(meter_rect_.topLeft(), meter_image);
    painter.drawImage(readout_rect_.topLeft(), pitch_text_image);
    if (!cents_rect_.isEmpty() && !cents_image.isNull())
        painter.drawImage(cents_rect_.topLeft(), cents_image);
}

void ToolbarPanel::repaint_readouts() {
    update(meter_rect_.united(readout_rect_).united(cents_rect_));
}

// The meter and the pitch readout are painted by the panel, not widgets of their own, so their
// tooltips are chosen here by position; the meter's says the threshold a click would replace.
bool ToolbarPanel::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    QString text;
    if (meter_rect_.contains(help->pos()))
        text = ui_text(res::PANEL, text_key::tooltip_of(ids::LEVEL_METER))
                   .arg(analysis.vol_threshold.load(std::memory_order_relaxed));
    if (meter_rect_.contains(help->pos()) && clip_mark_shown())
        text += QStringLiteral("\n") + ui_text(res::PANEL, text_key::CLIP_TOOLTIP);
    else if (readout_rect_.contains(help->pos()))
        text = ui_text(res::PANEL, quiet_hint_shown() ? text_key::QUIET_HINT_TOOLTIP
                                                      : text_key::tooltip_of(ids::PITCH_READOUT));
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, this,
                           meter_rect_.contains(help->pos()) ? meter_rect_ : readout_rect_);
    }
    return true;
}

void ToolbarPanel::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && meter_rect_.contains(p)) {
        analysis.vol_threshold.store(level_at_meter_pixel(p.x() - meter_rect_.left()));
        if (!analysis.capturing.load()) draw_level_meter(0);
        reanalyse_recording(); // a loaded recording gets its pitches by the new threshold
    }
    repaint_readouts();
}
