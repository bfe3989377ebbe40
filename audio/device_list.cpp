// Device lists from the backend's source and sink listings, in its order. A name is the
// description cut to 127 characters (whole UTF-8 sequences); a longer one is reported once.
#include "audio/device_list.h"

#include "audio/audio_backend.h"
#include "audio/audio_failure.h"
#include "audio/failure_report.h"

#include <atomic>

std::vector<std::string> capture_device_names;
std::vector<std::string> render_device_names;
std::vector<std::string> capture_source_names;
std::vector<std::string> render_sink_names;
std::atomic<void (*)()> device_lists_changed{nullptr};

namespace {

constexpr const char* DEFAULT_ENTRY = "Default Multimedia Device";
constexpr size_t NAME_MAX_CHARS = 127;
constexpr uint32_t INSUFFICIENT_BUFFER_CODE = 0x8007007A;
constexpr int32_t SITE_CONNECT = 3373;
constexpr int32_t SITE_LIST_CAPTURE = 3380;
constexpr int32_t SITE_LIST_RENDER = 3416;
constexpr int32_t SITE_FORMAT_NAME = 1323;

// Both lists restart with one entry each, and list_devices then appends to both for each device,
// so an index into one fits the other.
void reset_list(std::vector<std::string>& names, std::vector<std::string>& ids) {
    names.assign(1, DEFAULT_ENTRY);
    ids.assign(1, "");
}

// Lists sources or sinks on the live connection; false (reported) when the listing failed.
bool list_devices(bool sources) {
    auto& names = sources ? capture_device_names : render_device_names;
    auto& ids = sources ? capture_source_names : render_sink_names;
    // Resetting comes before the connection check, so a lost connection or a failed listing leaves
    // entry 0 alone, not the devices of an earlier listing.
    reset_list(names, ids);
    if (!audio_connected()) return true;
    std::vector<AudioDeviceInfo> found;
    if (const int error =
            audio_list_devices(sources ? AudioDirection::capture : AudioDirection::render, found)) {
        report_audio_failure(error, sources ? SITE_LIST_CAPTURE : SITE_LIST_RENDER);
        return false;
    }
    int cut_names = 0;
    for (const AudioDeviceInfo& device : found) {
        if (!device.description) {
            names.push_back("Unknown");
        } else {
            const std::string_view name = utf8_prefix(*device.description, NAME_MAX_CHARS);
            // The prefix has fewer bytes than the description just when something was cut: 130
            // ASCII characters give 127 < 130 and add 1, while 127 add 0.
            cut_names += name.size() < device.description->size();
            names.emplace_back(name);
        }
        // Unnamed devices get their id here too, which keeps the two lists aligned.
        ids.push_back(device.id);
    }
    // The reports wait until both lists are complete, because report_failure runs a presenter that
    // may be outside code.
    for (int k = 0; k < cut_names; ++k)
        report_failure(INSUFFICIENT_BUFFER_CODE, SITE_FORMAT_NAME,
                       "The data area passed to a system call is too small.");
    return true;
}

} // namespace

bool enumerate_capture_devices() {
    const int error = audio_connect();
    if (error) {
        // This path never reaches list_devices, so the list is reset here.
        reset_list(capture_device_names, capture_source_names);
        report_audio_failure(error, SITE_CONNECT);
        return true;
    }
    return list_devices(true);
}

bool enumerate_render_devices() {
    // Makes no connection itself, so enumerate_capture_devices has to come first.
    return list_devices(false);
}

void device_list_session_changed() {
    // Loading once makes the pointer tested the one called, even if another thread stores null in
    // between.
    if (auto changed = device_lists_changed.load()) changed();
}
