#pragma once
// The narrow interface between the platform-neutral audio session (capture_session.cpp,
// render_session.cpp, device_list.cpp) and one sound system. Exactly one backend is linked into
// a program, chosen at build time: audio/pulse/ in the program and the tools, a fake in the
// session tests. Another platform's backend is one more folder implementing these functions.
//
// Two stream roles: the capture stream delivers packets to the session, the render stream asks
// the session for blocks. Both are opened paused and kept; the session resumes and pauses them.
// Deliveries, requests and failure events come on the backend's own thread (the delivery thread:
// the server's main loop, an event-driven client thread), which holds AudioStreamLock while it
// calls the session; the session never blocks in them.
//
// Errors are the backend's own numbers, 0 meaning success; audio_failure_code and
// audio_error_text turn them into what the failure reporter shows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class AudioDirection { capture, render };

// Which step of opening a stream failed; the session names the failure site from it.
enum class AudioOpenStep {
    device,     // finding the device or its rate
    activate,   // making the stream object
    initialize, // connecting it with the format and buffer
    buffer,     // the granted buffer is unusable
    period,     // asking the device's period (a backend whose system has one)
    event,      // handing the stream its wake-up event (likewise)
    service,    // getting the stream's packet or block service (likewise)
};

// Faults the session itself detects, as the backend's error numbers.
enum class AudioFault {
    no_device,    // a list entry that names no device
    disconnected, // no live connection to the sound system
};

// --- connection, errors, threads (any thread outside the delivery thread, unless noted) ---

// Connects when there is no live connection; 0 or an error. A connection that died is made again.
int audio_connect();
// Whether a live connection exists (no attempt is made).
bool audio_connected();
// The failure code for an error: no server, device gone, format refused, busy, or the error itself.
uint32_t audio_failure_code(int error);
// The sound system's own text for an error.
std::string audio_error_text(int error);
int audio_fault_error(AudioFault fault);
// Raises the calling thread's priority where the system grants it; a refusal is normal.
void audio_raise_thread_priority();

// Held by the delivery thread while it calls the session; the session holds it to serve the
// render stream outside a request (the first block of a start). Not recursive.
class AudioStreamLock {
  public:
    AudioStreamLock();
    ~AudioStreamLock();
    AudioStreamLock(const AudioStreamLock&) = delete;
    AudioStreamLock& operator=(const AudioStreamLock&) = delete;
};

// --- devices ---

struct AudioDeviceInfo {
    std::string id;                         // what the open functions take
    std::optional<std::string> description; // the user-visible name, when the device has one
};
// The sources (monitors included) or sinks in the sound system's order, on the live connection.
int audio_list_devices(AudioDirection direction, std::vector<AudioDeviceInfo>& out);

// --- capture stream: delivers packets ---

// Opens the record stream (S16LE, 2 channels, the source's own rate, packets of about
// packet_seconds) on the source id, "" for the default one; a named source that goes away fails
// the stream instead of moving it. Replaces the open stream. 0 with rate set, or an error with
// the step that failed.
int audio_capture_open(const std::string& id, double packet_seconds, uint32_t& rate,
                       AudioOpenStep& step);
// Whether the stream is open and running or runnable on a live connection.
bool audio_capture_usable();
// Starts or pauses the deliveries and waits for the sound system; 0 or an error.
int audio_capture_resume();
int audio_capture_pause();
// Drops what the stream holds undelivered (the stream usable, deliveries paused).
void audio_capture_flush();
// Times the sound system dropped input not taken in time, since start-up.
uint32_t audio_capture_overflows();

// --- render stream: asks for blocks ---

struct AudioRenderFormat {
    uint32_t rate = 0;          // frames per second of the stream
    uint32_t buffer_frames = 0; // the buffer the sound system granted
};
// Opens the playback stream (S16LE, 2 channels) on the device with this id ("" for the default
// sink) at rate, 0 for the device's own, asking for a buffer of buffer_seconds and requests of
// request_seconds. Replaces the open stream. 0 with out set, or an error with the step that failed.
int audio_render_open(const std::string& id, uint32_t rate, double buffer_seconds,
                      double request_seconds, AudioRenderFormat& out, AudioOpenStep& step);
// Whether the stream is open and ready on a live connection.
bool audio_render_ready();
// Starts the requests (resume) or pauses them; 0 or an error. Pause of a stream that is gone or
// never was is 0: its loss was reported where it was noticed.
int audio_render_resume();
int audio_render_pause();
// Drops what is queued for playing (the stream alive).
void audio_render_flush();
// Lock held (in a request, or by the session): frames the stream can take now; 0 or an error
// (also when the stream is no longer ready).
int audio_render_writable_frames(uint32_t& frames);
// Lock held: queues frames interleaved stereo frames after what is queued; 0 or an error.
int audio_render_write(const int16_t* frames, uint32_t count);
// Times the sound system ran out of output data since start-up (the machine fell behind).
uint32_t audio_render_underflows();

// --- latency ---

// The delay the sound system reports for the open stream, in microseconds: for the render
// stream from a frame written now until it is heard, for the capture stream from a frame's
// arrival at the source until its delivery; a monitor's data may be delivered before the sink
// plays them, so the capture figure can be negative. 0 or an error (no stream, no timing yet).
// It waits for the sound system: not on the delivery thread.
int audio_stream_latency(AudioDirection direction, int64_t& microseconds);

// --- the session's side, called by the backend on the delivery thread, lock held ---

// One capture packet in stream order; frames null is a hole of count frames (a silent packet).
// False when the session has no room now: the backend keeps the packet and delivers it first
// at its next delivery.
bool capture_session_packet(const int16_t* frames, uint32_t count);
// After a delivery in which at least one packet was taken.
void capture_session_delivered();
// The capture stream failed (device gone, connection lost); error is why.
void capture_session_failed(int error);
// The render stream can take frames: the session writes what it has.
void render_session_request();
// The render stream failed; error is why.
void render_session_failed(int error);
// The sound system announced a source or sink that came or went. The lists are read again on
// the listener's own thread, not here. (Not under the lock on every backend.)
void device_list_session_changed();
