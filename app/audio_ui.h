#pragma once
// The program's answer to the audio layer's capture and playback events (audio/audio_events.h):
// which controls, menu items and scroll bars change. The events come on the user-interface
// thread, from the start and stop calls.

// Installs the handlers of the capture and playback events; safe to repeat.
void install_audio_ui();
// Back to headless (before the main window goes away).
void remove_audio_ui();
