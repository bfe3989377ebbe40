/*
 * Backs the stream tests with recorders for the audio code's hooks, raw sample files and click
 * timing checks. Each recorder clears its list and then installs its hooks; the hooks append under
 * a mutex, and the getters return copies taken under the same mutex. The lists belong to this file
 * and not to the recorder objects, so two recorders of one type alive together would share a list,
 * and the first one destroyed would remove the hooks of both. The sample helpers work on mono
 * int16 vectors, and click_onsets yields the indices that expect_click_spacing judges.
 */
#include "tests/audio/audio_test_support.h"

#include "audio/device_list.h"
#include "audio/failure_report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>

namespace audio_test {

namespace {
std::mutex report_mutex;
std::vector<std::string> reports;
void record_report(const std::string& message) {
    std::lock_guard lock(report_mutex);
    reports.push_back(message);
}
} // namespace

ReportRecorder::ReportRecorder() {
    // Cleared before the hook goes in, so messages left by an earlier recorder are gone and none
    // of the new ones are lost.
    clear();
    failure_presenter = record_report;
}
ReportRecorder::~ReportRecorder() {
    failure_presenter = nullptr;
}

std::vector<std::string> ReportRecorder::messages() const {
    std::lock_guard lock(report_mutex);
    return reports;
}
void ReportRecorder::clear() {
    std::lock_guard lock(report_mutex);
    reports.clear();
}
// Counts messages, not occurrences: one that contains text twice adds 1. It searches the copy from
// messages(), so the mutex is not held during the search.
int ReportRecorder::count(const std::string& text) const {
    int n = 0;
    for (const auto& m : messages())
        n += m.find(text) != std::string::npos;
    return n;
}

namespace {
std::mutex event_mutex;
std::vector<AudioEvent> events_seen;
void record_event(AudioEvent e) {
    std::lock_guard lock(event_mutex);
    events_seen.push_back(std::move(e));
}
} // namespace

EventRecorder::EventRecorder() {
    clear();
    on_capture_started = [] { record_event({"capture_started"}); };
    on_capture_stopped = [](const CaptureStopped& s) {
        // The values follow the field order of AudioEvent: what, last_hop, recorded. The other
        // events leave the last two at their defaults, 0 and false.
        record_event({"capture_stopped", s.last_hop, s.recorded});
    };
    on_playback_started = [] { record_event({"playback_started"}); };
    on_playback_stopped = [] { record_event({"playback_stopped"}); };
    on_playback_not_started = [] { record_event({"playback_not_started"}); };
}
EventRecorder::~EventRecorder() {
    on_capture_started = nullptr;
    on_capture_stopped = nullptr;
    on_playback_started = nullptr;
    on_playback_stopped = nullptr;
    on_playback_not_started = nullptr;
}
std::vector<AudioEvent> EventRecorder::events() const {
    std::lock_guard lock(event_mutex);
    return events_seen;
}
std::vector<std::string> EventRecorder::names() const {
    std::vector<std::string> out;
    for (const auto& e : events())
        out.push_back(e.what);
    return out;
}
void EventRecorder::clear() {
    std::lock_guard lock(event_mutex);
    events_seen.clear();
}

void write_raw_stereo(const std::string& path, const std::vector<int16_t>& mono) {
    std::vector<int16_t> frames(mono.size() * 2);
    for (size_t k = 0; k < mono.size(); ++k)
        frames[2 * k] = frames[2 * k + 1] = mono[k];
    std::ofstream out(path, std::ios::binary);
    // The size is in bytes, two per int16: 3 mono samples become 6 values and 12 bytes.
    out.write(reinterpret_cast<const char*>(frames.data()), frames.size() * 2);
}

std::vector<int16_t> read_raw_left(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<int16_t> left;
    int16_t frame[2];
    // A read that ends inside a frame fails, so an incomplete last frame is dropped. A file that
    // can't be opened gives an empty vector.
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame))
        left.push_back(frame[0]);
    return left;
}

std::vector<int16_t> tone(int rate, double hz, double amplitude, double lead_in, double seconds) {
    const size_t lead = static_cast<size_t>(lead_in * rate);
    std::vector<int16_t> x(lead + static_cast<size_t>(seconds * rate), 0);
    // The phase counts from lead, so the sine starts at zero and the step out of the silence makes
    // no click.
    for (size_t k = lead; k < x.size(); ++k)
        x[k] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(k - lead) / rate)));
    return x;
}

std::vector<size_t> click_onsets(const std::vector<int16_t>& x, int threshold, size_t gap) {
    std::vector<size_t> onsets;
    // Starting with a full gap lets a click at index 0 count. With gap 3 and threshold 10, the
    // samples 50 0 50 0 0 0 50 give onsets 0 and 6: index 2 follows only one quiet sample.
    size_t quiet = gap;
    for (size_t k = 0; k < x.size(); ++k) {
        if (std::abs(int(x[k])) > threshold) {
            if (quiet >= gap) onsets.push_back(k);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

// With spacing 22050 and tolerance 44.1, an interval of 22090 passes and 22100 counts as off.
// Fewer than two onsets give no interval and pass, so callers check the number of onsets
// themselves.
void expect_click_spacing(const std::vector<size_t>& onsets, double spacing, double tolerance,
                          uint32_t dropouts) {
    uint32_t off = 0;
    for (size_t k = 1; k < onsets.size(); ++k) {
        const double interval = double(onsets[k] - onsets[k - 1]);
        if (std::abs(interval - spacing) <= tolerance) continue;
        ++off;
        std::printf("click %zu: %.0f samples after the previous one\n", k, interval);
    }
    if (dropouts) std::printf("the server reported %u dropout(s)\n", dropouts);
    EXPECT_LE(off, dropouts) << off << " click intervals off without a dropout to explain them";
}

} // namespace audio_test
