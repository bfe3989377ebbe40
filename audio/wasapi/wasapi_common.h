#pragma once
// What the WASAPI backend's parts share: the device enumerator (made once by audio_connect,
// kept for the run), COM on the calling thread, text conversions, and the one lock that the
// event threads hold while they call the session.
#include <windows.h>

#include <mmdeviceapi.h>

#include <cstdint>
#include <string>

// The enumerator; null before the first successful audio_connect.
IMMDeviceEnumerator* wasapi_enumerator();
// Announces endpoint changes to the session from then on (once; wasapi_device_watch.cpp).
void wasapi_watch_devices(IMMDeviceEnumerator* enumerator);
// COM in the multithreaded apartment on the calling thread, or the apartment the thread
// already has (Qt makes the user-interface thread single-threaded; the audio objects serve
// both). S_OK, or the failure.
HRESULT wasapi_com_init();

std::string wasapi_utf8(const wchar_t* text);
std::wstring wasapi_wide(const std::string& utf8);

// Releases a COM pointer and sets it null; nothing when it is null.
template <class T> void wasapi_release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The multimedia class scheduler's "Audio" task for the calling thread; null when refused
// (GetLastError tells why).
HANDLE wasapi_enter_audio_task();
void wasapi_leave_audio_task(HANDLE task);
