// Capture and playback events shown on the toolbar, the menu and the drawing window.
#include "app/audio_ui.h"

#include "app/control_ids.h"
#include "app/guide_commands.h"
#include "app/main_window.h"
#include "app/shell_controls.h"
#include "app/take_notes_ui.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "audio/audio_events.h"
#include "engine/graph_view.h"

#include <QPushButton>

namespace {

void set_control_enabled(int id, bool enabled) {
    if (!main_window) return;
    if (QWidget* w = main_window->panel()->control(id)) w->setEnabled(enabled);
}

void set_play_caption(int key) {
    if (main_window) main_window->panel()->play_button()->setText(ui_text(res::PANEL, key));
}

// 録音 and 再生 off, the horizontal bar's arrows off.
void capture_started() {
    take_notes_clear();
    guide_capture_started();
    set_control_enabled(ids::RECORD, false);
    set_control_enabled(ids::PLAY, false);
    horizontal_scroll_disable();
}

// The horizontal bar over every hop with its thumb at the newest, the vertical bar at the view,
// 音声を開く... on; with a recording also 再生 and 音声を保存....
void capture_stopped(const CaptureStopped& stop) {
    horizontal_scroll_set(stop.last_hop, stop.last_hop);
    vertical_scroll_set_pos(vscroll_from_view_bottom(graph_view.view_log_bottom.load()));
    menu_item_set_enabled(ids::OPEN_AUDIO, true);
    if (stop.recorded) {
        set_control_enabled(ids::PLAY, true);
        menu_item_set_enabled(ids::SAVE_AUDIO, true);
    }
    take_notes_after_take(true);
    guide_capture_stopped();
}

// 再生 reads 停止; 音声を開く..., 開始 and クリア off while playing.
void playback_started() {
    set_play_caption(text_key::while_running(ids::PLAY));
    menu_item_set_enabled(ids::OPEN_AUDIO, false);
    set_control_enabled(ids::START, false);
    set_control_enabled(ids::CLEAR, false);
}

void playback_controls_back() {
    set_play_caption(ids::PLAY);
    menu_item_set_enabled(ids::OPEN_AUDIO, true);
    set_control_enabled(ids::START, true);
    set_control_enabled(ids::CLEAR, true);
}

// The horizontal thumb where the playback left the view, and the controls back.
void playback_stopped() {
    horizontal_scroll_pos(graph_view.view_hop.load(std::memory_order_relaxed));
    playback_controls_back();
}

} // namespace

void install_audio_ui() {
    on_capture_started = capture_started;
    on_capture_stopped = capture_stopped;
    on_playback_started = playback_started;
    on_playback_stopped = playback_stopped;
    on_playback_not_started = playback_controls_back;
}

void remove_audio_ui() {
    on_capture_started = nullptr;
    on_capture_stopped = nullptr;
    on_playback_started = nullptr;
    on_playback_stopped = nullptr;
    on_playback_not_started = nullptr;
}
