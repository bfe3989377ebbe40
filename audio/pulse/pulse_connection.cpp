// Server connection: pa_threaded_mainloop started once; a context with PA_CONTEXT_NOAUTOSPAWN,
// replaced by a new one whenever the old one failed or ended. Every wait is on the main loop's
// condition, which the state and operation callbacks signal; a dead server ends every wait.
#include "audio/pulse/pulse_connection.h"

#include "audio/audio_backend.h"
#include "audio/failure_report.h"

#include <cstdlib>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Nice value asked for the audio threads: above the desktop's ordinary programs, below what
// the system's own real-time audio services take.
constexpr int AUDIO_THREAD_NICE = -11;

pa_threaded_mainloop* mainloop = nullptr;
pa_context* context = nullptr;
std::mutex results_mutex;

void signal_loop(pa_context*, void*) {
    pa_threaded_mainloop_signal(mainloop, 0);
}

// The loop's thread serves the streams' requests (the render stream mixes in its callback), so
// it gets the audio threads' priority where the system grants it.
void raise_loop_priority(pa_mainloop_api*, void*) {
    audio_raise_thread_priority();
}

// At exit the loop's thread stops first, so that no callback runs into objects being destroyed.
void stop_mainloop_at_exit() {
    pa_threaded_mainloop_stop(mainloop);
}

bool ensure_mainloop() {
    if (mainloop) return true;
    pa_threaded_mainloop* m = pa_threaded_mainloop_new();
    if (!m) return false;
    mainloop = m; // before the loop's thread starts: its callbacks read it
    if (pa_threaded_mainloop_start(m) < 0) {
        mainloop = nullptr;
        pa_threaded_mainloop_free(m);
        return false;
    }
    std::atexit(stop_mainloop_at_exit);
    pa_threaded_mainloop_lock(m);
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(m), raise_loop_priority, nullptr);
    pa_threaded_mainloop_unlock(m);
    return true;
}

bool context_good(pa_context* c) {
    return c && PA_CONTEXT_IS_GOOD(pa_context_get_state(c));
}

} // namespace

PulseLock::PulseLock() {
    pa_threaded_mainloop_lock(mainloop);
}
PulseLock::~PulseLock() {
    pa_threaded_mainloop_unlock(mainloop);
}

pa_threaded_mainloop* pulse_mainloop() {
    return mainloop;
}
pa_context* pulse_context() {
    return context;
}

bool pulse_connected() {
    if (!mainloop) return false;
    PulseLock lock;
    return context && pa_context_get_state(context) == PA_CONTEXT_READY;
}

namespace {

// A source or sink that came or went; changes of state or volume are not list changes.
void on_subscription(pa_context*, pa_subscription_event_type_t event, uint32_t, void*) {
    const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE)
        device_list_session_changed();
}

// Asks the server for its source and sink announcements (lock held); not waited for.
void watch_devices(pa_context* c) {
    pa_context_set_subscribe_callback(c, on_subscription, nullptr);
    if (pa_operation* op =
            pa_context_subscribe(c,
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                     PA_SUBSCRIPTION_MASK_SOURCE),
                                 nullptr, nullptr))
        pa_operation_unref(op);
}

} // namespace

int pulse_connect() {
    if (!ensure_mainloop()) return PA_ERR_INTERNAL;
    PulseLock lock;
    if (context && pa_context_get_state(context) == PA_CONTEXT_READY) return 0;
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_context* c = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Sorvana");
    if (!c) return PA_ERR_INTERNAL;
    pa_context_set_state_callback(c, signal_loop, nullptr);
    if (pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const int error = pa_context_errno(c);
        pa_context_unref(c);
        return error ? error : PA_ERR_CONNECTIONREFUSED;
    }
    while (pa_context_get_state(c) != PA_CONTEXT_READY && context_good(c))
        pa_threaded_mainloop_wait(mainloop);
    if (pa_context_get_state(c) != PA_CONTEXT_READY) {
        const int error = pa_context_errno(c);
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);
        pa_context_unref(c);
        return error ? error : PA_ERR_CONNECTIONREFUSED;
    }
    context = c;
    watch_devices(c);
    return 0;
}

std::mutex& pulse_results_mutex() {
    return results_mutex;
}

void pulse_stream_done(pa_stream*, int success, void* userdata) {
    std::lock_guard guard(results_mutex);
    if (userdata) *static_cast<int*>(userdata) = success;
    pa_threaded_mainloop_signal(mainloop, 0);
}

bool pulse_wait(pa_operation* op) {
    if (!op) return false;
    // The callbacks cannot run before the wait below releases the loop's lock; this orders our
    // set-up of their result memory before them.
    { std::lock_guard guard(results_mutex); }
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(mainloop);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    std::lock_guard guard(results_mutex); // orders the callback's results before their use
    return done;
}

int pulse_wait_stream_ready(pa_stream* s) {
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_READY) return 0;
        if (!PA_STREAM_IS_GOOD(state)) {
            const int error = pulse_errno();
            return error ? error : PA_ERR_UNKNOWN;
        }
        pa_threaded_mainloop_wait(mainloop);
    }
}

int pulse_errno() {
    if (!context) return PA_ERR_CONNECTIONREFUSED;
    const int error = pa_context_errno(context);
    if (error) return error;
    return context_good(context) ? PA_OK : PA_ERR_CONNECTIONTERMINATED;
}

bool pulse_stream_alive(pa_stream* s) {
    return s && PA_STREAM_IS_GOOD(pa_stream_get_state(s));
}

int pulse_cork(pa_stream* s, bool on) {
    if (!pulse_stream_alive(s)) return PA_ERR_BADSTATE;
    int ok = 0;
    pulse_wait(pa_stream_cork(s, on ? 1 : 0, pulse_stream_done, &ok));
    if (ok) return 0;
    const int error = pulse_errno();
    return error ? error : PA_ERR_UNKNOWN;
}

void pulse_drop_stream(pa_stream*& s) {
    if (!s) return;
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_set_state_callback(s, nullptr, nullptr);
    if (pulse_stream_alive(s)) pa_stream_disconnect(s);
    pa_stream_unref(s);
    s = nullptr;
}

uint32_t audio_failure_code(int error) {
    switch (error) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
        return AUDCLNT_E_SERVICE_NOT_RUNNING;
    case PA_ERR_NOENTITY:
    case PA_ERR_KILLED:
        return AUDCLNT_E_DEVICE_INVALIDATED;
    case PA_ERR_NOTSUPPORTED:
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    case PA_ERR_BUSY:
        return AUDCLNT_E_DEVICE_IN_USE;
    default:
        return static_cast<uint32_t>(error);
    }
}

std::string audio_error_text(int error) {
    return pa_strerror(error);
}

int audio_fault_error(AudioFault fault) {
    return fault == AudioFault::no_device ? PA_ERR_NOENTITY : PA_ERR_CONNECTIONTERMINATED;
}

void audio_raise_thread_priority() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), AUDIO_THREAD_NICE);
}

int audio_connect() {
    return pulse_connect();
}

bool audio_connected() {
    return pulse_connected();
}

// The main loop is made once and kept, so a lock taken before it exists has nothing to guard.
AudioStreamLock::AudioStreamLock() {
    if (mainloop) pa_threaded_mainloop_lock(mainloop);
}
AudioStreamLock::~AudioStreamLock() {
    if (mainloop) pa_threaded_mainloop_unlock(mainloop);
}

int pulse_stream_error() {
    const int error = pulse_errno();
    return error ? error : PA_ERR_NOENTITY;
}

int pulse_stream_failure(pa_stream* s) {
    pa_context* c = pa_stream_get_context(s);
    if (const int error = c ? pa_context_errno(c) : 0) return error;
    return context_good(c) ? PA_ERR_NOENTITY : PA_ERR_CONNECTIONTERMINATED;
}

int pulse_stream_latency(pa_stream* s, int64_t& microseconds) {
    microseconds = 0;
    if (!s || pa_stream_get_state(s) != PA_STREAM_READY) return PA_ERR_BADSTATE;
    if (!pulse_wait(pa_stream_update_timing_info(s, pulse_stream_done, nullptr)))
        return pulse_stream_error();
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(s, &usec, &negative) < 0) {
        const int error = pulse_errno();
        return error ? error : PA_ERR_NODATA;
    }
    microseconds = negative ? -static_cast<int64_t>(usec) : static_cast<int64_t>(usec);
    return 0;
}

int audio_stream_latency(AudioDirection direction, int64_t& microseconds) {
    microseconds = 0;
    if (!pulse_connected()) return PA_ERR_CONNECTIONTERMINATED;
    PulseLock lock;
    return direction == AudioDirection::capture ? pulse_capture_latency(microseconds)
                                                : pulse_render_latency(microseconds);
}
