#pragma once
// The program's side of capture and playback start/stop: which controls, menu items and scroll
// bars change. Called by the audio layer on the user-interface thread.
#include "audio/capture_session.h"
#include "audio/render_session.h"

class ShellAudioUi final : public CaptureUi, public PlaybackUi {
  public:
    void capture_controls_disabled() override;
    void horizontal_scroll_set(int32_t max_hop, int32_t pos) override;
    void vertical_scroll_set(int32_t pos) override;
    void open_menu_enabled() override;
    void play_and_save_enabled() override;

    void playback_controls_started() override;
    void horizontal_scroll_pos(int32_t pos) override;
    void playback_controls_stopped() override;
};

// Installs one ShellAudioUi as both the capture and the playback UI; nullptr-safe to repeat.
void install_audio_ui();
// Back to headless (before the main window goes away).
void remove_audio_ui();
