// Capture and playback UI effects on the toolbar, the menu and the drawing window.
#include "app/audio_ui.h"

#include "app/control_ids.h"
#include "app/main_window.h"
#include "app/shell_controls.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"

#include <QPushButton>

namespace {

void set_control_enabled(int id, bool enabled) {
    if (!main_window) return;
    if (QWidget* w = main_window->panel()->control(id)) w->setEnabled(enabled);
}

void set_play_caption(int key) {
    if (main_window) main_window->panel()->play_button()->setText(ui_text(res::PANEL, key));
}

ShellAudioUi shell_audio_ui;

} // namespace

void ShellAudioUi::capture_controls_disabled() {
    set_control_enabled(ids::RECORD, false);
    set_control_enabled(ids::PLAY, false);
    horizontal_scroll_disable();
}

void ShellAudioUi::horizontal_scroll_set(int32_t max_hop, int32_t pos) {
    ::horizontal_scroll_set(max_hop, pos);
}

void ShellAudioUi::vertical_scroll_set(int32_t pos) {
    vertical_scroll_set_pos(pos);
}

void ShellAudioUi::open_menu_enabled() {
    menu_item_set_enabled(ids::OPEN_AUDIO, true);
}

void ShellAudioUi::play_and_save_enabled() {
    set_control_enabled(ids::PLAY, true);
    menu_item_set_enabled(ids::SAVE_AUDIO, true);
}

void ShellAudioUi::playback_controls_started() {
    set_play_caption(text_key::while_running(ids::PLAY));
    menu_item_set_enabled(ids::OPEN_AUDIO, false);
    set_control_enabled(ids::START, false);
    set_control_enabled(ids::CLEAR, false);
}

void ShellAudioUi::horizontal_scroll_pos(int32_t pos) {
    ::horizontal_scroll_pos(pos);
}

void ShellAudioUi::playback_controls_stopped() {
    set_play_caption(ids::PLAY);
    menu_item_set_enabled(ids::OPEN_AUDIO, true);
    set_control_enabled(ids::START, true);
    set_control_enabled(ids::CLEAR, true);
}

void install_audio_ui() {
    set_capture_ui(&shell_audio_ui);
    set_playback_ui(&shell_audio_ui);
}

void remove_audio_ui() {
    set_capture_ui(nullptr);
    set_playback_ui(nullptr);
}
