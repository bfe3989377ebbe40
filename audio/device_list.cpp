// Device lists from the server's source and sink listings, in the server's order. A name is the
// description cut to 127 characters (whole UTF-8 sequences); a longer one is reported once.
#include "audio/device_list.h"

#include "audio/failure_report.h"
#include "audio/pulse_connection.h"

#include <cstring>

std::vector<std::string> capture_device_names;
std::vector<std::string> render_device_names;
std::vector<std::string> capture_source_names;
std::vector<std::string> render_sink_names;

namespace {

constexpr const char* DEFAULT_ENTRY = "Default Multimedia Device";
constexpr size_t NAME_MAX_CHARS = 127;
constexpr uint32_t INSUFFICIENT_BUFFER_CODE = 0x8007007A;
constexpr int32_t SITE_CONNECT = 3373;
constexpr int32_t SITE_LIST_CAPTURE = 3380;
constexpr int32_t SITE_LIST_RENDER = 3416;
constexpr int32_t SITE_FORMAT_NAME = 1323;

struct Listing {
    std::vector<std::string>* names;
    std::vector<std::string>* ids;
    int cut_names = 0; // reported after the listing, outside the main loop's thread
};

// The first max characters of a UTF-8 text; cut is set when it had more.
std::string first_chars(const char* text, size_t max, bool& cut) {
    size_t bytes = 0, chars = 0;
    const size_t len = std::strlen(text);
    while (bytes < len && chars < max) {
        ++bytes;
        while (bytes < len && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
            ++bytes;
        ++chars;
    }
    cut = bytes < len;
    return std::string(text, bytes);
}

void add_entry(Listing* l, const char* id, const char* description) {
    bool cut = false;
    l->names->push_back(description ? first_chars(description, NAME_MAX_CHARS, cut) : "Unknown");
    l->ids->push_back(id ? id : "");
    if (cut) ++l->cut_names;
}

template <class Info> void take_device(pa_context*, const Info* i, int eol, void* userdata) {
    std::lock_guard guard(pulse_results_mutex());
    if (eol == 0 && i) add_entry(static_cast<Listing*>(userdata), i->name, i->description);
    if (eol != 0) pa_threaded_mainloop_signal(pulse_mainloop(), 0);
}

void reset_list(std::vector<std::string>& names, std::vector<std::string>& ids) {
    names.assign(1, DEFAULT_ENTRY);
    ids.assign(1, "");
}

// Lists sources or sinks on the live connection; false (reported) when the listing failed.
bool list_devices(bool sources) {
    auto& names = sources ? capture_device_names : render_device_names;
    auto& ids = sources ? capture_source_names : render_sink_names;
    reset_list(names, ids);
    if (!pulse_connected()) return true;
    std::vector<std::string> found_names, found_ids;
    Listing listing{&found_names, &found_ids};
    bool done;
    int error = 0;
    {
        PulseLock lock;
        pa_context* c = pulse_context();
        done = pulse_wait(
            sources ? pa_context_get_source_info_list(c, take_device<pa_source_info>, &listing)
                    : pa_context_get_sink_info_list(c, take_device<pa_sink_info>, &listing));
        if (!done) error = pulse_errno();
    }
    if (!done) {
        report_pulse_failure(error ? error : PA_ERR_UNKNOWN,
                             sources ? SITE_LIST_CAPTURE : SITE_LIST_RENDER);
        return false;
    }
    for (int k = 0; k < listing.cut_names; ++k)
        report_failure(INSUFFICIENT_BUFFER_CODE, SITE_FORMAT_NAME,
                       "The data area passed to a system call is too small.");
    names.insert(names.end(), found_names.begin(), found_names.end());
    ids.insert(ids.end(), found_ids.begin(), found_ids.end());
    return true;
}

} // namespace

bool enumerate_capture_devices() {
    const int error = pulse_connect();
    if (error) {
        reset_list(capture_device_names, capture_source_names);
        report_pulse_failure(error, SITE_CONNECT);
        return true;
    }
    return list_devices(true);
}

bool enumerate_render_devices() {
    return list_devices(false);
}
