// The capture role on WASAPI: a shared-mode capture stream, event-driven, on the chosen
// endpoint. At each engine signal its event thread takes the waiting packets in order and
// hands them to the session (a packet flagged silent as a hole of its length); a packet the
// session has no room for is released with 0 frames, so the engine gives it again first at the
// next signal. A lost device is reported to the session once and ends the thread.
#include "audio/audio_backend.h"
#include "audio/audio_failure.h"
#include "audio/wasapi/wasapi_common.h"
#include "audio/wasapi/wasapi_stream.h"

#include <atomic>

namespace {

constexpr int32_t SITE_THREAD_COM = 1629;
constexpr int32_t SITE_THREAD_TASK = 1637;
constexpr int32_t SITE_RELEASE = 1772;
constexpr double CAPTURE_BUFFER_SECONDS = 0.1;

WasapiStream stream;
IAudioCaptureClient* capture_client = nullptr;
// Packets flagged as following a gap: the engine dropped input not taken in time.
std::atomic<uint32_t> discontinuities{0};

enum class Taken { none, some, lost };

// Takes the packets waiting now (lock held). A failed GetBuffer other than a lost device skips
// the rest of this signal without a report; a failed release is returned in release_error.
Taken take_packets(HRESULT& release_error) {
    Taken taken = Taken::none;
    for (;;) {
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        const HRESULT hr = capture_client->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (hr == AUDCLNT_E_DEVICE_INVALIDATED) return Taken::lost;
        if (FAILED(hr) || hr == AUDCLNT_S_BUFFER_EMPTY) return taken;
        const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
        if (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY)
            discontinuities.fetch_add(1, std::memory_order_relaxed);
        const bool accepted =
            frames == 0 || capture_session_packet(
                               silent ? nullptr : reinterpret_cast<const int16_t*>(data), frames);
        const HRESULT released = capture_client->ReleaseBuffer(accepted ? frames : 0);
        if (FAILED(released)) release_error = released;
        if (!accepted || frames == 0) return taken;
        taken = Taken::some;
    }
}

// Whether the stream still exists while no signal comes (lock held).
bool device_lost() {
    UINT32 frames = 0;
    return capture_client->GetNextPacketSize(&frames) == AUDCLNT_E_DEVICE_INVALIDATED;
}

void thread_main(WasapiStream& s) {
    if (const HRESULT hr = wasapi_com_init(); FAILED(hr)) {
        report_audio_failure(static_cast<int>(hr), SITE_THREAD_COM);
        return;
    }
    const HANDLE task = wasapi_enter_audio_task();
    if (!task)
        report_audio_failure(static_cast<int>(HRESULT_FROM_WIN32(GetLastError())),
                             SITE_THREAD_TASK);
    while (wasapi_stream_wait(s)) {
        HRESULT release_error = S_OK;
        bool lost;
        {
            AudioStreamLock lock;
            const Taken taken = take_packets(release_error);
            lost = taken == Taken::lost || (taken == Taken::none && device_lost());
            if (taken == Taken::some) capture_session_delivered();
            if (lost) {
                s.lost = true;
                capture_session_failed(static_cast<int>(AUDCLNT_E_DEVICE_INVALIDATED));
            }
        }
        if (FAILED(release_error))
            report_audio_failure(static_cast<int>(release_error), SITE_RELEASE);
        if (lost) break;
    }
    wasapi_leave_audio_task(task);
    CoUninitialize();
}

} // namespace

int audio_capture_open(const std::string& id, double, uint32_t& rate, AudioOpenStep& step) {
    if (const HRESULT hr = wasapi_com_init(); FAILED(hr)) {
        step = AudioOpenStep::device;
        return static_cast<int>(hr);
    }
    wasapi_stream_close(stream); // its thread uses the capture client
    wasapi_release(capture_client);
    // Packets come once per device period, whatever size the session would like; the buffer
    // holds what arrives while the thread is held up.
    HRESULT hr = wasapi_stream_open(stream, eCapture, id, 0, CAPTURE_BUFFER_SECONDS, step);
    if (SUCCEEDED(hr)) {
        step = AudioOpenStep::service;
        hr = stream.client->GetService(__uuidof(IAudioCaptureClient),
                                       reinterpret_cast<void**>(&capture_client));
    }
    if (SUCCEEDED(hr) && !wasapi_stream_start_thread(stream, thread_main)) hr = E_OUTOFMEMORY;
    if (FAILED(hr)) {
        capture_client = nullptr;
        wasapi_stream_close(stream);
        return static_cast<int>(hr);
    }
    rate = stream.rate;
    return 0;
}

bool audio_capture_usable() {
    return stream.open && !stream.lost;
}

int audio_capture_resume() {
    if (stream.lost) return static_cast<int>(AUDCLNT_E_DEVICE_INVALIDATED);
    return static_cast<int>(wasapi_stream_resume(stream));
}

int audio_capture_pause() {
    return static_cast<int>(wasapi_stream_pause(stream));
}

void audio_capture_flush() {
    wasapi_stream_flush(stream);
}

uint32_t audio_capture_overflows() {
    return discontinuities.load(std::memory_order_relaxed);
}

int wasapi_capture_latency(int64_t& microseconds) {
    if (!stream.open) return static_cast<int>(AUDCLNT_E_NOT_INITIALIZED);
    REFERENCE_TIME latency = 0;
    const HRESULT hr = stream.client->GetStreamLatency(&latency);
    if (FAILED(hr)) return static_cast<int>(hr);
    microseconds = latency / 10;
    return 0;
}
