#pragma once
// The PulseAudio backend's shared part: the one connection to the audio server, a threaded main
// loop (made once, kept) and a context that is made again when the previous one died, so a start
// after a server restart reconnects; the waits on the main loop, stream helpers and device
// queries used by the backend's stream and device files. Nothing outside audio/pulse/ includes it.
#include <cstdint>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <string>

// Holds the main loop's lock for its scope.
class PulseLock {
  public:
    PulseLock();
    ~PulseLock();
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;
};

pa_threaded_mainloop* pulse_mainloop();
// The current context (null before the first connect). Call with the lock held.
pa_context* pulse_context();
// Connects when there is no live context; 0 on success, else a PA error number. Without lock.
int pulse_connect();
// Whether a live context exists (no connection attempt). Without lock.
bool pulse_connected();
// Held by every main-loop callback while it writes results into our memory; pulse_wait takes it
// after the operation, so the results are ordered before their use in a way that race checkers
// see too (the main loop's own lock lives inside the library).
std::mutex& pulse_results_mutex();
// Completion callback for stream operations waited on with pulse_wait: stores the success
// flag into *userdata (an int, when not null) and signals the main loop.
void pulse_stream_done(pa_stream* s, int success, void* userdata);
// Waits (lock held) until op finishes; unrefs it. False when op is null or was cancelled.
bool pulse_wait(pa_operation* op);
// Waits (lock held) until the stream is ready or failed; 0 or the context's error number.
int pulse_wait_stream_ready(pa_stream* s);
// Error number of the current context (lock held), PA_ERR_CONNECTIONREFUSED when none.
int pulse_errno();
bool pulse_stream_alive(pa_stream* s);
// Corks (true) or uncorks a stream and waits for the server (lock held); 0 or an error number.
int pulse_cork(pa_stream* s, bool on);
// Unhooks the stream's callbacks, disconnects it when alive and releases it (lock held); s is
// null after. Nothing when s is null.
void pulse_drop_stream(pa_stream*& s);

struct PulseDeviceInfo {
    std::string name;
    uint32_t rate = 0;
};
// Default source or sink of the server and its rate (lock held); 0 or an error number.
int pulse_default_device(bool source, PulseDeviceInfo& out);
// Rate of the source or sink with this name (lock held); 0 or an error number.
int pulse_device_rate(bool source, const std::string& name, uint32_t& rate);

// Error of a stream that is not ready (lock held): the context's error, else PA_ERR_NOENTITY.
int pulse_stream_error();
// The same for a stream that failed, from its own context (lock held; a state callback reads no
// global that another thread writes).
int pulse_stream_failure(pa_stream* s);
// Latency the server reports for a ready stream (lock held), refreshed first; 0 or an error.
int pulse_stream_latency(pa_stream* s, int64_t& microseconds);
// The two streams' latencies (lock held), for audio_stream_latency.
int pulse_capture_latency(int64_t& microseconds);
int pulse_render_latency(int64_t& microseconds);
