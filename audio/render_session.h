#pragma once
// The render session: one render stream on the chosen output device, the default sink unless
// one is chosen (S16LE, 2 channels, paused while idle, ~40 ms buffer, ~10 ms requests), opened
// once and kept (opened again when the device or the rate changes); filled block by block through
// the mixer as the backend asks, with a render thread for the mixer's hooks and the failure report.
// Playback start and stop. Platform-neutral: the stream itself is the backend's
// (audio/audio_backend.h).
#include "audio/audio_events.h"

#include <cstdint>
#include <string>

// Playback start and stop announce on_playback_started, on_playback_stopped and
// on_playback_not_started (audio/audio_events.h).

// Frames of the stream's buffer as the server granted it (0 while no stream).
extern uint32_t render_buffer_frames;

// Opens the stream on the chosen device; reported failures return false.
bool setup_render_stream();
// User-interface thread: the device the stream plays on, by its server id ("" for the default
// sink, the start-up choice); while the render list lacks it, the default sink. An open stream
// moves to it at once when neither a capture nor a playback runs, else at the next start; with
// none open the next set-up opens it there.
void render_session_set_device(const std::string& id);
// The same after the device lists were built again (the chosen device came or went).
void render_session_relisted();
const std::string& render_session_device();
// Opens the stream when the sound system is connected; without a connection nothing is tried
// (start-up: the device listing has reported it, capture and playback try again when asked).
void setup_render_stream_if_connected();
// One block cycle on the calling thread (the first block of a start, before the stream runs);
// false when the render thread is to end.
bool render_block();

// Render thread for a start of capture or playback (stop signal cleared first; requests are
// served from render_stream_start on); false on failure, reported at site.
bool render_thread_start(int32_t site);
// Stops serving requests (no block is mixed once this returns) and tells the render thread to
// end (it may still be running a hook).
void render_thread_signal_stop();
// Signals the render thread to end and joins it; nothing when none runs.
void render_thread_join();
bool render_thread_running();
// Makes the stream run at analysis.sample_rate (when set up), render_rate with it: the stream is
// made again at that rate when it differs. False (reported) when that failed.
bool render_stream_set_rate();
// Uncorks the stream and serves its requests; false when the uncork failed (reported at site).
bool render_stream_start(int32_t site);
// Corks the stream; a failure is reported at site. A dead stream is left alone.
void render_stream_stop(int32_t site);
// Drops what is queued (after the thread has ended).
void render_stream_reset();
// Makes the stream ready: sets it up again (reconnecting) when it is not. False (reported)
// when that failed.
bool ensure_render_stream();
// Times the server ran out of output data since start-up (the machine fell behind).
uint32_t render_underflow_count();

// User-interface thread.
void start_playback();
void stop_playback();
