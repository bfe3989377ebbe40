// The render role on WASAPI: a shared-mode render stream, event-driven, on the default
// multimedia endpoint. At each engine signal its event thread asks the session for a block;
// the session learns the room from the buffer size less GetCurrentPadding and writes into
// blocks got with GetBuffer. A block of zeros is released with the silent flag. A lost device
// is reported to the session once and ends the thread.
#include "audio/audio_backend.h"
#include "audio/audio_failure.h"
#include "audio/wasapi/wasapi_common.h"
#include "audio/wasapi/wasapi_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr int32_t SITE_THREAD_COM = 2454;
constexpr int32_t SITE_THREAD_TASK = 2461;

WasapiStream stream;
IAudioRenderClient* render_client = nullptr;

bool all_zero(const int16_t* frames, uint32_t count) {
    return std::all_of(frames, frames + size_t(count) * 2, [](int16_t v) { return v == 0; });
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
        AudioStreamLock lock;
        UINT32 queued = 0;
        const HRESULT hr = s.client->GetCurrentPadding(&queued);
        if (hr == AUDCLNT_E_DEVICE_INVALIDATED) {
            s.lost = true;
            render_session_failed(static_cast<int>(hr));
            break;
        }
        if (s.running) render_session_request();
    }
    wasapi_leave_audio_task(task);
    CoUninitialize();
}

} // namespace

int audio_render_open(const std::string& id, uint32_t rate, double buffer_seconds, double,
                      AudioRenderFormat& out, AudioOpenStep& step) {
    if (const HRESULT hr = wasapi_com_init(); FAILED(hr)) {
        step = AudioOpenStep::device;
        return static_cast<int>(hr);
    }
    wasapi_stream_close(stream); // its thread uses the render client
    wasapi_release(render_client);
    // The engine asks once per device period; the buffer the session asks for (more than one
    // period) rides over a late turn of the thread without a gap in the sound.
    HRESULT hr = wasapi_stream_open(stream, eRender, id, rate, buffer_seconds, step);
    if (SUCCEEDED(hr)) {
        step = AudioOpenStep::service;
        hr = stream.client->GetService(__uuidof(IAudioRenderClient),
                                       reinterpret_cast<void**>(&render_client));
    }
    if (SUCCEEDED(hr) && !wasapi_stream_start_thread(stream, thread_main)) hr = E_OUTOFMEMORY;
    if (FAILED(hr)) {
        render_client = nullptr;
        wasapi_stream_close(stream);
        return static_cast<int>(hr);
    }
    out.rate = stream.rate;
    out.buffer_frames = stream.buffer_frames;
    return 0;
}

bool audio_render_ready() {
    return stream.open && !stream.lost;
}

int audio_render_resume() {
    if (stream.lost) return static_cast<int>(AUDCLNT_E_DEVICE_INVALIDATED);
    return static_cast<int>(wasapi_stream_resume(stream));
}

int audio_render_pause() {
    return static_cast<int>(wasapi_stream_pause(stream));
}

void audio_render_flush() {
    wasapi_stream_flush(stream);
}

int audio_render_writable_frames(uint32_t& frames) {
    frames = 0;
    if (!stream.open) return static_cast<int>(AUDCLNT_E_NOT_INITIALIZED);
    UINT32 queued = 0;
    const HRESULT hr = stream.client->GetCurrentPadding(&queued);
    if (FAILED(hr)) return static_cast<int>(hr);
    frames = stream.buffer_frames - std::min(queued, stream.buffer_frames);
    return 0;
}

int audio_render_write(const int16_t* frames, uint32_t count) {
    if (!stream.open) return static_cast<int>(AUDCLNT_E_NOT_INITIALIZED);
    if (count == 0) return 0;
    BYTE* block = nullptr;
    HRESULT hr = render_client->GetBuffer(count, &block);
    if (FAILED(hr)) return static_cast<int>(hr);
    DWORD flags = 0;
    if (all_zero(frames, count))
        flags = AUDCLNT_BUFFERFLAGS_SILENT; // the engine plays silence; nothing is copied
    else
        std::memcpy(block, frames, size_t(count) * 4);
    hr = render_client->ReleaseBuffer(count, flags);
    return FAILED(hr) ? static_cast<int>(hr) : 0;
}

uint32_t audio_render_underflows() {
    return 0; // shared-mode clients are not told of the engine's glitches
}

int wasapi_render_latency(int64_t& microseconds) {
    if (!stream.open) return static_cast<int>(AUDCLNT_E_NOT_INITIALIZED);
    REFERENCE_TIME latency = 0;
    UINT32 queued = 0;
    HRESULT hr = stream.client->GetStreamLatency(&latency);
    if (SUCCEEDED(hr)) hr = stream.client->GetCurrentPadding(&queued);
    if (FAILED(hr)) return static_cast<int>(hr);
    microseconds = latency / 10 + int64_t(queued) * 1000000 / stream.rate;
    return 0;
}
