// Shared-memory presentation of live frames on X11: the segments, the window checks and the puts.
#include "display/x11_present.h"

#include <atomic>

#ifdef SORVANA_HAVE_XCB_SHM
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

// The application's connection while it lives; null once it is closed (a buffer freed at exit
// is then only unmapped: the server let go of it with the connection).
std::atomic<xcb_connection_t*> connection{nullptr};
std::atomic<bool> enabled{false};
// The graphics context of the puts and the window it was made for (UI thread).
xcb_gcontext_t put_gc = 0;
xcb_window_t put_gc_window = 0;
// The round trip sent after the last puts, while its reply has not been taken: when it comes,
// the server has done the puts.
std::atomic<bool> puts_pending{false};
std::atomic<unsigned> puts_round_trip{0};

void forget_connection() {
    enabled.store(false);
    puts_pending.store(false);
    connection.store(nullptr);
    put_gc = 0;
    put_gc_window = 0;
}

xcb_connection_t* application_connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool server_has_shm(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present) return false;
    xcb_shm_query_version_reply_t* version =
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    const bool ok = version != nullptr;
    std::free(version);
    return ok;
}

// A true-colour visual of 8 bits per channel, red high.
bool visual_is_rgb(const xcb_setup_t* setup, xcb_visualid_t visual) {
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                           v.data->red_mask == 0xff0000u && v.data->green_mask == 0xff00u &&
                           v.data->blue_mask == 0xffu;
    return false;
}

// Depth 24 in 32-bit little-endian pixels of a red-high visual: QImage::Format_RGB32's layout.
bool window_takes_rgb32(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const bool depth_24 = geometry && geometry->depth == 24;
    std::free(geometry);
    if (!depth_24) return false;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const xcb_visualid_t visual = attributes ? attributes->visual : 0;
    std::free(attributes);
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || !visual_is_rgb(setup, visual))
        return false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24) return f.data->bits_per_pixel == 32;
    return false;
}

} // namespace

bool x11_present_built() {
    return true;
}

bool x11_present_enable(QWidget& widget) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    if (widget.devicePixelRatioF() != 1.0) return false;
    xcb_connection_t* c = application_connection();
    if (!c || !server_has_shm(c)) return false;
    if (!window_takes_rgb32(c, static_cast<xcb_window_t>(widget.window()->winId()))) return false;
    if (connection.exchange(c) == nullptr) qAddPostRoutine(forget_connection);
    enabled.store(true);
    return true;
}

bool x11_shared_enabled() {
    return enabled.load();
}

SharedPixels* x11_shared_alloc(size_t bytes) {
    xcb_connection_t* c = connection.load();
    if (!enabled.load() || !c || bytes == 0) return nullptr;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id == -1) return nullptr;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    const uint32_t segment = xcb_generate_id(c);
    // The server reads the segment only; the reply tells that it is attached before the id goes.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<uint32_t>(id), 1));
    shmctl(id, IPC_RMID, nullptr); // freed once both sides have let go
    if (error) {
        std::free(error);
        shmdt(address);
        return nullptr;
    }
    return new SharedPixels{static_cast<QRgb*>(address), bytes, segment, c};
}

void x11_shared_free(SharedPixels* shared) {
    if (!shared) return;
    // A connection closed since (or another application's) already let go of the segment.
    xcb_connection_t* c = connection.load();
    if (c && c == shared->connection) {
        xcb_shm_detach(c, shared->segment);
        xcb_flush(c);
    }
    shmdt(shared->pixels);
    delete shared;
}

bool x11_put(QWidget& widget, const SharedImage& image, const QRect* rects, int count) {
    xcb_connection_t* c = connection.load();
    if (!enabled.load() || !c || !image.shared || image.stride > 65535 || image.height > 65535)
        return false;
    x11_wait_puts(); // one round trip outstanding at most
    QWidget* top = widget.window();
    const auto window = static_cast<xcb_window_t>(top->winId());
    if (put_gc_window != window) {
        if (put_gc) xcb_free_gc(c, put_gc);
        put_gc = xcb_generate_id(c);
        const uint32_t no_exposures[] = {0};
        xcb_create_gc(c, put_gc, window, XCB_GC_GRAPHICS_EXPOSURES, no_exposures);
        put_gc_window = window;
    }
    const QPoint origin = widget.mapTo(top, QPoint(0, 0));
    const QRect bounds(0, 0, image.width, image.height);
    for (int i = 0; i < count; ++i) {
        const QRect r = rects[i] & bounds;
        if (r.isEmpty()) continue;
        xcb_shm_put_image(c, window, put_gc, static_cast<uint16_t>(image.stride),
                          static_cast<uint16_t>(image.height),
                          static_cast<uint16_t>(image.offset + r.x()), static_cast<uint16_t>(r.y()),
                          static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height()),
                          static_cast<int16_t>(origin.x() + r.x()),
                          static_cast<int16_t>(origin.y() + r.y()), 24, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          0, image.shared->segment, 0);
    }
    // The request whose reply tells that the puts before it are done; the drawing waits for it
    // (x11_wait_puts), usually long after it came, so the window does not wait here.
    puts_round_trip.store(xcb_get_input_focus(c).sequence);
    puts_pending.store(true);
    xcb_flush(c);
    return true;
}

void x11_wait_puts() {
    if (!puts_pending.exchange(false)) return;
    xcb_connection_t* c = connection.load();
    if (!c) return; // closed: the server reads nothing more
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus_cookie_t{puts_round_trip.load()},
                                        nullptr));
}

#else

bool x11_present_built() {
    return false;
}

bool x11_present_enable(QWidget&) {
    return false;
}

bool x11_shared_enabled() {
    return false;
}

SharedPixels* x11_shared_alloc(size_t) {
    return nullptr;
}

void x11_shared_free(SharedPixels*) {}

bool x11_put(QWidget&, const SharedImage&, const QRect*, int) {
    return false;
}

void x11_wait_puts() {}

#endif
