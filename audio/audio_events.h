#pragma once
// Every call the audio layer makes upward, to whoever drives it. The audio layer announces what
// happened; the listener decides what that means for its windows (captions, enabled states,
// scroll ranges) or its output.
//
// One mechanism for all of them: a function-pointer variable, null while nobody listens,
// installed and removed by a plain store and read with one load at each call, so a hook may be
// installed or removed while audio threads run. The engine's analysis_report
// (engine/analysis_state.h) and the display's readouts_invalidate (display/readouts.h) are hooks
// of the same kind in their layers.
//
// Who installs each:
//   the program    app/startup.cpp (install_hooks, remove_hooks): the capture and playback
//                  events through app/audio_ui.cpp, capture_live_redraw, capture_device_lost,
//                  mixer_playback_redraw, mixer_end_of_playback, readouts_invalidate;
//                  app/failure_box.cpp (install_failure_box): failure_presenter,
//                  failure_wait_pump, analysis_report;
//   sorvana-analyze tools/sorvana_analyze.cpp: failure_presenter, analysis_report;
//   tests          their fixtures, which remove what they installed.
#include <atomic>
#include <cstdint>
#include <string>

// --- on the thread that calls capture_start / capture_stop / start_playback / stop_playback
// (the user-interface thread in the program), during that call ---

// A capture has started: analysis.capturing is set, the streams are being started.
extern std::atomic<void (*)()> on_capture_started;
struct CaptureStopped {
    int32_t last_hop = -1; // the newest complete hop; the view now stands there (view_hop)
    bool recorded = false; // recording was on: the recording can be played and saved
};
// A capture has stopped (analysis.capturing is still set during the call).
extern std::atomic<void (*)(const CaptureStopped&)> on_capture_stopped;
// A playback start begins; announced before the stream is set up.
extern std::atomic<void (*)()> on_playback_started;
// A playback has stopped; graph_view.view_hop is where it stopped.
extern std::atomic<void (*)()> on_playback_stopped;
// A playback start failed before anything played (the failure was reported).
extern std::atomic<void (*)()> on_playback_not_started;

// --- capture thread ---

// After each packet that completes a redraw interval of frames: the live graph may be redrawn.
extern std::atomic<void (*)()> capture_live_redraw;

// --- delivery thread (the backend's, audio/audio_backend.h) ---

// Once when the running capture's stream lost its device (not its connection). The listener
// hands it to its user-interface thread, which calls capture_take_device_loss
// (audio/capture_session.h), stops the capture and reports the loss.
extern std::atomic<void (*)()> capture_device_lost;
// The sound system's sources or sinks changed (a device plugged in or removed). The listener
// reads the lists again on its own thread (enumerate_capture_devices, enumerate_render_devices).
extern std::atomic<void (*)()> device_lists_changed;

// --- render thread ---

// The playback moved on by a redraw interval.
extern std::atomic<void (*)()> mixer_playback_redraw;
// The playback reached the end of the recording, once; the listener stops the playback (on its
// own thread) and puts play_pos back to 0.
extern std::atomic<void (*)()> mixer_end_of_playback;

// --- any thread ---

// Shows a failure message; the reporting thread waits until it returns. Null: standard error.
using FailurePresenter = void (*)(const std::string& message);
extern std::atomic<FailurePresenter> failure_presenter;
// Run by a thread that joins an audio thread, while it waits (the joined thread may be waiting
// for a message shown by the joining thread). Null: a plain join.
extern std::atomic<void (*)()> failure_wait_pump;
