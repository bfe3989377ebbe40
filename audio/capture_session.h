#pragma once
// The capture session: a capture stream (S16LE, 2 channels, the source's own rate, ~10 ms
// packets) on the chosen capture entry, fed packet by packet into the analysis state on a
// capture thread. Capture start also runs the render thread for the metronome. Platform-neutral:
// the stream itself is the backend's (audio/audio_backend.h).
#include "audio/audio_events.h"

#include <cstdint>

// Start and stop announce on_capture_started and on_capture_stopped, the capture thread
// capture_live_redraw (audio/audio_events.h).

// A device loss announces capture_device_lost (audio/audio_events.h); the program then takes
// the loss with capture_take_device_loss, stops the capture as its stop control does and
// reports the loss.
// User-interface thread: the error of a device loss of the running capture not taken yet (0
// when none); a capture start drops one of an earlier capture.
int capture_take_device_loss();
// Reports a device loss taken above (device gone, at the capture thread's site).
void report_capture_device_loss(int error);

// Device index for which the stream and the analysis were last set up; -1 at start.
extern int32_t active_device;

// User-interface thread, while neither capturing nor playing. False when it failed (reported):
// nothing runs then and analysis.capturing is off (a start that failed once capturing has
// been stopped again, its stop announced).
bool capture_start(int32_t device_index);
// User-interface thread, after the device lists were built again: active_device follows its
// source to the source's new entry (-1 when it is gone), so that a start on another entry of
// the same index sets its stream up.
void capture_devices_relisted();
// User-interface thread, while capturing. Safe after a failed start.
void capture_stop();
// Times the sound system dropped input not taken in time, since start-up.
uint32_t capture_overflow_count();
// Times the capture stream failed (device gone, connection lost), since start-up.
uint32_t capture_stream_failure_count();
