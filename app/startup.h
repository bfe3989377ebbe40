#pragma once
// Start-up and shutdown of the program, in order. Start-up: failure presenter, fonts, the main
// window with its panel and drawing window, start-up sizing, readouts, device lists into the
// device combo, saved settings, key list, rhythm edits, scroll bars, click sound, render
// stream, the hooks of the audio and display layers, show. Shutdown: stops a running capture
// and a running playback, then lets the windows go.
#include "audio/failure_report.h"

class MainWnd;

// The shown main window, or nullptr after a fatal start-up failure (already reported).
// A missing audio server is not fatal: it is reported once and the program starts.
// presenter shows failure messages; nullptr: the blocking message box (tests record them).
MainWnd* start_program(FailurePresenter presenter = nullptr);
// Stops capture and playback, unhooks the UI from the audio and display layers, deletes the
// main window. Safe to call when start-up failed.
void shutdown_program();
