// Opening a shared-mode stream: endpoint, audio client, a buffer of at least the device's
// default period, the mix format forced to 2-channel 16-bit PCM (the engine converts, as
// AUTOCONVERTPCM asks), the event, and the event thread's start and end.
#include "audio/wasapi/wasapi_stream.h"

#include "audio/wasapi/wasapi_common.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

// KSDATAFORMAT_SUBTYPE_PCM, {00000001-0000-0010-8000-00AA00389B71}.
constexpr GUID SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr DWORD FRONT_PAIR = 0x3; // SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT

// EVENTCALLBACK obliges the client to set an event handle before Start. AUTOCONVERTPCM lets
// Initialize accept the forced format when the engine mixes in another, and SRC_DEFAULT_QUALITY
// picks the better resampler for that conversion.
constexpr DWORD STREAM_FLAGS = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST |
                               AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                               AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
// How long the event thread waits before it asks the stream whether it still exists.
constexpr DWORD LOSS_CHECK_MS = 500;

// On success the caller owns the device reference. An id that converts to an empty string is
// refused here, before GetDevice.
HRESULT open_endpoint(EDataFlow flow, const std::string& id, IMMDevice*& device) {
    IMMDeviceEnumerator* e = wasapi_enumerator();
    if (!e) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    if (id.empty()) return e->GetDefaultAudioEndpoint(flow, eMultimedia, &device);
    const std::wstring wide = wasapi_wide(id);
    if (wide.empty()) return E_INVALIDARG;
    return e->GetDevice(wide.c_str(), &device);
}

// Counts speaker bits: 0x3 has two and is kept, while a 5.1 mask such as 0x3F has six and gets
// replaced.
bool two_channel_mask(DWORD mask) {
    return __builtin_popcount(mask) == 2;
}

} // namespace

WAVEFORMATEXTENSIBLE wasapi_forced_format(const WAVEFORMATEX& mix, uint32_t rate) {
    WAVEFORMATEXTENSIBLE f{};
    // 22 is the number of bytes an extensible format adds to WAVEFORMATEX. With a smaller cbSize
    // the memcpy below would read past the end of the mix format.
    const bool extensible = mix.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix.cbSize >= 22;
    if (extensible) {
        std::memcpy(&f, &mix, sizeof f);
    } else {
        f.Format = mix;
        f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        f.Format.cbSize = 22;
        f.dwChannelMask = FRONT_PAIR;
    }
    // A mask of the mix format's other channel count would not describe two channels.
    if (!two_channel_mask(f.dwChannelMask)) f.dwChannelMask = FRONT_PAIR;
    if (rate) f.Format.nSamplesPerSec = rate;
    f.Format.nChannels = 2;
    f.Format.wBitsPerSample = 16;
    // One frame is 2 channels of 2 bytes. The byte rate must agree with it: 48000 Hz gives 192000
    // bytes per second.
    f.Format.nBlockAlign = 4;
    f.Format.nAvgBytesPerSec = f.Format.nSamplesPerSec * 4;
    f.Samples.wValidBitsPerSample = 16;
    f.SubFormat = SUBTYPE_PCM;
    return f;
}

namespace {

HRESULT open_steps(WasapiStream& s, EDataFlow flow, const std::string& id, uint32_t rate,
                   double buffer_seconds, AudioOpenStep& step) {
    // Each step is named before its call, so an early return leaves the failing one in step.
    step = AudioOpenStep::device;
    IMMDevice* device = nullptr;
    HRESULT hr = open_endpoint(flow, id, device);
    if (FAILED(hr)) return hr;
    step = AudioOpenStep::activate;
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr,
                          reinterpret_cast<void**>(&s.client));
    // Released before the check so that both outcomes drop it; the audio client does not need this
    // reference.
    wasapi_release(device);
    if (FAILED(hr)) {
        s.client = nullptr;
        return hr;
    }
    step = AudioOpenStep::period;
    REFERENCE_TIME period = 0, minimum = 0;
    if (FAILED(hr = s.client->GetDevicePeriod(&period, &minimum))) return hr;
    step = AudioOpenStep::initialize;
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(hr = s.client->GetMixFormat(&mix))) return hr;
    const WAVEFORMATEXTENSIBLE format = wasapi_forced_format(*mix, rate);
    CoTaskMemFree(mix);
    // REFERENCE_TIME counts 100 ns units: 0.05 s becomes 500000, which wins over a 10 ms period of
    // 100000, while 0 s falls back to the period.
    const auto buffer = std::max(period, static_cast<REFERENCE_TIME>(buffer_seconds * 1e7));
    hr = s.client->Initialize(AUDCLNT_SHAREMODE_SHARED, STREAM_FLAGS, buffer, 0, &format.Format,
                              nullptr);
    if (FAILED(hr)) return hr;
    s.rate = format.Format.nSamplesPerSec;
    step = AudioOpenStep::buffer;
    UINT32 frames = 0;
    if (FAILED(hr = s.client->GetBufferSize(&frames))) return hr;
    if (frames == 0) return AUDCLNT_E_BUFFER_SIZE_ERROR;
    s.buffer_frames = frames;
    step = AudioOpenStep::event;
    // Both events are auto-reset and start unsignalled, so each signal releases a single wait.
    s.event = CreateEventExW(nullptr, nullptr, 0, SYNCHRONIZE | EVENT_MODIFY_STATE);
    s.stop = CreateEventExW(nullptr, nullptr, 0, SYNCHRONIZE | EVENT_MODIFY_STATE);
    if (!s.event || !s.stop) return HRESULT_FROM_WIN32(GetLastError());
    // Comes after Initialize, which the call requires, and before any Start.
    return s.client->SetEventHandle(s.event);
}

} // namespace

HRESULT wasapi_stream_open(WasapiStream& s, EDataFlow flow, const std::string& id, uint32_t rate,
                           double buffer_seconds, AudioOpenStep& step) {
    wasapi_stream_close(s);
    // A failure can leave the client or the events already made; the close below frees whatever
    // exists.
    const HRESULT hr = open_steps(s, flow, id, rate, buffer_seconds, step);
    if (FAILED(hr))
        wasapi_stream_close(s);
    else
        s.open = true;
    return FAILED(hr) ? hr : S_OK;
}

namespace {

// The streams whose event threads have run. At exit their threads are stopped and joined
// first, before the objects their callbacks use are destroyed: the handler is registered at the
// first start, after every static object exists, so it runs before their destructors.
std::mutex started_mutex;
// Guarded by started_mutex. The pointers are not owned and are not removed on close, so a listed
// stream must live until the exit handler has run.
std::vector<WasapiStream*> started;

void stop_threads_at_exit() {
    std::lock_guard lock(started_mutex);
    for (WasapiStream* s : started)
        if (s->thread.joinable()) {
            SetEvent(s->stop);
            s->thread.join();
        }
}

void note_started(WasapiStream& s) {
    // The static's initialiser runs once, so reopening streams does not register the handler
    // again.
    static const bool registered = std::atexit(stop_threads_at_exit) == 0;
    (void)registered;
    std::lock_guard lock(started_mutex);
    if (std::find(started.begin(), started.end(), &s) == started.end()) started.push_back(&s);
}

} // namespace

// s.thread must not be joinable here, since assigning over a running std::thread terminates the
// program; wasapi_stream_open ensures this by closing first. lost is cleared before the thread
// exists, so a loss the thread sees at once is not overwritten.
bool wasapi_stream_start_thread(WasapiStream& s, void (*thread_main)(WasapiStream&)) {
    note_started(s);
    s.lost = false;
    try {
        s.thread = std::thread(thread_main, std::ref(s));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// The thread is joined first because it uses the client and both events. It must not be called
// from the event thread, which cannot join itself. Closing an already closed stream does nothing
// harmful, as its pointers and handles are null.
void wasapi_stream_close(WasapiStream& s) {
    if (s.thread.joinable()) {
        SetEvent(s.stop);
        s.thread.join();
    }
    if (s.client && s.running) s.client->Stop();
    s.running = false;
    s.open = false;
    wasapi_release(s.client);
    for (HANDLE* h : {&s.event, &s.stop}) {
        if (*h) CloseHandle(*h);
        *h = nullptr;
    }
    s.rate = 0;
    s.buffer_frames = 0;
}

HRESULT wasapi_stream_resume(WasapiStream& s) {
    if (!s.open) return AUDCLNT_E_NOT_INITIALIZED;
    const HRESULT hr = s.client->Start();
    // Already started counts as success.
    if (hr == AUDCLNT_E_NOT_STOPPED) return S_OK;
    if (SUCCEEDED(hr)) s.running = true;
    return FAILED(hr) ? hr : S_OK;
}

// running is cleared even when Stop fails, so the render thread stops asking for blocks.
HRESULT wasapi_stream_pause(WasapiStream& s) {
    if (!s.client) return S_OK;
    const HRESULT hr = s.client->Stop();
    s.running = false;
    if (hr == AUDCLNT_E_DEVICE_INVALIDATED) return S_OK; // its loss was reported where seen
    return FAILED(hr) ? hr : S_OK;
}

// Reset drops the queued frames but is refused on a started stream, so a flush takes effect only
// after a pause.
void wasapi_stream_flush(WasapiStream& s) {
    if (s.client && !s.running) s.client->Reset();
}

bool wasapi_stream_wait(WasapiStream& s) {
    // stop comes first because the lowest signalled index is returned: when both are set, the
    // thread ends.
    const HANDLE handles[2] = {s.stop, s.event};
    for (;;) {
        const DWORD r = WaitForMultipleObjects(2, handles, FALSE, LOSS_CHECK_MS);
        // A failed wait also ends the thread, which would otherwise spin on the error.
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) return false;
        if (r == WAIT_OBJECT_0 + 1 || r == WAIT_TIMEOUT) return true;
    }
}
