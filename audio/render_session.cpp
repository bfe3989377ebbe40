// Render session: one render stream on the chosen (by default the default) sink, opened paused, ~40
// ms buffer and ~10 ms requests, opened again at the recording's rate when that differs so that a
// recording plays at its true speed. Each request of the backend is served at once on its delivery
// thread: the mixer fills what the stream can take (writable size = buffer - queued) and the
// block is written, so no other thread wakes per block. The render thread runs what must not
// run on the delivery thread: the mixer's redraw and end hooks and the failure report. A stream
// that failed ends the thread with one report; the next start opens the stream again on a new
// connection.
#include "audio/render_session.h"
#include "audio/reporting_thread.h"

#include "audio/audio_backend.h"
#include "audio/audio_failure.h"
#include "audio/device_list.h"
#include "audio/failure_report.h"
#include "audio/mixer.h"
#include "audio/practice_playback.h"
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
std::atomic<void (*)()> on_playback_started{nullptr};
std::atomic<void (*)()> on_playback_stopped{nullptr};
std::atomic<void (*)()> on_playback_not_started{nullptr};

namespace {

constexpr int32_t SITE_ENDPOINT = 2148;
constexpr int32_t SITE_ACTIVATE = 2170;
constexpr int32_t SITE_PERIOD = 2179;
constexpr int32_t SITE_INITIALIZE = 2205;
constexpr int32_t SITE_BUFFER_SIZE = 2240;
constexpr int32_t SITE_EVENT = 2247;
constexpr int32_t SITE_SERVICE = 2254;
constexpr int32_t SITE_PADDING = 2270;
constexpr int32_t SITE_RELEASE_SILENT = 2384;
constexpr int32_t SITE_RELEASE_AUDIBLE = 2393;
constexpr int32_t SITE_THREAD_CREATE = 2504;
constexpr int32_t SITE_PLAY_START = 2519;
constexpr int32_t SITE_PLAY_STOP = 2536;
constexpr double BUFFER_SECONDS = 0.040;
constexpr double REQUEST_SECONDS = 0.010;

std::vector<int16_t> block; // interleaved frames, render_buffer_frames long
// The chosen device, and the one the open stream plays on (user-interface thread).
std::string chosen_device;
std::string open_device;

// The chosen device while the server lists it, else the default sink ("").
std::string device_to_open() {
    const auto& ids = render_sink_names;
    return std::find(ids.begin(), ids.end(), chosen_device) != ids.end() ? chosen_device
                                                                         : std::string();
}
ReportingThread render_thread;
StreamWakeup wakeup;
// Whether requests are served. Read and written with serving_mutex held, which is also held
// while a block is mixed: it orders the mixer's state between the starting thread and the
// delivery thread, and once serving is off under it no block is being mixed.
std::mutex serving_mutex;
bool serving = false;

// Handed from the main-loop thread to the render thread.
struct RenderEvents {
    MixerEvents due;
    int error = 0;
    int32_t site = 0;
    bool stream_lost = false; // the error is the stream's failure event, not a failed block
};
std::mutex events_mutex;
RenderEvents events;

// Frames the stream can take now, at most one buffer (lock held); 0 or an error number.
int writable_frames(uint32_t& n) {
    uint32_t writable = 0;
    const int error = audio_render_writable_frames(writable);
    n = error ? 0 : std::min(writable, render_buffer_frames);
    return error;
}

// Mixes and writes what the stream can take (lock held); 0 or an error number with its site.
// n is the number of frames written.
int write_block(uint32_t& n, int32_t& site) {
    site = SITE_PADDING;
    if (const int error = writable_frames(n)) return error;
    if (n == 0) return 0;
    const bool audible = mix_block(block.data(), n);
    if (!audible) std::fill_n(block.begin(), size_t(n) * 2, int16_t{0});
    site = audible ? SITE_RELEASE_AUDIBLE : SITE_RELEASE_SILENT;
    return audio_render_write(block.data(), n);
}

// Hands what the render thread is to run over to it.
void hand_over(const MixerEvents& due, int error, int32_t site, bool stream_lost = false) {
    {
        std::lock_guard guard(events_mutex);
        events.stream_lost = events.stream_lost || stream_lost;
        events.due.redraw = events.due.redraw || due.redraw;
        events.due.end_of_playback = events.due.end_of_playback || due.end_of_playback;
        if (error && !events.error) {
            events.error = error;
            events.site = site;
        }
    }
    wakeup.notify();
}

// Delivery thread (or a thread holding the lock): serves one request while serving. A failure
// or the end of the playback ends the serving and hands the rest to the render thread.
void serve_request() {
    std::lock_guard guard(serving_mutex);
    if (!serving) return;
    uint32_t n = 0;
    int32_t site = 0;
    const int error = write_block(n, site);
    const MixerEvents due = !error && n > 0 ? advance_block(n) : MixerEvents{};
    if (!error && !due.redraw && !due.end_of_playback) return;
    if (error || due.end_of_playback) serving = false; // the stream is gone or done
    hand_over(due, error, site);
}

// Stops serving requests; once this returns no block is mixed until the next start.
void stop_serving() {
    std::lock_guard guard(serving_mutex);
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
        report_audio_failure(taken.error, taken.site);
        // A playback whose device went away ends as at the end of the recording. A lost
        // connection leaves it to the user's stop, as it always has; a capture goes on without
        // the click.
        const bool device_lost = taken.stream_lost && !audio_connection_lost(taken.error);
        if (device_lost && analysis.playing.exchange(false))
            if (auto ended = mixer_end_of_playback.load()) ended();
        return false;
    }
    return run_mixer_events(taken.due);
}

void render_thread_main() {
    audio_raise_thread_priority();
    while (!wakeup.wait())
        if (!run_events()) break;
}

} // namespace

int32_t open_site(AudioOpenStep step) {
    switch (step) {
    case AudioOpenStep::device:
        return SITE_ENDPOINT;
    case AudioOpenStep::activate:
        return SITE_ACTIVATE;
    case AudioOpenStep::initialize:
        return SITE_INITIALIZE;
    case AudioOpenStep::period:
        return SITE_PERIOD;
    case AudioOpenStep::event:
        return SITE_EVENT;
    case AudioOpenStep::service:
        return SITE_SERVICE;
    default:
        return SITE_BUFFER_SIZE;
    }
}

// Opens the stream on the chosen device at rate (0: the device's own rate).
static bool open_render_stream(uint32_t rate) {
    if (const int error = audio_connect()) {
        report_audio_failure(error, SITE_ENDPOINT);
        return false;
    }
    AudioRenderFormat format;
    AudioOpenStep step = AudioOpenStep::device;
    open_device = chosen_device;
    if (const int error =
            audio_render_open(chosen_device, rate, BUFFER_SECONDS, REQUEST_SECONDS, format, step)) {
        render_buffer_frames = 0;
        report_audio_failure(error, open_site(step));
        return false;
    }
    render_rate = static_cast<int32_t>(format.rate);
    render_buffer_frames = format.buffer_frames;
    block.assign(size_t(render_buffer_frames) * 2, 0);
    return true;
}

bool setup_render_stream() {
    return open_render_stream(0);
}

void setup_render_stream_if_connected() {
    if (audio_connected()) setup_render_stream();
}

uint32_t render_underflow_count() {
    return audio_render_underflows();
}

bool ensure_render_stream() {
    return (audio_render_ready() && open_device == device_to_open()) || setup_render_stream();
}

void render_session_relisted() {
    // A stream in use keeps its device until the next start (ensure_render_stream); with no
    // stream open yet the first set-up opens it there.
    if (!analysis.capturing.load() && !analysis.playing.load() && !render_thread_running() &&
        audio_render_ready() && open_device != device_to_open())
        setup_render_stream();
}

void render_session_set_device(const std::string& id) {
    chosen_device = id;
    render_session_relisted();
}

const std::string& render_session_device() {
    return chosen_device;
}

void render_session_request() {
    serve_request();
}

// The loss is handed to the render thread as a failed request would be: one report, and the
// thread ends.
void render_session_failed(int error) {
    std::lock_guard guard(serving_mutex);
    if (!serving) return;
    serving = false;
    hand_over(MixerEvents{}, error, SITE_PADDING, true);
}

bool render_block() {
    uint32_t n = 0;
    int32_t site = 0;
    int error;
    {
        AudioStreamLock lock;
        std::lock_guard guard(serving_mutex);
        error = write_block(n, site);
    }
    if (error) {
        report_audio_failure(error, site);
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
    const int error = audio_render_resume();
    {
        AudioStreamLock lock;
        {
            std::lock_guard guard(serving_mutex);
            serving = true;
        }
        serve_request(); // a request that came while held back
    }
    if (error) {
        report_audio_failure(error, site);
        return false;
    }
    return true;
}

void render_stream_stop(int32_t site) {
    if (const int error = audio_render_pause()) report_audio_failure(error, site);
}

void render_stream_reset() {
    audio_render_flush();
}

void start_playback() {
    if (auto started = on_playback_started.load()) started();
    // A failed set-up has reported why; there is nothing to play on.
    if (!ensure_render_stream() || !render_stream_set_rate()) {
        if (auto not_started = on_playback_not_started.load()) not_started();
        return;
    }
    if (!render_thread_start(SITE_THREAD_CREATE)) return;
    click_pos = -1;
    // A loop, speed or transposition: the practice playback plays instead of the plain one.
    if (practice_playback_begin(analysis.recording,
                                analysis.recorded_len.load(std::memory_order_acquire),
                                analysis.play_pos.load(), render_rate))
        analysis.play_pos = practice_span().begin;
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
    practice_playback_end();
    if (auto stopped = on_playback_stopped.load()) stopped();
}
