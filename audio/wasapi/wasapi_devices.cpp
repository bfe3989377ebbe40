// Device listing on WASAPI: the active capture or render endpoints in the enumerator's order,
// each with its endpoint id (what the open functions take) and its friendly name (none when
// the property is not a wide string or cannot be read), and the stream latency query.
#include "audio/audio_backend.h"
#include "audio/wasapi/wasapi_common.h"

#include <audioclient.h>
#include <propsys.h>

namespace {

// {A45C254E-DF1C-4EFD-8020-67D146A850E0}, 14
const PROPERTYKEY FRIENDLY_NAME = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

AudioDeviceInfo describe(IMMDevice* device) {
    AudioDeviceInfo info;
    wchar_t* id = nullptr;
    if (SUCCEEDED(device->GetId(&id))) info.id = wasapi_utf8(id);
    CoTaskMemFree(id);
    IPropertyStore* store = nullptr;
    if (FAILED(device->OpenPropertyStore(STGM_READ, &store))) return info;
    PROPVARIANT value;
    PropVariantInit(&value);
    if (SUCCEEDED(store->GetValue(FRIENDLY_NAME, &value)) && value.vt == VT_LPWSTR)
        info.description = wasapi_utf8(value.pwszVal);
    PropVariantClear(&value);
    wasapi_release(store);
    return info;
}

} // namespace

int wasapi_capture_latency(int64_t& microseconds);
int wasapi_render_latency(int64_t& microseconds);

int audio_list_devices(AudioDirection direction, std::vector<AudioDeviceInfo>& out) {
    out.clear();
    IMMDeviceEnumerator* e = wasapi_enumerator();
    if (!e) return static_cast<int>(AUDCLNT_E_SERVICE_NOT_RUNNING);
    wasapi_watch_devices(e);
    IMMDeviceCollection* devices = nullptr;
    HRESULT hr = e->EnumAudioEndpoints(direction == AudioDirection::capture ? eCapture : eRender,
                                       DEVICE_STATE_ACTIVE, &devices);
    if (FAILED(hr)) return static_cast<int>(hr);
    UINT count = 0;
    hr = devices->GetCount(&count);
    for (UINT k = 0; SUCCEEDED(hr) && k < count; ++k) {
        IMMDevice* device = nullptr;
        // An endpoint that cannot be opened keeps its place, without id or name.
        if (SUCCEEDED(devices->Item(k, &device))) {
            out.push_back(describe(device));
            wasapi_release(device);
        } else {
            out.emplace_back();
        }
    }
    wasapi_release(devices);
    return FAILED(hr) ? static_cast<int>(hr) : 0;
}

int audio_stream_latency(AudioDirection direction, int64_t& microseconds) {
    return direction == AudioDirection::capture ? wasapi_capture_latency(microseconds)
                                                : wasapi_render_latency(microseconds);
}
