// The capture role on PulseAudio: a record stream (S16LE, 2 channels, the source's rate, ~10 ms
// fragments) created corked. The read callback (on the server's main-loop thread, which holds
// its lock then anyway) delivers every readable fragment in order (a hole as a silent packet of
// its length); a fragment the session has no room for stays in the stream's queue and is
// delivered first at the next callback.
#include "audio/audio_backend.h"
#include "audio/pulse/pulse_connection.h"

#include <atomic>

namespace {

pa_stream* stream = nullptr;
// The stream became ready: its failure is an event from then on. Atomic: race checkers do not
// see the main loop's lock, which lives in the library.
std::atomic<bool> opened{false};

// The server dropped input we did not take in time.
std::atomic<uint32_t> overflows{0};
void on_overflow(pa_stream*, void*) {
    overflows.fetch_add(1, std::memory_order_relaxed);
}

// A peek of an empty queue gives no bytes, which ends the loop without asking the readable size
// first (every call of the library asks the system for the process id).
void on_read(pa_stream* s, size_t, void*) {
    bool taken = false;
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
        if (!capture_session_packet(static_cast<const int16_t*>(data),
                                    static_cast<uint32_t>(bytes / 4)))
            break;
        pa_stream_drop(s);
        taken = true;
    }
    if (taken) capture_session_delivered();
}

void on_state(pa_stream* s, void*) {
    if (opened && !PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
        opened = false;
        capture_session_failed(pulse_stream_failure(s));
    }
    pa_threaded_mainloop_signal(pulse_mainloop(), 0);
}

// Corks (true) or uncorks the record stream; 0 or an error number.
int cork(bool on) {
    if (!pulse_connected()) return PA_ERR_CONNECTIONTERMINATED;
    PulseLock lock;
    return pulse_cork(stream, on);
}

} // namespace

int audio_capture_open(const std::string& id, double packet_seconds, uint32_t& rate,
                       AudioOpenStep& step) {
    PulseLock lock;
    step = AudioOpenStep::device;
    int error;
    if (id.empty()) {
        PulseDeviceInfo info;
        error = pulse_default_device(true, info);
        rate = info.rate;
    } else {
        error = pulse_device_rate(true, id, rate);
    }
    if (error) return error;
    opened = false;
    pulse_drop_stream(stream);
    const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream = pa_stream_new(pulse_context(), "Sorvana capture", &spec, &map);
    step = AudioOpenStep::activate;
    if (!stream) return pulse_errno();
    pa_stream_set_state_callback(stream, on_state, nullptr);
    pa_stream_set_read_callback(stream, on_read, nullptr);
    pa_stream_set_overflow_callback(stream, on_overflow, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(rate * 4 * packet_seconds) / 4 * 4;
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    auto flags = PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY;
    if (!id.empty()) flags = flags | PA_STREAM_DONT_MOVE; // a chosen source that goes away fails
    step = AudioOpenStep::initialize;
    const char* device = id.empty() ? nullptr : id.c_str();
    if (pa_stream_connect_record(stream, device, &attr, static_cast<pa_stream_flags_t>(flags)) <
        0) {
        error = pulse_errno();
    } else {
        error = pulse_wait_stream_ready(stream);
    }
    if (error)
        pulse_drop_stream(stream);
    else
        opened = true;
    return error;
}

bool audio_capture_usable() {
    if (!pulse_connected()) return false;
    PulseLock lock;
    return stream && pa_stream_get_state(stream) == PA_STREAM_READY;
}

int audio_capture_resume() {
    return cork(false);
}

int audio_capture_pause() {
    return cork(true);
}

void audio_capture_flush() {
    if (!audio_capture_usable()) return;
    PulseLock lock;
    pulse_wait(pa_stream_flush(stream, pulse_stream_done, nullptr));
}

uint32_t audio_capture_overflows() {
    return overflows.load(std::memory_order_relaxed);
}

int pulse_capture_latency(int64_t& microseconds) {
    return pulse_stream_latency(stream, microseconds);
}
