// The WASAPI backend through Wine's audio driver against a private PulseAudio server (started by
// with-pulse.sh): the device lists, a 440 Hz tone played into the default sink and captured from
// its monitor, a tone rendered by the backend and heard in the monitor, and a source unloaded
// while it is captured. The test stands in for the session: it records what the backend
// delivers and serves its render requests with a tone.
#include "audio/audio_backend.h"
#include "audio/wasapi/wasapi_stream.h"
#include "engine/analysis_state.h"
#include "tests/windows/pulse_control.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Guards captured, which capture_session_packet appends to while a test may be polling its size
// through take_captured. The counters beside it are atomics, so they can be read without the lock.
std::mutex captured_mutex;
std::vector<int16_t> captured; // interleaved stereo frames
std::atomic<int> capture_failures{0};
std::atomic<int> capture_failure_error{0};
std::atomic<int> render_failures{0};
std::atomic<double> tone_hz{0.0};
// Plain, not atomic: the render test sets it from the format that audio_render_open returned,
// before it sets tone_hz and resumes the stream.
uint32_t tone_rate = 48000;
// Runs on from one render request to the next, so the sine continues in phase across blocks.
// Starting again at 0 in each block would put a jump at every seam.
uint64_t tone_pos = 0;
std::atomic<uint64_t> rendered_frames{0};

void reset_session_side() {
    std::lock_guard guard(captured_mutex);
    captured.clear();
    capture_failures = 0;
    capture_failure_error = 0;
    render_failures = 0;
    tone_hz = 0.0;
    tone_pos = 0;
    rendered_frames = 0;
}

// Returns a copy, so a test can measure or analyse the samples without holding the lock that
// packet delivery needs.
std::vector<int16_t> take_captured() {
    std::lock_guard guard(captured_mutex);
    return captured;
}

template <class Pred> bool wait_until(Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // Asked once more after the limit, so a condition that came true during the last sleep still
    // counts, and a limit of zero still gets one check.
    return pred();
}

// The pitch the analysis reads from the last second of stereo frames: the median of the hops'
// estimates, 0 when none was voiced.
double analysed_pitch(const std::vector<int16_t>& frames, uint32_t rate) {
    analysis_setup(static_cast<int32_t>(rate));
    HopRange range;
    const uint32_t count = static_cast<uint32_t>(frames.size() / 2);
    analysis_feed_packet(range, frames.data(), count, false);
    std::vector<double> pitches;
    const uint32_t hops = analysis.hop_index.load();
    // Takes at most the last 100 hops: with 250 hops done it reads 150 to 249. The history is a
    // ring, so the modulo turns a hop number into its slot.
    for (uint32_t h = hops > 100 ? hops - 100 : 0; h < hops; ++h) {
        const double p = analysis.pitch_history[h % analysis.history_len];
        if (p > 0) pitches.push_back(p);
    }
    if (pitches.empty()) return 0.0;
    // Only the middle element has to be in its sorted place. For an even count this is the upper
    // of the two middle values: with four pitches, the third smallest.
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

// The note index of the graph's rule (0 = C1) nearest to f.
int note_index(double f) {
    // Semitones above C1 on a logarithmic scale: for 440 Hz, (6.08677 - 3.48747) / 0.0577623 gives
    // 45, which is A4; 660 Hz gives about 52.02 and rounds to 52, E5.
    return static_cast<int>(std::lround((std::log(f) - 3.4874728) / 0.057762265));
}
constexpr int A4 = 45;
constexpr int E5 = 52;

// The id of the first device whose name contains text; "" when none.
std::string device_id(AudioDirection direction, const std::string& text) {
    std::vector<AudioDeviceInfo> devices;
    // A failed listing gives the same empty result as no match, so the caller asserts that the id
    // is not empty before opening it.
    if (audio_list_devices(direction, devices) != 0) return {};
    for (const AudioDeviceInfo& d : devices)
        if (d.description && d.description->find(text) != std::string::npos) return d.id;
    return {};
}

// Each test starts with cleared recordings and a connected backend. The session callbacks below
// write to the globals above, which outlive a single test, hence the reset in SetUp.
class WasapiBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_session_side();
        ASSERT_EQ(audio_connect(), 0);
        ASSERT_TRUE(audio_connected());
    }
    // Runs also after a failed ASSERT in the test body, so both streams are paused whether or not
    // the test got as far as pausing them itself.
    void TearDown() override {
        audio_capture_pause();
        audio_render_pause();
        tone_hz = 0.0;
    }
};

} // namespace

// --- the session's side ---

bool capture_session_packet(const int16_t* frames, uint32_t count) {
    std::lock_guard guard(captured_mutex);
    // A null pointer marks a hole. It is recorded as zeros of the same length, so the recording
    // keeps its timing and its size still measures elapsed audio.
    if (frames)
        captured.insert(captured.end(), frames, frames + size_t(count) * 2);
    else
        captured.insert(captured.end(), size_t(count) * 2, int16_t{0});
    return true;
}
// Nothing to do here: the tests poll captured instead of waiting to be told.
void capture_session_delivered() {}
void capture_session_failed(int error) {
    // Stored before the count goes up, so a test that sees capture_failures above 0 reads the
    // error belonging to that failure.
    capture_failure_error = error;
    ++capture_failures;
}
void render_session_request() {
    uint32_t n = 0;
    if (audio_render_writable_frames(n) != 0 || n == 0) return;
    std::vector<int16_t> block(size_t(n) * 2);
    const double f = tone_hz.load();
    // With tone_hz at 0 the loop does not run: the block stays zero, is still written as silence,
    // and tone_pos stands still.
    for (uint32_t k = 0; k < n && f > 0; ++k, ++tone_pos) {
        const auto v = static_cast<int16_t>(
            8000.0 * std::sin(2.0 * std::numbers::pi * f * double(tone_pos) / tone_rate));
        block[2 * k] = block[2 * k + 1] = v;
    }
    // Only frames the backend accepted are counted, so rendered_frames shows how much was really
    // handed over.
    if (audio_render_write(block.data(), n) == 0) rendered_frames += n;
}
void render_session_failed(int) {
    ++render_failures;
}
void device_list_session_changed() {} // the endpoint list is not followed here

// --- the tests ---

TEST(WasapiFormat, MixFormatForcedToTwoChannelsOf16BitPcm) {
    WAVEFORMATEXTENSIBLE mix{};
    mix.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    mix.Format.nChannels = 6;
    mix.Format.nSamplesPerSec = 48000;
    mix.Format.wBitsPerSample = 32;
    // Six channels of 4 bytes each make 24 bytes per frame.
    mix.Format.nBlockAlign = 24;
    mix.Format.nAvgBytesPerSec = 48000 * 24;
    mix.Format.cbSize = 22;
    mix.Samples.wValidBitsPerSample = 32;
    mix.dwChannelMask = 0x3F; // 5.1
    mix.SubFormat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

    struct Case {
        const char* what;
        WAVEFORMATEX plain;
        bool use_plain;
        uint32_t rate;
        // A chosen rate of 0 keeps the mix format's own rate, so the first case expects 48000 and
        // the third 44100; the second overrides 48000 with 22050.
        uint32_t want_rate;
    };
    WAVEFORMATEX plain{WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 44100 * 8, 8, 32, 0};
    const Case cases[] = {
        {"extensible 5.1 float", {}, false, 0, 48000},
        {"extensible at a chosen rate", {}, false, 22050, 22050},
        {"plain float stereo", plain, true, 0, 44100},
    };
    for (const Case& c : cases) {
        const WAVEFORMATEXTENSIBLE f =
            wasapi_forced_format(c.use_plain ? c.plain : mix.Format, c.rate);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(f.Format.nChannels, 2);
        EXPECT_EQ(f.Format.nSamplesPerSec, c.want_rate);
        // Two channels of 2 bytes make 4 bytes per frame, so 44100 Hz needs 176400 bytes per
        // second. The derived fields must follow the forced layout, not the mix format's.
        EXPECT_EQ(f.Format.nAvgBytesPerSec, c.want_rate * 4);
        EXPECT_EQ(f.Format.nBlockAlign, 4);
        EXPECT_EQ(f.Format.wBitsPerSample, 16);
        EXPECT_EQ(f.Format.cbSize, 22);
        EXPECT_EQ(f.Samples.wValidBitsPerSample, 16);
        EXPECT_EQ(f.dwChannelMask, 0x3u);
        EXPECT_EQ(f.SubFormat.Data1, 1u); // PCM
        EXPECT_EQ(f.SubFormat.Data4[7], 0x71);
    }
}

TEST_F(WasapiBackend, ListsEndpointsWithFriendlyNamesAndIds) {
    for (AudioDirection direction : {AudioDirection::capture, AudioDirection::render}) {
        std::vector<AudioDeviceInfo> devices;
        ASSERT_EQ(audio_list_devices(direction, devices), 0);
        ASSERT_GE(devices.size(), 2u); // the two null sinks, or their monitors
        bool lost = false;
        for (const AudioDeviceInfo& d : devices) {
            EXPECT_FALSE(d.id.empty());
            ASSERT_TRUE(d.description.has_value());
            EXPECT_FALSE(d.description->empty());
            lost = lost || d.description->find("Lost") != std::string::npos;
        }
        EXPECT_TRUE(lost) << "no endpoint of the null sink described as Lost";
        for (size_t a = 0; a < devices.size(); ++a)
            for (size_t b = a + 1; b < devices.size(); ++b)
                EXPECT_NE(devices[a].id, devices[b].id);
    }
}

TEST_F(WasapiBackend, UnknownEndpointIdFailsAtTheDeviceStep) {
    uint32_t rate = 0;
    // Starts at a different step from the expected one, so the check below passes only if the open
    // call sets it.
    AudioOpenStep step = AudioOpenStep::buffer;
    EXPECT_NE(audio_capture_open("{no such endpoint}", 0.01, rate, step), 0);
    EXPECT_EQ(step, AudioOpenStep::device);
    EXPECT_FALSE(audio_capture_usable());
}

TEST_F(WasapiBackend, ToneIntoTheDefaultSinkIsCapturedFromItsMonitorAsA4) {
    // Keeps what pactl printed for the load, since the unload below needs it to name the module.
    const std::string module = pactl("load-module module-sine sink=sorvana_test frequency=440");
    uint32_t rate = 0;
    AudioOpenStep step;
    ASSERT_EQ(audio_capture_open("", 0.01, rate, step), 0);
    EXPECT_GT(rate, 0u);
    ASSERT_EQ(audio_capture_resume(), 0);
    // The size counts samples, not frames: rate * 2 channels * 2 seconds, which is 192000 samples
    // at 48000 Hz.
    EXPECT_TRUE(wait_until([&] { return take_captured().size() >= size_t(rate) * 2 * 2; }, 10s));
    audio_capture_pause();
    pactl("unload-module " + module);
    const std::vector<int16_t> frames = take_captured();
    const double pitch = analysed_pitch(frames, rate);
    EXPECT_EQ(note_index(pitch), A4) << pitch << " Hz";
    // Tighter than the note check, which accepts anything within half a semitone, about 13 Hz at
    // A4.
    EXPECT_NEAR(pitch, 440.0, 3.0);
    EXPECT_EQ(capture_failures.load(), 0);
}

TEST_F(WasapiBackend, RenderedToneIsHeardInTheMonitor) {
    AudioRenderFormat format;
    AudioOpenStep step;
    ASSERT_EQ(audio_render_open("", 0, 0.04, 0.01, format, step), 0);
    EXPECT_GT(format.buffer_frames, 0u);
    // Must come from the granted format, as render_session_request divides by it; a wrong rate
    // would shift the pitch heard in the monitor.
    tone_rate = format.rate;
    tone_hz = 660.0;
    uint32_t rate = 0;
    ASSERT_EQ(audio_capture_open("", 0.01, rate, step), 0);
    ASSERT_EQ(audio_render_resume(), 0);
    ASSERT_EQ(audio_capture_resume(), 0);
    EXPECT_TRUE(wait_until([&] { return take_captured().size() >= size_t(rate) * 2 * 2; }, 10s));
    audio_capture_pause();
    audio_render_pause();
    // More than one second of frames, while about two seconds were captured, which leaves room for
    // start-up.
    EXPECT_GT(rendered_frames.load(), uint64_t(format.rate)); // requests came as it played
    const std::vector<int16_t> frames = take_captured();
    const double pitch = analysed_pitch(frames, rate);
    EXPECT_EQ(note_index(pitch), E5) << pitch << " Hz";
    EXPECT_NEAR(pitch, 660.0, 4.0);
    // Starts at -1 so that the check for a non-negative latency fails unless the call fills it in.
    int64_t latency = -1;
    EXPECT_EQ(audio_stream_latency(AudioDirection::render, latency), 0);
    EXPECT_GE(latency, 0);
    EXPECT_EQ(render_failures.load(), 0);
}

TEST_F(WasapiBackend, SourceUnloadedMidCaptureIsReportedOnceAndEndsTheStream) {
    // The null sink "Lost" that with-pulse.sh made for this: Wine sees only the devices that
    // existed when its audio driver started.
    std::ifstream index_file(pulse_control_dir() + "\\lost-module");
    std::string module;
    // Reading stops at white space, so a line end is not taken into the module number. A file that
    // cannot be read leaves the string empty, which the next line catches.
    index_file >> module;
    ASSERT_FALSE(module.empty());
    const std::string id = device_id(AudioDirection::capture, "Lost");
    ASSERT_FALSE(id.empty());
    uint32_t rate = 0;
    AudioOpenStep step;
    ASSERT_EQ(audio_capture_open(id, 0.01, rate, step), 0);
    ASSERT_EQ(audio_capture_resume(), 0);
    // A tenth of a second of stereo: at 48000 Hz, 9600 samples or 4800 frames. It proves that
    // packets flow before the source is taken away.
    ASSERT_TRUE(wait_until([&] { return take_captured().size() >= size_t(rate) / 5; }, 5s));
    pactl("unload-module " + module);
    EXPECT_TRUE(wait_until([] { return capture_failures.load() > 0; }, 5s));
    std::this_thread::sleep_for(1s); // no second report
    EXPECT_EQ(capture_failures.load(), 1);
    // The code does not fit a positive int, so it is compared as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(capture_failure_error.load()), 0x88890004u);
    EXPECT_FALSE(audio_capture_usable());
    EXPECT_NE(audio_capture_resume(), 0);
    // Pausing a stream that is gone still succeeds, unlike resuming it.
    EXPECT_EQ(audio_capture_pause(), 0);
}
