#pragma once
// One shared-mode, event-driven stream of 2-channel 16-bit PCM on an endpoint, and the event
// thread that serves it; the capture and the render role each keep one.
#include "audio/audio_backend.h"

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <string>
#include <thread>

struct WasapiStream {
    IAudioClient* client = nullptr;
    HANDLE event = nullptr; // the engine signals it when it has a packet or wants a block
    HANDLE stop = nullptr;  // ends the event thread
    std::thread thread;
    uint32_t rate = 0;
    uint32_t buffer_frames = 0;
    bool open = false;                // set up completely
    std::atomic<bool> running{false}; // started
    std::atomic<bool> lost{false};    // the device went away; reported once

    // The event thread is joined at exit before this (wasapi_stream_start_thread); one still
    // joinable here is told to end and left to the system (a joinable std::thread would abort
    // the exit).
    ~WasapiStream() {
        if (thread.joinable()) {
            SetEvent(stop);
            thread.detach();
        }
    }
};

// The endpoint's mix format with 2 channels of 16-bit PCM forced (the rate too, when rate is
// not 0): an extensible format whatever form the mix format has.
WAVEFORMATEXTENSIBLE wasapi_forced_format(const WAVEFORMATEX& mix, uint32_t rate);

// Opens s on the endpoint with this id ("" for the default multimedia endpoint of flow) at
// rate (0: the endpoint's own) with a buffer of buffer_seconds, at least the device's default
// period (the engine signals once per period whatever the buffer); the stream stays
// stopped. S_OK, or the failure with the step that failed (s is then closed). Replaces what s
// held.
HRESULT wasapi_stream_open(WasapiStream& s, EDataFlow flow, const std::string& id, uint32_t rate,
                           double buffer_seconds, AudioOpenStep& step);
// Starts the event thread on s: thread_main(s) runs until s.stop is set.
bool wasapi_stream_start_thread(WasapiStream& s, void (*thread_main)(WasapiStream&));
// Ends the event thread and releases everything s holds.
void wasapi_stream_close(WasapiStream& s);

HRESULT wasapi_stream_resume(WasapiStream& s);
HRESULT wasapi_stream_pause(WasapiStream& s);
void wasapi_stream_flush(WasapiStream& s);

// Waits for the stream's event (true) or its stop (false). A wait that times out also returns
// true, so that the thread asks the stream and sees a lost device even when no event comes.
bool wasapi_stream_wait(WasapiStream& s);
