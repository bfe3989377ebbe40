/*
 * Runs audio streams without any device: a clock thread wakes about once a millisecond, hands the
 * capture session one scripted or silent packet, and asks the render session for more frames.
 * Tests set the scene through the fake_audio functions (configuration, packets, failures) and read
 * back what was rendered and which calls were logged. The audio_ functions are what the program
 * calls; they change the same stream state. One non-recursive mutex covers both sides and stays
 * held during the session callbacks. The clock starts at the first successful audio_connect and
 * runs until reset or exit.
 */
#include "tests/support/fake_audio_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Samples are interleaved stereo, so a packet of 960 values is 480 frames. A hole reaches the
// session as a null pointer with its frame count.
struct Packet {
    std::vector<int16_t> frames; // empty: a hole
    uint32_t hole = 0;
};

struct Stream {
    bool open = false;
    bool running = false;
    bool failing = false; // a failure event is due at the next tick
    int failure = 0;
};

// Everything below is guarded by lock_mutex, the fake's AudioStreamLock.
std::mutex lock_mutex;
fake_audio::Config config;
bool connected = false;
Stream capture, render;
std::deque<Packet> script;
std::vector<int16_t> silence;
uint32_t delivered = 0;
uint32_t queued = 0; // frames written and not yet played
// True only while the session is being asked for frames, so that audio_render_write logs just the
// writes made outside a tick.
bool in_request = false;
std::vector<int16_t> rendered;
std::vector<std::string> log;
struct Failure {
    int error = 0;
    AudioOpenStep step = AudioOpenStep::device;
};
// Keyed by the name of the call. Each entry is used once, and scripting the same name again before
// then replaces it.
std::map<std::string, Failure> failures;

std::thread clock_thread;
std::atomic<bool> clock_stop{false};

// A scripted failure of this call (lock held); 0 when none.
int take_failure(const std::string& what, AudioOpenStep* step = nullptr) {
    const auto it = failures.find(what);
    if (it == failures.end()) return 0;
    const Failure f = it->second;
    failures.erase(it);
    if (step) *step = f.step;
    return f.error;
}

// Called with the lock held. A pending failure is handled before the running check, so a paused
// stream reports it too.
void deliver_capture() {
    if (capture.failing) {
        const int error = capture.failure;
        // The stream is cleared before the session is told, after its error was saved. The failure
        // is thus reported once, and the stream must be opened again.
        capture = Stream{};
        capture_session_failed(error);
        return;
    }
    if (!capture.running) return;
    bool taken;
    if (script.empty()) {
        silence.assign(size_t(config.tick_frames) * 2, 0);
        taken = capture_session_packet(silence.data(), config.tick_frames);
    } else {
        const Packet& p = script.front();
        taken = p.frames.empty() ? capture_session_packet(nullptr, p.hole)
                                 : capture_session_packet(
                                       p.frames.data(), static_cast<uint32_t>(p.frames.size() / 2));
        if (taken) script.pop_front(); // else kept for the next tick
    }
    // A refused packet is neither counted nor announced as delivered.
    if (!taken) return;
    ++delivered;
    capture_session_delivered();
}

void serve_render() {
    if (render.failing) {
        const int error = render.failure;
        render = Stream{};
        render_session_failed(error);
        return;
    }
    if (!render.running) return;
    // One tick plays at most what is queued: with 300 frames queued and a tick of 480, 300 are
    // taken and the unsigned count stops at 0 instead of wrapping.
    queued -= std::min(queued, config.tick_frames);
    in_request = true;
    render_session_request();
    in_request = false;
}

// The pace doesn't follow the sample rate: a tick of 441 frames at 44100 Hz carries 10 ms of audio
// in about 1 ms. The lock is released before the sleep so that other threads can get in.
void clock_main() {
    while (!clock_stop.load()) {
        {
            std::lock_guard guard(lock_mutex);
            deliver_capture();
            serve_render();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ensure_clock() {
    if (clock_thread.joinable()) return;
    clock_stop = false;
    clock_thread = std::thread(clock_main);
}

// Must be called without the lock: the clock thread needs it to finish its tick, so joining while
// holding it would deadlock.
void stop_clock() {
    if (!clock_thread.joinable()) return;
    clock_stop = true;
    clock_thread.join();
}

// Defined after the thread and the data it uses, so it is destroyed before them. A std::thread
// destroyed while still joinable would end the process.
struct StopAtExit {
    ~StopAtExit() { stop_clock(); }
} stop_at_exit;

} // namespace

namespace fake_audio {

void reset(const Config& c) {
    stop_clock();
    std::lock_guard guard(lock_mutex);
    config = c;
    connected = false;
    capture = render = Stream{};
    script.clear();
    delivered = 0;
    queued = 0;
    rendered.clear();
    log.clear();
    failures.clear();
}

// Cuts the samples into packets of one tick. With tick_frames 480, 2000 values become packets of
// 960, 960 and 80 values, the last holding 40 frames. tick_frames must be above 0, or the loop
// would not advance.
void queue_capture_samples(const std::vector<int16_t>& stereo_frames) {
    std::lock_guard guard(lock_mutex);
    const size_t step = size_t(config.tick_frames) * 2;
    for (size_t k = 0; k < stereo_frames.size(); k += step) {
        const size_t end = std::min(stereo_frames.size(), k + step);
        script.push_back(Packet{{stereo_frames.begin() + k, stereo_frames.begin() + end}, 0});
    }
}

void queue_capture_hole(uint32_t frames) {
    std::lock_guard guard(lock_mutex);
    script.push_back(Packet{{}, frames});
}

uint32_t delivered_packets() {
    std::lock_guard guard(lock_mutex);
    return delivered;
}

void fail_next(const std::string& what, int error, AudioOpenStep step) {
    std::lock_guard guard(lock_mutex);
    failures[what] = Failure{error, step};
}

// Only marks the stream; the session hears of it from the clock thread at its next tick. Opening
// the stream again before that drops the mark.
void fail_capture_stream(int error) {
    std::lock_guard guard(lock_mutex);
    capture.failing = true;
    capture.failure = error;
}

void fail_render_stream(int error) {
    std::lock_guard guard(lock_mutex);
    render.failing = true;
    render.failure = error;
}

std::vector<int16_t> rendered_left() {
    std::lock_guard guard(lock_mutex);
    std::vector<int16_t> left(rendered.size() / 2);
    for (size_t k = 0; k < left.size(); ++k)
        left[k] = rendered[2 * k];
    return left;
}

std::vector<std::string> calls() {
    std::lock_guard guard(lock_mutex);
    return log;
}

void clear_calls() {
    std::lock_guard guard(lock_mutex);
    log.clear();
}

} // namespace fake_audio

// --- the backend ---

int audio_connect() {
    std::lock_guard guard(lock_mutex);
    log.push_back("connect");
    if (!config.server_up) {
        connected = false;
        return fake_audio::ERROR_DISCONNECTED;
    }
    connected = true;
    ensure_clock();
    return 0;
}

bool audio_connected() {
    std::lock_guard guard(lock_mutex);
    return connected && config.server_up;
}

uint32_t audio_failure_code(int error) {
    return static_cast<uint32_t>(error);
}

std::string audio_error_text(int error) {
    return "fake error " + std::to_string(error);
}

int audio_fault_error(AudioFault fault) {
    return fault == AudioFault::no_device ? fake_audio::ERROR_NO_DEVICE
                                          : fake_audio::ERROR_DISCONNECTED;
}

void audio_raise_thread_priority() {}

// The mutex is not recursive, so the holder must not call the functions here that lock it
// themselves.
AudioStreamLock::AudioStreamLock() {
    lock_mutex.lock();
}
AudioStreamLock::~AudioStreamLock() {
    lock_mutex.unlock();
}

int audio_list_devices(AudioDirection direction, std::vector<AudioDeviceInfo>& out) {
    std::lock_guard guard(lock_mutex);
    if (const int error = take_failure("list")) return error;
    out = direction == AudioDirection::capture ? config.sources : config.sinks;
    return 0;
}

int audio_capture_open(const std::string& id, double, uint32_t& rate, AudioOpenStep& step) {
    std::lock_guard guard(lock_mutex);
    log.push_back("capture_open " + id);
    capture = Stream{};
    step = AudioOpenStep::device;
    // An empty id is accepted without a lookup. An unknown one returns before take_failure, so a
    // scripted open failure stays pending.
    const bool known = id.empty() || std::any_of(config.sources.begin(), config.sources.end(),
                                                 [&](const auto& d) { return d.id == id; });
    if (!known) return fake_audio::ERROR_NO_DEVICE;
    if (const int error = take_failure("capture_open", &step)) return error;
    rate = config.capture_rate;
    capture.open = true;
    return 0;
}

bool audio_capture_usable() {
    std::lock_guard guard(lock_mutex);
    return connected && capture.open;
}

int audio_capture_resume() {
    std::lock_guard guard(lock_mutex);
    log.push_back("capture_resume");
    if (const int error = take_failure("capture_resume")) return error;
    if (!capture.open) return fake_audio::ERROR_DISCONNECTED;
    capture.running = true;
    return 0;
}

int audio_capture_pause() {
    std::lock_guard guard(lock_mutex);
    log.push_back("capture_pause");
    if (!capture.open) return fake_audio::ERROR_DISCONNECTED;
    capture.running = false;
    return 0;
}

void audio_capture_flush() {
    std::lock_guard guard(lock_mutex);
    // Scripted packets stay queued; a flush leaves only its log entry.
    if (capture.open) log.push_back("capture_flush");
}

uint32_t audio_capture_overflows() {
    return 0;
}

int audio_render_open(const std::string& id, uint32_t rate, double, double, AudioRenderFormat& out,
                      AudioOpenStep& step) {
    std::lock_guard guard(lock_mutex);
    log.push_back("render_open " + std::to_string(rate) + (id.empty() ? "" : " " + id));
    render = Stream{};
    queued = 0;
    step = AudioOpenStep::device;
    if (const int error = take_failure("render_open", &step)) return error;
    // A rate of 0 selects the configured render rate; any other is granted as asked.
    out.rate = rate ? rate : config.render_rate;
    out.buffer_frames = config.buffer_frames;
    render.open = true;
    return 0;
}

bool audio_render_ready() {
    std::lock_guard guard(lock_mutex);
    return connected && render.open;
}

int audio_render_resume() {
    std::lock_guard guard(lock_mutex);
    log.push_back("render_resume");
    if (const int error = take_failure("render_resume")) return error;
    if (!render.open) return fake_audio::ERROR_DISCONNECTED;
    render.running = true;
    return 0;
}

int audio_render_pause() {
    std::lock_guard guard(lock_mutex);
    // Pausing a closed render stream succeeds and is not logged, whereas audio_capture_pause logs
    // the call and returns an error.
    if (!render.open) return 0;
    log.push_back("render_pause");
    render.running = false;
    return 0;
}

void audio_render_flush() {
    std::lock_guard guard(lock_mutex);
    if (!render.open) return;
    log.push_back("render_flush");
    // Drops the frames from the queue count only; rendered still holds them.
    queued = 0;
}

// Takes no lock, because the session may call it from within a tick, where the clock thread
// already holds it. Other callers must hold AudioStreamLock.
int audio_render_writable_frames(uint32_t& frames) {
    frames = 0;
    if (!render.open) return fake_audio::ERROR_NO_DEVICE;
    // Writes are not limited to the buffer size, so the min keeps this at 0 when more is queued:
    // buffer 1000 with 1200 queued gives 0.
    frames = config.buffer_frames - std::min(queued, config.buffer_frames);
    return 0;
}

// Needs the lock already held, like audio_render_writable_frames. A scripted failure stores and
// queues nothing.
int audio_render_write(const int16_t* frames, uint32_t count) {
    if (!in_request) log.push_back("render_write");
    if (const int error = take_failure("render_write")) return error;
    rendered.insert(rendered.end(), frames, frames + size_t(count) * 2);
    queued += count;
    return 0;
}

uint32_t audio_render_underflows() {
    return 0;
}

int audio_stream_latency(AudioDirection direction, int64_t& microseconds) {
    std::lock_guard guard(lock_mutex);
    const Stream& s = direction == AudioDirection::capture ? capture : render;
    microseconds = 0;
    if (!s.open) return fake_audio::ERROR_NO_DEVICE;
    microseconds =
        direction == AudioDirection::capture ? config.capture_latency_us : config.render_latency_us;
    return 0;
}
