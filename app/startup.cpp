// Program start-up and shutdown.
#include "app/startup.h"

#include "app/audio_ui.h"
#include "app/control_ids.h"
#include "app/device_lists_ui.h"
#include "app/failure_box.h"
#include "app/guide_commands.h"
#include "app/key_list.h"
#include "app/main_window.h"
#include "app/qt_translations.h"
#include "app/scala_file.h"
#include "app/settings_store.h"
#include "app/take_notes_ui.h"
#include "app/toolbar_panel.h"
#include "app/tuning_display.h"
#include "app/ui_text.h"
#include "audio/capture_session.h"
#include "audio/click_sound.h"
#include "audio/device_list.h"
#include "audio/mixer.h"
#include "audio/render_session.h"
#include "display/cents_readout.h"
#include "display/draw_window.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/current_tuning.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>

namespace {

constexpr int STARTUP_HEIGHT = 450;

// The click file's bytes; kept for the whole run, the mixer plays from them.
QByteArray click_file;

void invalidate_readouts() {
    if (!main_window) return;
    // By slot name: nothing made on the capture thread is read by the user-interface thread.
    QMetaObject::invokeMethod(main_window->panel(), "repaint_readouts", Qt::QueuedConnection);
}

void load_click() {
    QFile file(":/click.wav");
    if (file.open(QIODevice::ReadOnly)) click_file = file.readAll();
    if (click_file.isEmpty()) {
        load_click_sound(); // the built-in copy of the same click
        return;
    }
    load_click_sound(reinterpret_cast<const uint8_t*>(click_file.constData()),
                     static_cast<size_t>(click_file.size()));
}

void apply_settings(ToolbarPanel* panel) {
    const uint32_t device = settings.device_index.load();
    if (device < static_cast<uint32_t>(panel->device_combo()->count()))
        panel->device_combo()->setCurrentIndex(static_cast<int>(device));
    if (settings.metronome.load()) panel->metronome_check()->setChecked(true);
}

void fill_key_combo(ToolbarPanel* panel) {
    QComboBox* combo = panel->key_combo();
    combo->clear();
    for (const KeyEntry& key : KEY_LIST)
        combo->addItem(QString::fromUtf8(key.name));
    combo->setCurrentIndex(0);
}

// Written as "%d"; the edits keep 4 characters and their change notification parses them.
void write_rhythm_edits(ToolbarPanel* panel) {
    const int32_t bpm = settings.rhythm_bpm.load(), beat = settings.rhythm_beat.load(),
                  ms = settings.rhythm_ms.load();
    panel->bpm_edit()->setText(QString::number(bpm));
    panel->beat_edit()->setText(QString::number(beat));
    panel->ms_edit()->setText(QString::number(ms));
}

// The key, the zoom and the window's place as they were left, where they were stored; a place
// on no screen now is left to the window manager (only the size is kept).
void restore_stored_view(MainWnd* window) {
    const StoredView& v = stored_view;
    QComboBox* key = window->panel()->key_combo();
    if (v.key >= 0 && v.key < key->count()) key->setCurrentIndex(v.key);
    if (v.zoom_stored) {
        graph_set_zoom_x(v.zoom_x);
        graph_set_zoom_y(v.zoom_y);
    }
    if (!v.geometry.isValid()) return;
    const QSize size = v.geometry.size().expandedTo(window->minimumSize());
    const QScreen* screen = QGuiApplication::screenAt(v.geometry.center());
    if (screen)
        window->setGeometry(QRect(v.geometry.topLeft(), size));
    else
        window->resize(size);
}

// The stored output device when the server lists it, else the default sink.
void choose_stored_output_device() {
    const std::string id = output_device.toStdString();
    const bool listed = std::find(render_sink_names.begin(), render_sink_names.end(), id) !=
                        render_sink_names.end();
    render_session_set_device(listed ? id : std::string());
}

void install_hooks() {
    install_audio_ui();
    capture_live_redraw = guide_live_redraw;
    mixer_playback_redraw = playback_redraw;
    mixer_end_of_playback = queue_end_of_playback;
    capture_device_lost = queue_capture_device_loss;
    device_lists_changed = queue_device_lists_refresh;
    start_device_lists_watch();
    readouts_invalidate = invalidate_readouts;
}

void remove_hooks() {
    remove_audio_ui();
    capture_live_redraw = nullptr;
    mixer_playback_redraw = nullptr;
    mixer_end_of_playback = nullptr;
    capture_device_lost = nullptr;
    device_lists_changed = nullptr;
    readouts_invalidate = nullptr;
}

} // namespace

MainWnd* start_program(FailurePresenter presenter, std::optional<UiLanguage> language) {
    install_failure_box();
    if (presenter) failure_presenter = presenter;
    install_font_substitutions();
    // The language chooses every text the windows are built with, so it is settled first.
    load_settings();
    if (language) ui_language = *language;
    install_qt_translations(ui_language);

    auto* window = new MainWnd;
    ToolbarPanel* panel = window->panel();
    window->resize(panel->width(), STARTUP_HEIGHT);
    window->setMinimumSize(window->size());
    window->relayout();

    if (!enumerate_capture_devices() || !enumerate_render_devices()) {
        delete window; // the enumeration has reported why
        return nullptr;
    }
    fill_device_combo(panel);
    apply_settings(panel);
    window->show_settings();
    fill_key_combo(panel);
    // A stored Scala temperament whose file is gone or no longer parses is equal temperament.
    if (settings.temperament.load() == TEMPERAMENT_SCALA) load_scala_temperament();
    tuning_update();
    update_drone();
    name_key_combo(panel->key_combo());
    restore_stored_view(window);
    write_rhythm_edits(panel);

    DrawWnd* draw = window->draw();
    draw->set_vertical_pos(vscroll_from_view_bottom(graph_view.view_log_bottom.load()));
    draw->set_horizontal_enabled(false);

    install_hooks();
    install_take_notes_ui();
    set_quiet_hint_lines(ui_text(res::PANEL, text_key::QUIET_HINT_FIRST),
                         ui_text(res::PANEL, text_key::QUIET_HINT_SECOND));
    show_quiet_hint(false);
    draw_level_meter(0);
    draw_pitch_text(0);
    cents_readout_set_caption(tuning_caption());
    draw_cents_readout({});
    load_click();
    // Without a server the enumeration has said so once; capture and playback try again (and
    // say why they cannot start) when they are asked to. A failed set-up has reported itself.
    choose_stored_output_device();
    setup_render_stream_if_connected();

    if (stored_view.maximized)
        window->showMaximized();
    else
        window->show();
    return window;
}

void shutdown_program() {
    end_failure_boxes(); // no event loop runs now to show a box for an audio thread
    if (analysis.capturing.load()) capture_stop();
    if (analysis.playing.load()) stop_playback();
    render_thread_join(); // a playback that ended by itself just before the loop stopped
    remove_hooks();
    delete main_window;
}
