// Render stream on the default sink: a playback stream (S16LE, 2 channels) created corked, ~40 ms
// target length and ~10 ms requests, made again at the recording's rate when that differs so
// that a recording plays at its true speed. Each write request is served in its callback on the
// server's main-loop thread, which holds the loop's lock then anyway: the mixer fills what the
// server can take (writable size = buffer - queued) and the block is written at once, so no
// other thread wakes or takes the lock per block. The render thread runs what must not run on
// the main loop: the mixer's redraw and end hooks and the failure report. A stream that died
// ends the thread with one report; the next start makes the stream again on a new connection.
#include "audio/render_stream.h"
#include "audio/reporting_thread.h"

#include "audio/failure_report.h"
#include "audio/mixer.h"
#include "audio/pulse_connection.h"
#include "audio/stream_wakeup.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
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
// Whether write requests are served. Read and written with the main loop's lock and the results
// mutex held; the mutex also orders the mixer's state between the starting thread and the
// main-loop thread in a way that race checkers see (the loop's own lock lives in the library).
bool serving = false;

// Handed from the main-loop thread to the render thread.
struct RenderEvents {
    MixerEvents due;
    int error = 0;
    int32_t site = 0;
};
std::mutex events_mutex;
RenderEvents events;

// Frames the server can take now, at most one buffer (lock held); 0 or an error number.
int writable_frames(uint32_t& n) {
    n = 0;
    if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY) {
        const int error = pulse_errno();
        return error ? error : PA_ERR_NOENTITY;
    }
    const size_t writable = pa_stream_writable_size(stream);
    if (writable == static_cast<size_t>(-1)) return pulse_errno();
    n = static_cast<uint32_t>(std::min<size_t>(writable / 4, render_buffer_frames));
    return 0;
}

// Mixes and writes what the server can take (lock held); 0 or an error number with its site.
// n is the number of frames written.
int write_block(uint32_t& n, int32_t& site) {
    site = SITE_PADDING;
    if (const int error = writable_frames(n)) return error;
    if (n == 0) return 0;
    const bool audible = mix_block(block.data(), n);
    if (!audible) std::fill_n(block.begin(), size_t(n) * 2, int16_t{0});
    site = audible ? SITE_RELEASE_AUDIBLE : SITE_RELEASE_SILENT;
    return pa_stream_write(stream, block.data(), n * 4, nullptr, 0, PA_SEEK_RELATIVE) < 0
               ? pulse_errno()
               : 0;
}

// Main-loop thread (or a thread holding the lock): serves one request while serving. A failure
// or the end of the playback ends the serving and hands the rest to the render thread.
void serve_request() {
    std::lock_guard results(pulse_results_mutex());
    if (!serving) return;
    uint32_t n = 0;
    int32_t site = 0;
    const int error = write_block(n, site);
    const MixerEvents due = !error && n > 0 ? advance_block(n) : MixerEvents{};
    if (!error && !due.redraw && !due.end_of_playback) return;
    if (error || due.end_of_playback) serving = false; // the stream is gone or done
    {
        std::lock_guard guard(events_mutex);
        events.due.redraw = events.due.redraw || due.redraw;
        events.due.end_of_playback = events.due.end_of_playback || due.end_of_playback;
        if (error && !events.error) {
            events.error = error;
            events.site = site;
        }
    }
    wakeup.notify();
}

// The server ran out of our data and played silence: the output fell behind its clock.
std::atomic<uint32_t> underflows{0};
void on_underflow(pa_stream*, void*) {
    underflows.fetch_add(1, std::memory_order_relaxed);
}

void on_write_request(pa_stream*, size_t, void*) {
    serve_request();
}

void on_state(pa_stream* s, void*) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) serve_request(); // reports the loss once
    pa_threaded_mainloop_signal(pulse_mainloop(), 0);
}

// Stops serving requests; once this returns no block is mixed until the next start.
void stop_serving() {
    if (!pulse_mainloop()) return;
    PulseLock lock;
    std::lock_guard results(pulse_results_mutex());
    serving = false;
}

int thread_error_number(const std::system_error& e) {
    return e.code().value() ? e.code().value() : EAGAIN;
}

// Runs what the main loop handed over; false when the thread is to end.
bool run_events() {
    RenderEvents taken;
    {
        std::lock_guard guard(events_mutex);
        taken = events;
        events = RenderEvents{};
    }
    if (taken.error) {
        // The stream is gone: one report, and the thread ends (no report per request).
        report_pulse_failure(taken.error, taken.site);
        return false;
    }
    return run_mixer_events(taken.due);
}

void render_thread_main() {
    raise_audio_thread_priority();
    while (!wakeup.wait())
        if (!run_events()) break;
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
        pulse_drop_stream(stream);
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
            pa_stream_set_underflow_callback(stream, on_underflow, nullptr);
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
        if (error) pulse_drop_stream(stream);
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

uint32_t render_underflow_count() {
    return underflows.load(std::memory_order_relaxed);
}

bool render_stream_ready() {
    if (pulse_connected()) {
        PulseLock lock;
        if (stream && pa_stream_get_state(stream) == PA_STREAM_READY) return true;
    }
    return setup_render_stream();
}

bool render_block() {
    uint32_t n = 0;
    int32_t site = 0;
    int error;
    {
        PulseLock lock;
        std::lock_guard results(pulse_results_mutex());
        error = write_block(n, site);
    }
    if (error) {
        report_pulse_failure(error, site);
        return false;
    }
    return n == 0 || finish_block(n);
}

bool render_thread_start(int32_t site) {
    render_thread_join();
    {
        std::lock_guard guard(events_mutex);
        events = RenderEvents{};
    }
    wakeup.reset();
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
    stop_serving();
    wakeup.request_stop();
}

void render_thread_join() {
    if (!render_thread.joinable()) return;
    stop_serving();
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
        error = pulse_cork(stream, false);
        {
            std::lock_guard results(pulse_results_mutex());
            serving = true;
        }
        serve_request(); // a request that came while held back
    }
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
        error = pulse_cork(stream, true);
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
