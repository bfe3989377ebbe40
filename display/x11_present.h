#pragma once
// Live frames straight to the X server. The live image's buffer is a shared-memory segment the
// server can read, and a presentation is one MIT-SHM put per changed rectangle into the window:
// no copy into Qt's backing store and no paint cycle in the program, one copy in the server.
// Everything else (full frames, exposures, other platforms) goes through Qt's paint.
//
// Built only with the XCB shared-memory headers (SORVANA_HAVE_XCB_SHM); without them, or on
// another platform, or when the server or the window does not suit, nothing is enabled and the
// shared buffers are never made.
#include <QRect>
#include <QRgb>
#include <QWidget>
#include <cstddef>
#include <cstdint>

// A pixel buffer the X server has attached.
struct SharedPixels {
    QRgb* pixels = nullptr;
    size_t bytes = 0;
    uint32_t segment = 0;       // the server's id of the segment
    void* connection = nullptr; // the connection it was attached on
};

// Whether this build has the shared-memory presentation at all.
bool x11_present_built();

// UI thread: whether the widget's top-level window can take shared-memory puts of 32-bit
// pixels (the xcb platform, the MIT-SHM extension, a 24-bit window of 32-bit pixels, no
// scaling). Once true for some window, shared buffers are made.
bool x11_present_enable(QWidget& widget);
// Shared buffers are made (any thread).
bool x11_shared_enabled();

// Any thread: a buffer of `bytes` attached to the server, or null (not enabled, or the segment
// could not be made); x11_shared_free takes it back.
SharedPixels* x11_shared_alloc(size_t bytes);
void x11_shared_free(SharedPixels* shared);

// The image in a shared buffer: `stride` pixels per row, the image starting `offset` pixels
// into each row, `width` x `height`.
struct SharedImage {
    const SharedPixels* shared = nullptr;
    int stride = 0, offset = 0, width = 0, height = 0;
};

// UI thread: puts the rectangles (image coordinates, within the image) into the widget at its
// origin. It returns once they are sent; the server reads the image afterwards, so whoever
// changes the image next calls x11_wait_puts first. False when nothing could be sent.
// Both with the lock that guards the image held.
bool x11_put(QWidget& widget, const SharedImage& image, const QRect* rects, int count);
// Returns when the server has read the image for every put sent so far (at once when it has,
// or none is outstanding).
void x11_wait_puts();
