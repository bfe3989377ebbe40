// Capture stream: a record stream (S16LE, 2 channels, the source's rate, ~10 ms fragments) on
// the chosen source, created corked and kept across stop and start for the same entry. The read
// callback (on the server's main-loop thread, which holds its lock then anyway) takes every
// readable fragment in order into the packet queue (a hole becomes a silent packet of its
// length) and wakes the capture thread once; the capture thread feeds the packets to the
// analysis without ever taking the main loop's lock.
#include "audio/capture_stream.h"
#include "audio/reporting_thread.h"

#include "audio/device_list.h"
#include "audio/failure_report.h"
#include "audio/mixer.h"
#include "audio/packet_queue.h"
#include "audio/pulse_connection.h"
#include "audio/render_stream.h"
#include "audio/stream_wakeup.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

void (*capture_live_redraw)() = nullptr;
int32_t active_device = -1;

namespace {

constexpr int32_t SITE_DEFAULT_ENDPOINT = 1348;
constexpr int32_t SITE_ITEM = 1357;
constexpr int32_t SITE_ACTIVATE = 1366;
constexpr int32_t SITE_INITIALIZE = 1399;
constexpr int32_t SITE_RENDER_THREAD = 1521;
constexpr int32_t SITE_CAPTURE_THREAD = 1533;
constexpr int32_t SITE_RENDER_START = 1541;
constexpr int32_t SITE_CAPTURE_START = 1549;
constexpr int32_t SITE_CAPTURE_STOP = 1565;
constexpr int32_t SITE_RENDER_STOP = 1583;
constexpr double FRAGMENT_SECONDS = 0.010;
constexpr uint32_t QUEUE_SECONDS = 2; // what the capture thread may fall behind without a loss

pa_stream* stream = nullptr;
ReportingThread capture_thread;
StreamWakeup wakeup;
CapturePacketQueue packets;
CaptureUi* capture_ui = nullptr;

// Main-loop thread, lock held. A fragment the queue has no room for stays in the stream's queue
// and is taken at the next callback, after the fragments before it.
// The server dropped input we did not take in time.
std::atomic<uint32_t> overflows{0};
void on_overflow(pa_stream*, void*) {
    overflows.fetch_add(1, std::memory_order_relaxed);
}

void on_read(pa_stream* s, size_t, void*) {
    bool taken = false;
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
        if (!packets.push(static_cast<const int16_t*>(data), static_cast<uint32_t>(bytes / 4)))
            break;
        pa_stream_drop(s);
        taken = true;
    }
    if (taken) wakeup.notify();
}

void on_state(pa_stream*, void*) {
    pa_threaded_mainloop_signal(pulse_mainloop(), 0);
}

void feed(HopRange& range, const std::vector<int16_t>& buf, const CapturePacket& p) {
    AnalysisState& a = analysis;
    analysis_apply_clear_request(range);
    analysis_reserve_recording(p.frames);
    analysis_feed_packet(range, buf.data(), p.frames, p.silent);
    a.redraw_count += p.frames;
    if (a.redraw_count >= a.redraw_interval) {
        if (capture_live_redraw) capture_live_redraw();
        a.redraw_count = 0;
    }
}

void capture_thread_main() {
    raise_audio_thread_priority();
    HopRange range;
    std::vector<int16_t> buf(size_t(analysis.sample_rate) / 5 * 2); // 200 ms, grown if needed
    CapturePacket p;
    while (!wakeup.wait()) {
        while (packets.pop(buf, p))
            feed(range, buf, p);
    }
}

// Source name of a list entry ("" for the default); false when the entry does not exist.
bool source_of_entry(int32_t index, std::string& name) {
    name.clear();
    if (index == 0) return true; // the server's default, listed or not
    if (index < 0 || static_cast<size_t>(index) >= capture_source_names.size()) return false;
    name = capture_source_names[static_cast<size_t>(index)];
    return true;
}

// Makes the record stream for the entry (lock held); 0 or an error number with its site.
int open_stream(int32_t index, int32_t& site, uint32_t& rate) {
    std::string name;
    if (!source_of_entry(index, name) || (index > 0 && name.empty())) {
        site = SITE_ITEM;
        return PA_ERR_NOENTITY;
    }
    int error;
    if (index == 0) {
        PulseDeviceInfo info;
        error = pulse_default_device(true, info);
        rate = info.rate;
        site = SITE_DEFAULT_ENDPOINT;
    } else {
        error = pulse_device_rate(true, name, rate);
        site = SITE_ACTIVATE;
    }
    if (error) return error;
    pulse_drop_stream(stream);
    const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream = pa_stream_new(pulse_context(), "Sorvana capture", &spec, &map);
    site = SITE_ACTIVATE;
    if (!stream) return pulse_errno();
    pa_stream_set_state_callback(stream, on_state, nullptr);
    pa_stream_set_read_callback(stream, on_read, nullptr);
    pa_stream_set_overflow_callback(stream, on_overflow, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(rate * 4 * FRAGMENT_SECONDS) / 4 * 4;
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    auto flags = PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY;
    if (index > 0) flags = flags | PA_STREAM_DONT_MOVE; // a chosen source that goes away fails
    site = SITE_INITIALIZE;
    const char* device = index > 0 ? name.c_str() : nullptr;
    if (pa_stream_connect_record(stream, device, &attr, static_cast<pa_stream_flags_t>(flags)) <
        0) {
        error = pulse_errno();
    } else {
        error = pulse_wait_stream_ready(stream);
    }
    if (error) pulse_drop_stream(stream);
    return error;
}

// Steps 2-9 of a start: connection, stream, analysis sizes. Reported failures return false.
bool set_device_up(int32_t index) {
    if (const int error = pulse_connect()) {
        report_pulse_failure(error, index == 0 ? SITE_DEFAULT_ENDPOINT : SITE_ACTIVATE);
        return false;
    }
    int32_t site = 0;
    uint32_t rate = 0;
    int error;
    {
        PulseLock lock;
        error = open_stream(index, site, rate);
    }
    if (error) {
        report_failure(pulse_failure_code(error), site, pa_strerror(error));
        return false;
    }
    // The same entry opened again after its connection died, at the same rate: the timeline
    // goes on, so the histories and the ring stay as they are.
    const bool same_setup = index == active_device && !analysis.device_setup_stale.load() &&
                            analysis_is_set_up() &&
                            analysis.sample_rate == static_cast<int32_t>(rate);
    if (!same_setup) analysis_setup(static_cast<int32_t>(rate));
    analysis.device_setup_stale = false;
    return true;
}

bool stream_usable() {
    if (!pulse_connected()) return false;
    PulseLock lock;
    return stream && pa_stream_get_state(stream) == PA_STREAM_READY;
}

// Corks (true) or uncorks the record stream; 0 or an error number.
int cork(bool on) {
    if (!pulse_connected()) return PA_ERR_CONNECTIONTERMINATED;
    PulseLock lock;
    return pulse_cork(stream, on);
}

void report_thread_failure(const std::system_error& e, int32_t site) {
    const int number = e.code().value() ? e.code().value() : EAGAIN;
    report_failure(static_cast<uint32_t>(number), site, std::generic_category().message(number));
}

} // namespace

uint32_t capture_overflow_count() {
    return overflows.load(std::memory_order_relaxed);
}

void set_capture_ui(CaptureUi* ui) {
    capture_ui = ui;
}

void capture_start(int32_t device_index) {
    AnalysisState& a = analysis;
    // A stream from a connection that died cannot be restarted: set it up again.
    const bool reuse =
        device_index == active_device && !a.device_setup_stale.load() && stream_usable();
    if (!reuse && !set_device_up(device_index)) return;

    a.capturing = true;
    if (capture_ui) capture_ui->capture_controls_disabled();
    if (a.recording_enabled.load()) analysis_open_recording();

    // Without an output (reported) the capture goes on without the metronome.
    const bool output = render_stream_ready() && render_stream_set_rate();
    if (output) {
        if (!render_thread_start(SITE_RENDER_THREAD)) return;
    }
    click_pos = -1;
    a.play_pos = a.hop_index.load() * static_cast<uint32_t>(a.hop_size);
    if (output) render_block();

    packets.reset(
        std::max<uint32_t>(static_cast<uint32_t>(a.sample_rate) * QUEUE_SECONDS, 1u << 16));
    wakeup.reset();
    try {
        capture_thread.start(capture_thread_main);
    } catch (const std::system_error& e) {
        report_thread_failure(e, SITE_CAPTURE_THREAD);
        return;
    }
    if (output && !render_stream_start(SITE_RENDER_START)) return;
    if (const int error = cork(false)) {
        report_pulse_failure(error, SITE_CAPTURE_START);
        return;
    }
    active_device = device_index;
}

void capture_stop() {
    AnalysisState& a = analysis;
    if (!a.capturing.load()) return; // a start that failed before capturing left nothing
    wakeup.request_stop();
    if (stream_usable()) {
        if (const int error = cork(true)) report_pulse_failure(error, SITE_CAPTURE_STOP);
    }
    if (capture_thread.joinable()) capture_thread.join();
    if (stream_usable()) {
        PulseLock lock;
        pulse_wait(pa_stream_flush(stream, pulse_stream_done, nullptr));
    }
    analysis_finish_capture();

    render_thread_signal_stop();
    render_stream_stop(SITE_RENDER_STOP);
    render_thread_join();
    render_stream_reset();
    click_pos = -1;

    const int32_t last_hop = static_cast<int32_t>(a.hop_index.load()) - 1;
    graph_view.view_hop = last_hop;
    if (capture_ui) {
        capture_ui->horizontal_scroll_set(last_hop, last_hop);
        const double bottom = graph_view.view_log_bottom.load();
        capture_ui->vertical_scroll_set(VSCROLL_RANGE -
                                        static_cast<int32_t>((bottom - LN_C1) * 1000));
        capture_ui->open_menu_enabled();
    }
    if (a.recording_enabled.load()) {
        if (capture_ui) capture_ui->play_and_save_enabled();
        a.play_pos = 0;
    }
    a.capturing = false;
}
