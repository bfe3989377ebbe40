// Render stream on the default sink: a playback stream (S16LE, 2 channels) created corked, ~40 ms
// target length and ~10 ms requests, made again at the recording's rate when that differs so
// that a recording plays at its true speed. The render thread wakes on each
// write request and writes what the server can take (writable size = buffer - queued), mixed by
// the mixer; silent blocks are written as zeros. A stream that died ends the thread with one
// report; the next start makes the stream again on a new connection.
#include "audio/render_stream.h"
#include "audio/reporting_thread.h"

#include "audio/failure_report.h"
#include "audio/mixer.h"
#include "audio/pulse_connection.h"
#include "audio/stream_wakeup.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

uint32_t render_buffer_frames = 0;

namespace {

constexpr int32_t SITE_ENDPOINT = 2148;
constexpr int32_t SITE_ACTIVATE = 2170;
constexpr int32_t SITE_INITIALIZE = 2205;
constexpr int32_t SITE_BUFFER_SIZE = 2240;
constexpr int32_t SITE_PADDING = 2270;
constexpr int32_t SITE_RELEASE_SILENT = 2384;
constexpr int32_t SITE_RELEASE_AUDIBLE = 2393;
constexpr int32_t SITE_THREAD_CREATE = 2504;
constexpr int32_t SITE_PLAY_START = 2519;
constexpr int32_t SITE_PLAY_STOP = 2536;
constexpr double BUFFER_SECONDS = 0.040;
constexpr double REQUEST_SECONDS = 0.010;

pa_stream* stream = nullptr;
std::vector<int16_t> block; // interleaved frames, render_buffer_frames long
ReportingThread render_thread;
StreamWakeup wakeup;
PlaybackUi* playback_ui = nullptr;

void on_write_request(pa_stream*, size_t, void*) {
    wakeup.notify();
}

void on_state(pa_stream* s, void*) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) wakeup.notify();
    pa_threaded_mainloop_signal(pulse_mainloop(), 0);
}

// Drops a stream of a dead connection (lock held).
void drop_stream() {
    if (!stream) return;
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (pulse_stream_alive(stream)) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

// Corks (true) or uncorks the stream; 0 or an error number. Lock held.
int cork(bool on) {
    if (!pulse_stream_alive(stream)) return PA_ERR_BADSTATE;
    int ok = 0;
    pulse_wait(pa_stream_cork(stream, on ? 1 : 0, pulse_stream_done, &ok));
    if (ok) return 0;
    const int error = pulse_errno();
    return error ? error : PA_ERR_UNKNOWN;
}

int thread_error_number(const std::system_error& e) {
    return e.code().value() ? e.code().value() : EAGAIN;
}

void render_thread_main() {
    raise_audio_thread_priority();
    while (!wakeup.wait())
        if (!render_block()) break;
}

// Writes n frames; 0 or an error number.
int write_block(uint32_t n) {
    PulseLock lock;
    if (!pulse_stream_alive(stream)) return pulse_errno();
    return pa_stream_write(stream, block.data(), n * 4, nullptr, 0, PA_SEEK_RELATIVE) < 0
               ? pulse_errno()
               : 0;
}

} // namespace

void set_playback_ui(PlaybackUi* ui) {
    playback_ui = ui;
}

// Opens the stream on the default sink at rate (0: the sink's own rate).
static bool open_render_stream(uint32_t rate) {
    if (const int error = pulse_connect()) {
        report_pulse_failure(error, SITE_ENDPOINT);
        return false;
    }
    int error = 0;
    int32_t site = 0;
    {
        PulseLock lock;
        drop_stream();
        PulseDeviceInfo sink;
        if ((error = pulse_default_device(false, sink))) {
            site = SITE_ENDPOINT;
        } else {
            if (rate) sink.rate = rate;
            const pa_sample_spec spec{PA_SAMPLE_S16LE, sink.rate, 2};
            pa_channel_map map;
            pa_channel_map_init_stereo(&map);
            stream = pa_stream_new(pulse_context(), "Sorvana playback", &spec, &map);
            if (!stream) {
                error = pulse_errno();
                site = SITE_ACTIVATE;
            }
        }
        if (!error) {
            pa_stream_set_state_callback(stream, on_state, nullptr);
            pa_stream_set_write_callback(stream, on_write_request, nullptr);
            const uint32_t bytes_per_second = sink.rate * 4;
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = static_cast<uint32_t>(bytes_per_second * BUFFER_SECONDS) / 4 * 4;
            attr.prebuf = static_cast<uint32_t>(-1);
            attr.minreq = static_cast<uint32_t>(bytes_per_second * REQUEST_SECONDS) / 4 * 4;
            attr.fragsize = static_cast<uint32_t>(-1);
            const auto flags =
                static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
            if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
                error = pulse_errno();
            else
                error = pulse_wait_stream_ready(stream);
            if (error) site = SITE_INITIALIZE;
        }
        if (!error) {
            const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
            if (!granted || granted->tlength < 4) {
                error = PA_ERR_INVALID;
                site = SITE_BUFFER_SIZE;
            } else {
                render_rate = static_cast<int32_t>(sink.rate);
                render_buffer_frames = granted->tlength / 4;
                block.assign(size_t(render_buffer_frames) * 2, 0);
            }
        }
        if (error) drop_stream();
    }
    if (error) {
        render_buffer_frames = 0;
        report_pulse_failure(error, site);
        return false;
    }
    return true;
}

bool setup_render_stream() {
    return open_render_stream(0);
}

bool render_stream_ready() {
    if (pulse_connected()) {
        PulseLock lock;
        if (stream && pa_stream_get_state(stream) == PA_STREAM_READY) return true;
    }
    return setup_render_stream();
}

bool render_block() {
    size_t writable = 0;
    int error = 0;
    {
        PulseLock lock;
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY) {
            error = pulse_errno();
            if (!error) error = PA_ERR_NOENTITY;
        } else {
            writable = pa_stream_writable_size(stream);
            if (writable == static_cast<size_t>(-1)) error = pulse_errno();
        }
    }
    if (error) {
        // The stream is gone: one report, and the thread ends (no report per request).
        report_pulse_failure(error, SITE_PADDING);
        return false;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(writable / 4, render_buffer_frames));
    if (n == 0) return true;
    const bool audible = mix_block(block.data(), n);
    if (!audible) std::fill_n(block.begin(), size_t(n) * 2, int16_t{0});
    if (const int write_error = write_block(n)) {
        report_pulse_failure(write_error, audible ? SITE_RELEASE_AUDIBLE : SITE_RELEASE_SILENT);
        return false;
    }
    return finish_block(n);
}

bool render_thread_start(int32_t site) {
    render_thread_join();
    wakeup.reset(false);
    try {
        render_thread.start(render_thread_main);
    } catch (const std::system_error& e) {
        const int number = thread_error_number(e);
        report_failure(static_cast<uint32_t>(number), site,
                       std::generic_category().message(number));
        return false;
    }
    return true;
}

void render_thread_signal_stop() {
    wakeup.request_stop();
}

void render_thread_join() {
    if (!render_thread.joinable()) return;
    wakeup.request_stop();
    render_thread.join();
}

bool render_thread_running() {
    return render_thread.joinable();
}

bool render_stream_set_rate() {
    if (!analysis_is_set_up() || analysis.sample_rate == render_rate) return true;
    render_thread_join(); // a thread that ended by itself still holds the old stream
    // A variable-rate stream is resampled even at 1:1; a stream made at the rate is not.
    return open_render_stream(static_cast<uint32_t>(analysis.sample_rate));
}

bool render_stream_start(int32_t site) {
    int error;
    {
        PulseLock lock;
        error = cork(false);
    }
    wakeup.arm();
    if (error) {
        report_pulse_failure(error, site);
        return false;
    }
    return true;
}

void render_stream_stop(int32_t site) {
    if (!pulse_connected()) return;
    int error = 0;
    {
        PulseLock lock;
        if (!pulse_stream_alive(stream)) return; // gone: reported where it was noticed
        error = cork(true);
    }
    if (error) report_pulse_failure(error, site);
}

void render_stream_reset() {
    if (!pulse_connected()) return;
    PulseLock lock;
    if (pulse_stream_alive(stream)) pulse_wait(pa_stream_flush(stream, pulse_stream_done, nullptr));
}

void start_playback() {
    if (playback_ui) playback_ui->playback_controls_started();
    if (!render_stream_ready()) {
        // Reported by the set-up; nothing to play on, so the controls go back.
        if (playback_ui) playback_ui->playback_controls_stopped();
        return;
    }
    if (!render_stream_set_rate()) {
        if (playback_ui) playback_ui->playback_controls_stopped();
        return;
    }
    if (!render_thread_start(SITE_THREAD_CREATE)) return;
    click_pos = -1;
    render_block();
    analysis.playing = true;
    render_stream_start(SITE_PLAY_START);
}

void stop_playback() {
    render_thread_signal_stop();
    render_stream_stop(SITE_PLAY_STOP);
    render_thread_join();
    render_stream_reset();
    click_pos = -1;
    analysis.playing = false;
    if (playback_ui) {
        playback_ui->horizontal_scroll_pos(graph_view.view_hop.load(std::memory_order_relaxed));
        playback_ui->playback_controls_stopped();
    }
}
