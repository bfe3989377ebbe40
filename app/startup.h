#pragma once
// Start-up and shutdown of the program, in order. Start-up: failure presenter, fonts, the main
// window with its panel and drawing window, start-up sizing, readouts, device lists into the
// device combo, saved settings, key list, rhythm edits, scroll bars, click sound, render
// stream, the hooks of the audio and display layers, show. Shutdown: stops a running capture
// and a running playback, then lets the windows go.
#include "app/ui_language.h"
#include "audio/failure_report.h"

#include <optional>

class MainWnd;

// The shown main window, or nullptr after a fatal start-up failure (already reported).
// A missing audio server is not fatal: it is reported once and the program starts.
// presenter shows failure messages; nullptr: the blocking message box (tests record them).
// language, when given (--lang), replaces the stored one before any window is built; it is
// saved with the other settings on close.
MainWnd* start_program(FailurePresenter presenter = nullptr,
                       std::optional<UiLanguage> language = std::nullopt);
// Stops capture and playback, unhooks the UI from the audio and display layers, deletes the
// main window. Safe to call when start-up failed.
void shutdown_program();
