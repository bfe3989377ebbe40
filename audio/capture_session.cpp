// Capture session: the capture stream on the chosen entry, created paused and kept across stop
// and start for the same entry. The backend delivers every packet in order into the packet queue
// (a hole as a silent packet of its length) and the session wakes the capture thread once per
// delivery; the capture thread feeds the packets to the analysis without ever taking the
// backend's lock. Start and stop also run the render thread for the metronome.
#include "audio/capture_session.h"
#include "audio/reporting_thread.h"

#include "audio/audio_backend.h"
#include "audio/audio_failure.h"
#include "audio/device_list.h"
#include "audio/failure_report.h"
#include "audio/latency_compensation.h"
#include "audio/mixer.h"
#include "audio/packet_queue.h"
#include "audio/render_session.h"
#include "audio/stream_wakeup.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

std::atomic<void (*)()> capture_live_redraw{nullptr};
std::atomic<void (*)()> capture_device_lost{nullptr};
std::atomic<void (*)()> on_capture_started{nullptr};
std::atomic<void (*)(const CaptureStopped&)> on_capture_stopped{nullptr};
int32_t active_device = -1;
namespace {
std::string active_source; // the server's name of active_device's source ("" for entry 0)
}

namespace {

constexpr int32_t SITE_DEFAULT_ENDPOINT = 1348;
constexpr int32_t SITE_ITEM = 1357;
constexpr int32_t SITE_ACTIVATE = 1366;
constexpr int32_t SITE_PERIOD = 1376;
constexpr int32_t SITE_INITIALIZE = 1399;
constexpr int32_t SITE_EVENT = 1483;
constexpr int32_t SITE_SERVICE = 1490;
constexpr int32_t SITE_RENDER_THREAD = 1521;
constexpr int32_t SITE_CAPTURE_THREAD = 1533;
constexpr int32_t SITE_RENDER_START = 1541;
constexpr int32_t SITE_CAPTURE_START = 1549;
constexpr int32_t SITE_CAPTURE_STOP = 1565;
constexpr int32_t SITE_RENDER_STOP = 1583;
constexpr int32_t SITE_RELEASE_BUFFER = 1772; // the capture thread's per-packet site
constexpr double FRAGMENT_SECONDS = 0.010;
constexpr uint32_t QUEUE_SECONDS = 2; // what the capture thread may fall behind without a loss
// The click lead is measured once the streams have run for a few packets, then about every
// quarter second.
constexpr uint32_t LEAD_FOLLOW_PACKETS = 25;
constexpr uint32_t LEAD_FIRST_PACKET = 5;

ReportingThread capture_thread;
StreamWakeup wakeup;
CapturePacketQueue packets;
std::atomic<uint32_t> stream_failures{0};
// The error of a device loss of the running capture that the program has not taken yet.
std::atomic<int> device_loss{0};

void feed(HopRange& range, const std::vector<int16_t>& buf, const CapturePacket& p) {
    AnalysisState& a = analysis;
    analysis_apply_clear_request(range);
    analysis_reserve_recording(p.frames);
    analysis_feed_packet(range, buf.data(), p.frames, p.silent);
    a.redraw_count += p.frames;
    if (a.redraw_count >= a.redraw_interval) {
        if (auto redraw = capture_live_redraw.load()) redraw();
        a.redraw_count = 0;
    }
}

void capture_thread_main() {
    audio_raise_thread_priority();
    HopRange range;
    std::vector<int16_t> buf(size_t(analysis.sample_rate) / 5 * 2); // 200 ms, grown if needed
    CapturePacket p;
    uint32_t fed = 0;
    while (!wakeup.wait()) {
        while (packets.pop(buf, p)) {
            feed(range, buf, p);
            // Only a compensated metronome reads the lead; each measurement asks the server ten
            // times.
            if (++fed % LEAD_FOLLOW_PACKETS == LEAD_FIRST_PACKET && click_lead_wanted())
                click_lead_follow();
        }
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

// Site of a failed step of opening the stream for the entry.
int32_t open_site(int32_t index, AudioOpenStep step) {
    switch (step) {
    case AudioOpenStep::device:
        return index == 0 ? SITE_DEFAULT_ENDPOINT : SITE_ACTIVATE;
    case AudioOpenStep::activate:
        return SITE_ACTIVATE;
    case AudioOpenStep::period:
        return SITE_PERIOD;
    case AudioOpenStep::event:
        return SITE_EVENT;
    case AudioOpenStep::service:
        return SITE_SERVICE;
    default:
        return SITE_INITIALIZE;
    }
}

// Makes the capture stream for the entry; 0 or an error number with its site.
int open_stream(int32_t index, int32_t& site, uint32_t& rate) {
    std::string name;
    if (!source_of_entry(index, name) || (index > 0 && name.empty())) {
        site = SITE_ITEM;
        return audio_fault_error(AudioFault::no_device);
    }
    AudioOpenStep step = AudioOpenStep::device;
    const int error = audio_capture_open(name, FRAGMENT_SECONDS, rate, step);
    site = open_site(index, step);
    return error;
}

// Steps 2-9 of a start: connection, stream, analysis sizes. Reported failures return false.
bool set_device_up(int32_t index) {
    if (const int error = audio_connect()) {
        report_audio_failure(error, index == 0 ? SITE_DEFAULT_ENDPOINT : SITE_ACTIVATE);
        return false;
    }
    int32_t site = 0;
    uint32_t rate = 0;
    if (const int error = open_stream(index, site, rate)) {
        report_audio_failure(error, site);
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

void report_thread_failure(const std::system_error& e, int32_t site) {
    const int number = e.code().value() ? e.code().value() : EAGAIN;
    report_failure(static_cast<uint32_t>(number), site, std::generic_category().message(number));
}

// A start that failed once capturing (reported): stopped again as 停止 does, so that nothing
// is left half running. The stream is set up again at the next start.
bool abandon_start() {
    capture_stop();
    active_device = -1;
    return false;
}

} // namespace

bool capture_session_packet(const int16_t* frames, uint32_t count) {
    if (!packets.push(frames, count)) return false;
    click_lead_delivered(count);
    return true;
}

void capture_session_delivered() {
    wakeup.notify();
}

// A lost device ends the capture: the program is told, and on its own thread it reports the
// loss and stops the capture. A lost connection leaves the capture running until it is stopped
// (the render stream, failing with it, has said why); the stop is harmless then.
void capture_session_failed(int error) {
    stream_failures.fetch_add(1, std::memory_order_relaxed);
    if (audio_connection_lost(error) || !analysis.capturing.load()) return;
    int none = 0;
    if (device_loss.compare_exchange_strong(none, error))
        if (auto lost = capture_device_lost.load()) lost();
}

int capture_take_device_loss() {
    return device_loss.exchange(0);
}

void report_capture_device_loss(int error) {
    report_audio_failure(error, SITE_RELEASE_BUFFER);
}

uint32_t capture_stream_failure_count() {
    return stream_failures.load(std::memory_order_relaxed);
}

uint32_t capture_overflow_count() {
    return audio_capture_overflows();
}

bool capture_start(int32_t device_index) {
    AnalysisState& a = analysis;
    // A stream from a connection that died cannot be restarted: set it up again.
    const bool reuse =
        device_index == active_device && !a.device_setup_stale.load() && audio_capture_usable();
    if (!reuse && !set_device_up(device_index)) return false;
    device_loss = 0; // a loss of an earlier capture not taken yet concerns this one no more

    a.capturing = true;
    if (auto started = on_capture_started.load()) started();
    if (a.recording_enabled.load()) analysis_open_recording();

    // Without an output (reported) the capture goes on without the metronome.
    const bool output = ensure_render_stream() && render_stream_set_rate() &&
                        render_thread_start(SITE_RENDER_THREAD);
    click_pos = -1;
    a.play_pos = a.hop_index.load() * static_cast<uint32_t>(a.hop_size);
    click_lead_start(a.play_pos.load(), a.sample_rate);
    if (output) render_block();

    packets.reset(
        std::max<uint32_t>(static_cast<uint32_t>(a.sample_rate) * QUEUE_SECONDS, 1u << 16));
    wakeup.reset();
    try {
        capture_thread.start(capture_thread_main);
    } catch (const std::system_error& e) {
        report_thread_failure(e, SITE_CAPTURE_THREAD);
        return abandon_start();
    }
    if (output) render_stream_start(SITE_RENDER_START); // a failure leaves the click out
    if (const int error = audio_capture_resume()) {
        report_audio_failure(error, SITE_CAPTURE_START);
        return abandon_start();
    }
    active_device = device_index;
    source_of_entry(device_index, active_source);
    return true;
}

void capture_devices_relisted() {
    if (active_device <= 0) return; // none yet, or the default, whatever it now is
    const auto& names = capture_source_names;
    const auto found = std::find(names.begin() + 1, names.end(), active_source);
    active_device = found == names.end() ? -1 : static_cast<int32_t>(found - names.begin());
}

void capture_stop() {
    AnalysisState& a = analysis;
    if (!a.capturing.load()) return; // a start that failed before capturing left nothing
    wakeup.request_stop();
    if (audio_capture_usable()) {
        if (const int error = audio_capture_pause()) report_audio_failure(error, SITE_CAPTURE_STOP);
    }
    if (capture_thread.joinable()) capture_thread.join();
    audio_capture_flush();
    analysis_finish_capture();

    render_thread_signal_stop();
    render_stream_stop(SITE_RENDER_STOP);
    render_thread_join();
    render_stream_reset();
    click_pos = -1;

    const int32_t last_hop = static_cast<int32_t>(a.hop_index.load()) - 1;
    graph_view.view_hop = last_hop;
    const bool recorded = a.recording_enabled.load();
    if (auto stopped = on_capture_stopped.load()) stopped(CaptureStopped{last_hop, recorded});
    if (recorded) a.play_pos = 0;
    a.capturing = false;
}
