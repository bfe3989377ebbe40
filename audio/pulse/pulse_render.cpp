// The render role on PulseAudio: a playback stream on the chosen or the default sink (S16LE, 2
// channels) created corked, with the target length and request size the session asks for. Each
// write request is passed to the session in its callback on the server's main-loop thread, which
// holds the loop's lock then anyway, so the block is mixed and written at once and no other thread
// wakes or takes the lock per block. A stream that fails is an event to the session.
#include "audio/audio_backend.h"
#include "audio/pulse/pulse_connection.h"

#include <algorithm>
#include <atomic>

namespace {

pa_stream* stream = nullptr;
// The stream became ready: its failure is an event from then on. Atomic: race checkers do not
// see the main loop's lock, which lives in the library.
std::atomic<bool> opened{false};

// The server ran out of our data and played silence: the output fell behind its clock.
std::atomic<uint32_t> underflows{0};
void on_underflow(pa_stream*, void*) {
    underflows.fetch_add(1, std::memory_order_relaxed);
}

void on_write_request(pa_stream*, size_t, void*) {
    render_session_request();
}

void on_state(pa_stream* s, void*) {
    if (opened && !PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
        opened = false;
        render_session_failed(pulse_stream_failure(s)); // reported once, by the session
    }
    pa_threaded_mainloop_signal(pulse_mainloop(), 0);
}

// Makes and connects the stream (lock held); 0 or an error with its step.
int connect_stream(const std::string& id, uint32_t rate, double buffer_seconds,
                   double request_seconds, AudioOpenStep& step) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    step = AudioOpenStep::activate;
    stream = pa_stream_new(pulse_context(), "Sorvana playback", &spec, &map);
    if (!stream) return pulse_errno();
    pa_stream_set_state_callback(stream, on_state, nullptr);
    pa_stream_set_write_callback(stream, on_write_request, nullptr);
    pa_stream_set_underflow_callback(stream, on_underflow, nullptr);
    const uint32_t bytes_per_second = rate * 4;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(bytes_per_second * buffer_seconds) / 4 * 4;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(bytes_per_second * request_seconds) / 4 * 4;
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    step = AudioOpenStep::initialize;
    const char* device = id.empty() ? nullptr : id.c_str();
    if (pa_stream_connect_playback(stream, device, &attr, flags, nullptr, nullptr) < 0)
        return pulse_errno();
    return pulse_wait_stream_ready(stream);
}

} // namespace

int audio_render_open(const std::string& id, uint32_t rate, double buffer_seconds,
                      double request_seconds, AudioRenderFormat& out, AudioOpenStep& step) {
    PulseLock lock;
    opened = false;
    pulse_drop_stream(stream);
    PulseDeviceInfo sink;
    step = AudioOpenStep::device;
    int error =
        id.empty() ? pulse_default_device(false, sink) : pulse_device_rate(false, id, sink.rate);
    if (!error) {
        if (rate) sink.rate = rate;
        error = connect_stream(id, sink.rate, buffer_seconds, request_seconds, step);
    }
    if (!error) {
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
        if (!granted || granted->tlength < 4) {
            error = PA_ERR_INVALID;
            step = AudioOpenStep::buffer;
        } else {
            out.rate = sink.rate;
            out.buffer_frames = granted->tlength / 4;
        }
    }
    if (error)
        pulse_drop_stream(stream);
    else
        opened = true;
    return error;
}

bool audio_render_ready() {
    if (!pulse_connected()) return false;
    PulseLock lock;
    return stream && pa_stream_get_state(stream) == PA_STREAM_READY;
}

int audio_render_resume() {
    if (!pulse_mainloop()) return PA_ERR_CONNECTIONTERMINATED;
    PulseLock lock;
    return pulse_cork(stream, false);
}

int audio_render_pause() {
    if (!pulse_connected()) return 0;
    PulseLock lock;
    if (!pulse_stream_alive(stream)) return 0;
    return pulse_cork(stream, true);
}

void audio_render_flush() {
    if (!pulse_connected()) return;
    PulseLock lock;
    if (pulse_stream_alive(stream)) pulse_wait(pa_stream_flush(stream, pulse_stream_done, nullptr));
}

// The writable size fails on a stream that is not ready, so the state is asked only then.
int audio_render_writable_frames(uint32_t& frames) {
    frames = 0;
    if (!stream) return pulse_stream_error();
    const size_t writable = pa_stream_writable_size(stream);
    if (writable == static_cast<size_t>(-1))
        return pa_stream_get_state(stream) != PA_STREAM_READY ? pulse_stream_error()
                                                              : pulse_errno();
    frames = static_cast<uint32_t>(std::min<size_t>(writable / 4, UINT32_MAX));
    return 0;
}

int audio_render_write(const int16_t* frames, uint32_t count) {
    return pa_stream_write(stream, frames, size_t(count) * 4, nullptr, 0, PA_SEEK_RELATIVE) < 0
               ? pulse_errno()
               : 0;
}

uint32_t audio_render_underflows() {
    return underflows.load(std::memory_order_relaxed);
}

int pulse_render_latency(int64_t& microseconds) {
    return pulse_stream_latency(stream, microseconds);
}
