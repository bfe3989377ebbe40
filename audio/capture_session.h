#pragma once
// The capture session: a capture stream (S16LE, 2 channels, the source's own rate, ~10 ms
// packets) on the chosen capture entry, fed packet by packet into the analysis state on a
// capture thread. Capture start also runs the render thread for the metronome. Platform-neutral:
// the stream itself is the backend's (audio/audio_backend.h).
#include <cstdint>

// User-interface effects of capture start and stop. The program implements it (running on the
// user-interface thread, where start and stop are called); a null UI means headless.
struct CaptureUi {
    virtual ~CaptureUi() = default;
    // Start: disable 録音 (1018) and 再生 (1004); disable both arrows of the horizontal bar.
    virtual void capture_controls_disabled() = 0;
    // Stop: horizontal bar range 0 .. max_hop, thumb at pos, redrawn, both arrows enabled.
    virtual void horizontal_scroll_set(int32_t max_hop, int32_t pos) = 0;
    // Stop: vertical bar thumb at pos, redrawn.
    virtual void vertical_scroll_set(int32_t pos) = 0;
    // Stop: enable the menu item 音声を開く... (40004).
    virtual void open_menu_enabled() = 0;
    // Stop with recording on: enable 再生 (1004) and the menu item 音声を保存... (40005).
    virtual void play_and_save_enabled() = 0;
};

void set_capture_ui(CaptureUi* ui);

// Display's live redraw (capture thread), after each packet that completes a hop of frames.
extern void (*capture_live_redraw)();

// Called once on the delivery thread when the running capture's stream lost its device (not
// its connection). The program hands it to the user-interface thread, which takes the loss with
// capture_take_device_loss, stops the capture as its stop control does and reports the loss.
extern void (*capture_device_lost)();
// User-interface thread: the error of a device loss of the running capture not taken yet (0
// when none); a capture start drops one of an earlier capture.
int capture_take_device_loss();
// Reports a device loss taken above (device gone, at the capture thread's site).
void report_capture_device_loss(int error);

// Device index for which the stream and the analysis were last set up; -1 at start.
extern int32_t active_device;

// User-interface thread, while neither capturing nor playing.
void capture_start(int32_t device_index);
// User-interface thread, while capturing. Safe after a failed start.
void capture_stop();
// Times the sound system dropped input not taken in time, since start-up.
uint32_t capture_overflow_count();
// Times the capture stream failed (device gone, connection lost), since start-up.
uint32_t capture_stream_failure_count();
