// The endpoint announcements on WASAPI: an IMMNotificationClient on the enumerator tells the
// session when an endpoint came, went or changed its state (plugged, unplugged, disabled). It
// lives for the run, registered once at the first listing; its calls come on a system thread.
#include "audio/audio_backend.h"
#include "audio/wasapi/wasapi_common.h"

namespace {

class EndpointWatch final : public IMMNotificationClient {
  public:
    // One static object for the run: the counts are not what keeps it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
            *out = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override {
        device_list_session_changed();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override {
        device_list_session_changed();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override {
        device_list_session_changed();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
        return S_OK;
    }
};

} // namespace

void wasapi_watch_devices(IMMDeviceEnumerator* enumerator) {
    // Never destroyed: the audio service may still call it while the program's statics are
    // destroyed at exit (a static object crashed the program there).
    static EndpointWatch* const watch = new EndpointWatch;
    static const bool registered =
        enumerator && SUCCEEDED(enumerator->RegisterEndpointNotificationCallback(watch));
    (void)registered;
}
