// Connection, errors, threads and the stream lock of the WASAPI backend.
#include "audio/wasapi/wasapi_common.h"

#include "audio/audio_backend.h"

#include <audioclient.h>
#include <avrt.h>

#include <mutex>

namespace {

// Set once by audio_connect and never released or replaced here, so the bare pointer from
// wasapi_enumerator stays usable after enumerator_mutex is let go.
IMMDeviceEnumerator* enumerator = nullptr;
std::mutex enumerator_mutex;
std::mutex stream_mutex;

// AUDCLNT_E_* and AUDCLNT_S_* carry no text in the system's message table; the failure
// reporter names them from its own table.
constexpr uint32_t AUDCLNT_FACILITY = 0x889;

} // namespace

IMMDeviceEnumerator* wasapi_enumerator() {
    std::lock_guard guard(enumerator_mutex);
    return enumerator;
}

HRESULT wasapi_com_init() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE: already initialised; RPC_E_CHANGED_MODE: single-threaded already, which the
    // device objects serve as well.
    if (SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE) return S_OK;
    return hr;
}

std::string wasapi_utf8(const wchar_t* text) {
    if (!text || !*text) return {};
    // The length -1 makes n count the terminator: "abc" gives 4, and the resize below cuts the
    // string to 3. So 1 means empty and 0 a failed conversion.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::wstring wasapi_wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    // With an explicit length no terminator is counted, so nothing is trimmed afterwards; a length
    // of 0 would make the call fail, hence the early return.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

HANDLE wasapi_enter_audio_task() {
    DWORD index = 0;
    // Index 0 asks for a new task group. On failure the result is null and GetLastError holds the
    // reason.
    return AvSetMmThreadCharacteristicsW(L"Audio", &index);
}

void wasapi_leave_audio_task(HANDLE task) {
    if (task) AvRevertMmThreadCharacteristics(task);
}

int audio_connect() {
    // COM is set up per thread, so this comes before the check for an existing enumerator.
    if (const HRESULT hr = wasapi_com_init(); FAILED(hr)) return static_cast<int>(hr);
    // Held across the creation, so two threads connecting at once cannot each make an enumerator.
    std::lock_guard guard(enumerator_mutex);
    if (enumerator) return 0;
    const HRESULT hr =
        CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                         __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator));
    if (FAILED(hr)) {
        enumerator = nullptr;
        return static_cast<int>(hr);
    }
    return 0;
}

bool audio_connected() {
    return wasapi_enumerator() != nullptr;
}

uint32_t audio_failure_code(int error) {
    return static_cast<uint32_t>(error);
}

std::string audio_error_text(int error) {
    const auto code = static_cast<uint32_t>(error);
    // The mask drops the severity and other top bits: 0x88890004 shifts to 0x8889 and masks to
    // 0x889, so the text stays empty.
    if (((code >> 16) & 0x1FFF) == AUDCLNT_FACILITY) return {};
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree below.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n ? wasapi_utf8(text) : std::string();
    if (text) LocalFree(text);
    // System messages usually end in a line break.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

int audio_fault_error(AudioFault fault) {
    switch (fault) {
    case AudioFault::no_device:
        return static_cast<int>(E_INVALIDARG); // what IMMDeviceCollection::Item says
    case AudioFault::disconnected:
        break;
    }
    return static_cast<int>(AUDCLNT_E_SERVICE_NOT_RUNNING);
}

void audio_raise_thread_priority() {
    // A refusal leaves the thread at normal priority, which is all it needs.
    (void)wasapi_enter_audio_task();
}

// The mutex is not recursive: a thread holding one AudioStreamLock must not create another.
AudioStreamLock::AudioStreamLock() {
    stream_mutex.lock();
}

AudioStreamLock::~AudioStreamLock() {
    stream_mutex.unlock();
}
