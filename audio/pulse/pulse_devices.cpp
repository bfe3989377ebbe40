// Device queries on the server: the default source or sink with its rate, the rate of a named
// one, and the source and sink listings in the server's order. Every query waits on the main
// loop; the callbacks write their results under the results mutex.
#include "audio/audio_backend.h"
#include "audio/pulse/pulse_connection.h"

namespace {

// A query passes its result memory to libpulse as userdata, starts the operation under the loop's
// lock and blocks in pulse_wait, which gives the lock up while the callbacks run on the loop's
// thread. An InfoQuery sits on the waiting function's stack, so that function must not return
// before the operation has ended. The default device takes two such round trips: its name first,
// then its rate by that name.
struct InfoQuery {
    PulseDeviceInfo* info = nullptr;
    bool source = true;
    std::string name;
    bool found = false;
};

// A context still connecting also counts as good; null does not.
bool context_good(pa_context* c) {
    return c && PA_CONTEXT_IS_GOOD(pa_context_get_state(c));
}

// A failed request arrives with i null and leaves found false. The name is copied because libpulse
// keeps its strings valid only during the callback.
void take_server_info(pa_context*, const pa_server_info* i, void* userdata) {
    auto* q = static_cast<InfoQuery*>(userdata);
    std::lock_guard guard(pulse_results_mutex());
    if (i) {
        const char* name = q->source ? i->default_source_name : i->default_sink_name;
        q->name = name ? name : "";
        q->found = name != nullptr;
    }
    pa_threaded_mainloop_signal(pulse_mainloop(), 0);
}

// Runs once for the record (eol 0) and again for the end or an error (eol nonzero), which leaves
// found as it was. The extra signal is harmless: pulse_wait checks the operation's state again
// after each wake-up.
template <class Info> void take_rate(pa_context*, const Info* i, int eol, void* userdata) {
    auto* q = static_cast<InfoQuery*>(userdata);
    std::lock_guard guard(pulse_results_mutex());
    if (eol == 0 && i) {
        q->info->rate = i->sample_spec.rate;
        q->found = true;
    }
    pa_threaded_mainloop_signal(pulse_mainloop(), 0);
}

template <class Info> void take_device(pa_context*, const Info* i, int eol, void* userdata) {
    std::lock_guard guard(pulse_results_mutex());
    if (eol == 0 && i) {
        AudioDeviceInfo device;
        device.id = i->name ? i->name : "";
        if (i->description) device.description = i->description;
        static_cast<std::vector<AudioDeviceInfo>*>(userdata)->push_back(std::move(device));
    }
    // Three devices make four calls but one signal, from the closing call.
    if (eol != 0) pa_threaded_mainloop_signal(pulse_mainloop(), 0);
}

} // namespace

int pulse_default_device(bool source, PulseDeviceInfo& out) {
    pa_context* context = pulse_context();
    if (!context_good(context)) return PA_ERR_CONNECTIONTERMINATED;
    out = PulseDeviceInfo{};
    InfoQuery q;
    q.info = &out;
    q.source = source;
    // The operation can succeed while the server has no default device; with no context error that
    // becomes PA_ERR_NOENTITY.
    if (!pulse_wait(pa_context_get_server_info(context, take_server_info, &q)) || !q.found) {
        const int error = pulse_errno();
        return error ? error : PA_ERR_NOENTITY;
    }
    out.name = q.name;
    return pulse_device_rate(source, out.name, out.rate);
}

int pulse_device_rate(bool source, const std::string& name, uint32_t& rate) {
    pa_context* context = pulse_context();
    if (!context_good(context)) return PA_ERR_CONNECTIONTERMINATED;
    PulseDeviceInfo info;
    InfoQuery q;
    q.info = &info;
    pa_operation* op = source ? pa_context_get_source_info_by_name(context, name.c_str(),
                                                                   take_rate<pa_source_info>, &q)
                              : pa_context_get_sink_info_by_name(context, name.c_str(),
                                                                 take_rate<pa_sink_info>, &q);
    // The result can be ignored: a null or cancelled operation leaves found false.
    pulse_wait(op);
    if (!q.found) {
        const int error = pulse_errno();
        return error ? error : PA_ERR_NOENTITY;
    }
    // Written on success only; a failure leaves the caller's rate untouched.
    rate = info.rate;
    return 0;
}

int audio_list_devices(AudioDirection direction, std::vector<AudioDeviceInfo>& out) {
    out.clear();
    if (!pulse_connected()) return PA_ERR_CONNECTIONTERMINATED;
    PulseLock lock;
    pa_context* c = pulse_context();
    const bool sources = direction == AudioDirection::capture;
    if (pulse_wait(sources ? pa_context_get_source_info_list(c, take_device<pa_source_info>, &out)
                           : pa_context_get_sink_info_list(c, take_device<pa_sink_info>, &out)))
        return 0;
    const int error = pulse_errno();
    // Keeps a failed wait from returning 0 when the context itself has no error.
    return error ? error : PA_ERR_UNKNOWN;
}
