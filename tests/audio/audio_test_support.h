#pragma once
// Shared by the stream tests: recorders of failure reports and of the capture and playback
// events, raw stereo files for pacat/parec, click onset detection and waits with a bound.
#include "audio/capture_session.h"
#include "audio/render_session.h"
#include "tests/support/capture_entry.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio_test {

// Collects every failure message while alive (reports may come from any thread).
class ReportRecorder {
  public:
    ReportRecorder();
    ~ReportRecorder();
    std::vector<std::string> messages() const;
    void clear();
    // Messages that contain text.
    int count(const std::string& text) const;
};

struct AudioEvent {
    std::string what;      // capture_started, capture_stopped, playback_started, playback_stopped,
                           // playback_not_started
    int32_t last_hop = 0;  // capture_stopped
    bool recorded = false; // capture_stopped
};

// Collects the capture and playback events while alive (it installs their hooks).
class EventRecorder {
  public:
    EventRecorder();
    ~EventRecorder();
    std::vector<AudioEvent> events() const;
    std::vector<std::string> names() const;
    void clear();
};

// Interleaved stereo file of mono samples (both channels the same).
void write_raw_stereo(const std::string& path, const std::vector<int16_t>& mono);
// Left channel of a raw stereo file.
std::vector<int16_t> read_raw_left(const std::string& path);

// 440 Hz (or hz) sine of the given amplitude, after lead_in seconds of silence.
std::vector<int16_t> tone(int rate, double hz, double amplitude, double lead_in, double seconds);

// Sample indices where a click begins: |x| above threshold after at least gap samples below it.
std::vector<size_t> click_onsets(const std::vector<int16_t>& x, int threshold, size_t gap);

// Expects successive onsets `spacing` ± `tolerance` samples apart. An interval may be off only
// where the server reported a dropout (an output underflow or an input overflow: the machine
// fell behind the audio clock, as an overloaded sanitizer run can), at most one per dropout.
void expect_click_spacing(const std::vector<size_t>& onsets, double spacing, double tolerance,
                          uint32_t dropouts);

using test_support::wait_until;

// Index of the capture entry whose server name is name, or -1.
inline int capture_index_of(const std::string& name) {
    return test_support::capture_entry_of(name);
}

} // namespace audio_test
