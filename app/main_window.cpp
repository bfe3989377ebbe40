// Main window: menu construction and dispatch, the panel-over-graph layout, wheel forwarding,
// dropped files, and the close handler that saves the settings.
#include "app/main_window.h"

#include "app/about_dialog.h"
#include "app/control_ids.h"
#include "app/file_commands.h"
#include "app/guide_commands.h"
#include "app/latency_dialog.h"
#include "app/note_export_dialog.h"
#include "app/practice_bar.h"
#include "app/reanalysis.h"
#include "app/rhythm_dialog.h"
#include "app/settings_dialog.h"
#include "app/settings_store.h"
#include "app/take_notes_ui.h"
#include "app/tempo_dialog.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "audio/capture_session.h"
#include "audio/render_session.h"
#include "display/draw_window.h"
#include "display/graph_view_draw.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/pitch_method.h"
#include "engine/settings.h"
#include "files/guide_reader.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QShortcut>
#include <QWheelEvent>
#include <utility>

MainWnd* main_window = nullptr;

// The keys and mouse actions of the window, as a table in a plain box.
static void show_shortcuts(QWidget* owner) {
    QString rows;
    for (const QString& line : ui_text(res::SHORTCUTS_BOX, text_key::SHORTCUT_LIST).split(u'\n')) {
        const QStringList cells = line.split(u'\t');
        rows += QStringLiteral("<tr><td><b>%1</b></td><td>&nbsp;&nbsp;%2</td></tr>")
                    .arg(cells.value(0).toHtmlEscaped(), cells.value(1).toHtmlEscaped());
    }
    QMessageBox box(QMessageBox::NoIcon, ui_text(res::SHORTCUTS_BOX, text_key::TITLE),
                    QStringLiteral("<table>%1</table>").arg(rows), QMessageBox::Ok, owner);
    box.setObjectName("shortcuts_box");
    box.setTextFormat(Qt::RichText);
    box.exec();
}

namespace {

// The client area: lays the panel and the drawing window out by hand on every resize.
class ClientArea : public QWidget {
  public:
    explicit ClientArea(MainWnd* owner) : QWidget(owner), owner_(owner) {}

  protected:
    void resizeEvent(QResizeEvent*) override { owner_->relayout(); }

  private:
    MainWnd* owner_;
};

// Captions come from the text table under the command's id (the popup's key for a popup).
struct MenuItem {
    int id; // 0: separator
    bool enabled;
};

struct MenuPopup {
    int key;
    std::initializer_list<MenuItem> items;
};

const MenuPopup MENU_110[] = {
    {text_key::FILE_MENU,
     {{ids::OPEN_AUDIO, true},
      {ids::SAVE_AUDIO, false},
      {ids::EXPORT_NOTES, true},
      {0, true},
      {ids::OPEN_GUIDE, true},
      {ids::CLOSE_GUIDE, false},
      {0, true},
      {ids::EXIT, true}}},
    {text_key::TOOL_MENU,
     {{ids::TEMPO_ANALYSIS, true},
      {ids::PRECISE_PITCH, true},
      {ids::AUTO_LEVEL_GATE, true},
      {ids::LATENCY_MEASURE, true},
      {ids::LATENCY_COMPENSATION, true},
      {ids::SHOW_NOTES, true},
      {ids::PRACTICE_BAR, true},
      {ids::RHYTHM_ANALYSIS, true},
      {0, true},
      {ids::SETTINGS_DIALOG, true}}},
    {text_key::HELP_MENU, {{ids::SHORTCUTS, true}, {ids::ABOUT, true}}},
};

// The local file a drag carries, or an empty string.
QString dropped_file(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

bool idle() {
    return !analysis.capturing.load() && !analysis.playing.load();
}

} // namespace

MainWnd::MainWnd() {
    setObjectName("MainWnd");
    setWindowTitle(ui_text(res::PROGRAM, text_key::TITLE));
    setWindowIcon(sorvana_icon());
    setAcceptDrops(true);
    build_menu();
    auto* client = new ClientArea(this);
    panel_ = new ToolbarPanel(client);
    panel_->move(0, 0);
    practice_ = new PracticeBar(client);
    draw_ = new DrawWnd(client);
    draw_->setObjectName("DrawWnd");
    draw_->loop_changed = [] {
        if (main_window) main_window->practice_bar()->loop_changed();
    };
    setCentralWidget(client);
    add_start_key();
    add_loop_keys();
    main_window = this;
    qApp->installEventFilter(this);
}

// Space presses 開始 / 停止 while it is enabled, also in the toolbar's number fields (the event
// filter), which would otherwise take it as text.
void MainWnd::add_start_key() {
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setObjectName("start_key");
    connect(space, &QShortcut::activated, this, &MainWnd::press_start);
}

void MainWnd::press_start() {
    panel_->commit_typed_edits();
    QPushButton* start = panel_->start_button();
    if (start->isEnabled() && !import_running()) start->click();
}

// The toolbar's number fields take digits only: a space typed there is 開始 / 停止 too.
static bool is_space_in_a_number_field(QObject* watched, QEvent* event, QWidget* panel) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* edit = qobject_cast<QLineEdit*>(watched);
    return key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && edit &&
           edit->parentWidget() == panel;
}

// A and B set the practice loop's ends at the play line while the practice bar is shown (an
// edit with the focus takes them as text first); hidden, the keys go where they always went.
void MainWnd::add_loop_keys() {
    for (const auto& [key, name] :
         {std::pair{Qt::Key_A, "loop_mark_a"}, {Qt::Key_B, "loop_mark_b"}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setObjectName(name);
        shortcut->setEnabled(false);
        const bool is_a = key == Qt::Key_A;
        connect(shortcut, &QShortcut::activated, this, [this, is_a] {
            if (is_a)
                practice_->mark_a();
            else
                practice_->mark_b();
        });
    }
}

MainWnd::~MainWnd() {
    qApp->removeEventFilter(this);
    if (main_window == this) main_window = nullptr;
}

void MainWnd::build_menu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("110");
    for (const MenuPopup& popup : MENU_110) {
        QMenu* menu = bar->addMenu(ui_text(res::MENU, popup.key));
        for (const MenuItem& item : popup.items) {
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(ui_text(res::MENU, item.id));
            action->setObjectName(id_name(item.id));
            action->setEnabled(item.enabled);
            if (item.id == ids::OPEN_AUDIO) action->setShortcut(QKeySequence::Open);
            if (item.id == ids::SAVE_AUDIO) action->setShortcut(QKeySequence::Save);
            if (item.id == ids::PRECISE_PITCH || item.id == ids::AUTO_LEVEL_GATE ||
                item.id == ids::LATENCY_COMPENSATION || item.id == ids::SHOW_NOTES ||
                item.id == ids::PRACTICE_BAR)
                action->setCheckable(true);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { command(id); });
        }
    }
}

QAction* MainWnd::action(int id) const {
    return findChild<QAction*>(id_name(id));
}

void MainWnd::command(int id) {
    if (import_running()) return; // a shortcut; the window takes no other input meanwhile
    switch (id) {
    case ids::SETTINGS_DIALOG:
        run_settings_dialog(this, panel_->device_combo()->currentIndex());
        break;
    case ids::SHORTCUTS:
        show_shortcuts(this);
        break;
    case ids::ABOUT:
        run_about_dialog(this);
        break;
    case ids::EXIT:
        QCoreApplication::exit(0);
        break; // no settings save
    case ids::OPEN_AUDIO:
        open_audio_file();
        break;
    case ids::SAVE_AUDIO:
        save_recording();
        break;
    case ids::PRECISE_PITCH:
        // The next hops are analysed with the chosen method; a capture's histories stay as
        // they are.
        analysis.pitch_method.store(action(id)->isChecked() ? PITCH_METHOD_PRECISE
                                                            : PITCH_METHOD_DEFAULT);
        reanalyse_recording(); // a loaded recording is drawn with the new method at once
        break;
    case ids::AUTO_LEVEL_GATE:
        // From the next hop on; the gate starts from what it has learnt of this input.
        analysis.threshold_mode.store(action(id)->isChecked() ? THRESHOLD_AUTO : THRESHOLD_FIXED);
        break;
    case ids::LATENCY_MEASURE:
        // The measurement plays and captures itself: not while this window does either.
        if (!idle()) break;
        run_latency_dialog(this, panel_->device_combo()->currentIndex());
        action(ids::LATENCY_COMPENSATION)->setChecked(settings.latency_compensation.load());
        break;
    case ids::LATENCY_COMPENSATION:
        settings.latency_compensation.store(action(id)->isChecked());
        break;
    case ids::SHOW_NOTES:
        take_notes_set_shown(action(id)->isChecked());
        break;
    case ids::EXPORT_NOTES:
        if (idle()) run_note_export(this);
        break;
    case ids::OPEN_GUIDE:
        if (idle()) open_guide_file();
        break;
    case ids::CLOSE_GUIDE:
        if (idle()) close_guide();
        break;
    case ids::PRACTICE_BAR:
        practice_->set_active(action(id)->isChecked());
        draw_->loop_selection = practice_->active();
        for (QShortcut* key : findChildren<QShortcut*>(QRegularExpression("^loop_mark_")))
            key->setEnabled(practice_->active());
        relayout();
        break;
    case ids::RHYTHM_ANALYSIS:
        run_rhythm_dialog(this);
        break;
    case ids::TEMPO_ANALYSIS:
        tempo_analyse(this, [this](int bpm, int ms) {
            // Written as typing would: the edits' change notifications parse them.
            panel_->bpm_edit()->setText(QString::number(bpm));
            panel_->ms_edit()->setText(QString::number(ms));
        });
        break;
    default:
        break;
    }
}

void MainWnd::show_settings() {
    action(ids::PRECISE_PITCH)->setChecked(analysis.pitch_method.load() == PITCH_METHOD_PRECISE);
    action(ids::AUTO_LEVEL_GATE)->setChecked(analysis.threshold_mode.load() == THRESHOLD_AUTO);
    action(ids::LATENCY_COMPENSATION)->setChecked(settings.latency_compensation.load());
}

void MainWnd::note_view_for_saving() const {
    stored_view.key = panel_->key_combo()->currentIndex();
    stored_view.zoom_x = graph_view.zoom_x_step.load();
    stored_view.zoom_y = graph_view.zoom_y_step.load();
    stored_view.zoom_stored = true;
    stored_view.geometry = isMaximized() ? normalGeometry() : geometry();
    stored_view.maximized = isMaximized();
}

void MainWnd::set_document_name(const QString& name) {
    const QString program = ui_text(res::PROGRAM, text_key::TITLE);
    setWindowTitle(name.isEmpty() ? program : name + QStringLiteral(" — ") + program);
}

void MainWnd::relayout() {
    QWidget* client = centralWidget();
    if (!client || !panel_ || !draw_) return;
    const int w = client->width(), h = client->height();
    const int ph = panel_->height();
    panel_->setGeometry(0, 0, w, ph);
    const int bh = practice_->active() ? practice_->sizeHint().height() : 0;
    practice_->setGeometry(0, ph, w, bh);
    draw_->setGeometry(0, ph + bh, w, std::max(0, h - ph - bh));
    const QSize graph = draw_->graph_area_size();
    graph_resize(graph.width(), graph.height());
    redraw_graph(); // nothing while capturing: the next live redraw uses the new size
}

void MainWnd::closeEvent(QCloseEvent* event) {
    // Hidden first: the window goes at once, also when a loaded disk makes the settings write
    // (which waits for the disk, so that the file is whole after a crash) take a second.
    const int device = panel_->device_combo()->currentIndex();
    const bool metronome = panel_->metronome_check()->isChecked();
    note_view_for_saving();
    hide();
    save_settings(device, metronome);
    event->accept();
    closed_ = true;
    QCoreApplication::exit(0);
}

// Input that would change the recording or the view while an import decodes into it.
static bool is_user_input(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool MainWnd::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (import_running() && widget && widget->window() == this && is_user_input(event->type()))
        return true;
    if (is_space_in_a_number_field(watched, event, panel_)) {
        press_start();
        return true;
    }
    if (event->type() != QEvent::Wheel) return false;
    if (!widget || widget->window() != this) return false;
    forward_wheel_event(static_cast<QWheelEvent*>(event));
    return true; // every wheel event in the window scrolls the graph, nothing else
}

void MainWnd::dragEnterEvent(QDragEnterEvent* event) {
    if (idle() && !dropped_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWnd::dropEvent(QDropEvent* event) {
    const QString path = dropped_file(event->mimeData());
    if (!idle() || path.isEmpty()) return;
    event->acceptProposedAction();
    if (guide_name_is_guide(path.toUtf8().toStdString()))
        open_guide_path(path, true);
    else
        open_audio_path(path);
}

bool forward_wheel_event(QWheelEvent* event) {
    if (!main_window) return false;
    const QPoint angle = event->angleDelta();
    // Some platforms turn Shift+wheel into a horizontal delta; either axis is one notch.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (delta == 0) return false;
    const bool horizontal = event->modifiers() == Qt::ShiftModifier;
    main_window->draw()->forward_wheel(horizontal, delta > 0 ? 1 : -1);
    return true;
}

void queue_end_of_playback() {
    QMetaObject::invokeMethod(
        qApp,
        [] {
            stop_playback();
            analysis.play_pos.store(0);
        },
        Qt::QueuedConnection);
}

void queue_capture_device_loss() {
    QMetaObject::invokeMethod(
        qApp,
        [] {
            const int error = capture_take_device_loss();
            if (!error) return; // a stop and a new start came first
            if (analysis.capturing.load() && main_window) main_window->panel()->start_clicked();
            if (main_window) main_window->panel()->clear_readouts();
            report_capture_device_loss(error);
        },
        Qt::QueuedConnection);
}
