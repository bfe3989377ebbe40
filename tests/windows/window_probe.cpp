// Test helper run under Wine beside the program: waits for a top-level window with the given
// title, saves a picture of the screen as PNG, then closes the window the way its title bar's
// close button does (WM_CLOSE), so the program's own close handling runs.
//   window_probe TITLE OUT.png SECONDS
// Exit 0 when the window was found and closed, 1 when it did not appear or settle in time,
// 3 when it stayed on the screen after the close.
//
// While the program shows a modal dialog (the progress of the file it opens, on a loaded
// machine) its window is disabled and ignores a close, as it ignores a click on its close
// button: the picture and the close wait until the window has been enabled and answering for a
// while, and a close that a dialog opened just after it swallowed is sent again once the dialog
// is gone.
#include <windows.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <cstdio>

namespace {

// Whether the window's thread answers messages (not busy analysing a file it opened).
bool responsive(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 250,
                               &result) != 0;
}

// Waits until the window has been enabled and answering for settle_ms without a break; false
// at the deadline.
bool wait_enabled(HWND window, int settle_ms, ULONGLONG deadline) {
    ULONGLONG since = 0;
    while (GetTickCount64() < deadline) {
        if (!IsWindow(window)) return false;
        const ULONGLONG now = GetTickCount64();
        if (!IsWindowEnabled(window) || !responsive(window))
            since = 0;
        else if (since == 0)
            since = now;
        else if (now - since >= static_cast<ULONGLONG>(settle_ms))
            return true;
        Sleep(50);
    }
    return false;
}

bool gone(HWND window) {
    return !IsWindow(window) || !IsWindowVisible(window);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_probe TITLE OUT.png SECONDS\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::wstring title = QString::fromLocal8Bit(argv[1]).toStdWString();
    const int tenths = QString(argv[3]).toInt() * 10;
    HWND window = nullptr;
    for (int k = 0; k < tenths && !window; ++k) {
        window = FindWindowW(nullptr, title.c_str());
        if (!window || !IsWindowVisible(window)) {
            window = nullptr;
            Sleep(100);
        }
    }
    if (!window) {
        std::fprintf(stderr, "window_probe: no visible window titled %s; there are:\n", argv[1]);
        EnumWindows(
            [](HWND w, LPARAM) -> BOOL {
                wchar_t text[256] = {};
                GetWindowTextW(w, text, 256);
                std::fprintf(stderr, "  \"%ls\"%s\n", text, IsWindowVisible(w) ? " (visible)" : "");
                return TRUE;
            },
            0);
        return 1;
    }
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(tenths) * 100;
    // 1.5 s: the first paint of the window's contents.
    if (!wait_enabled(window, 1500, deadline)) {
        std::fprintf(stderr, "window_probe: the window stayed disabled or busy\n");
        return 1;
    }
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!shot.save(QString::fromLocal8Bit(argv[2]), "PNG"))
        std::fprintf(stderr, "window_probe: cannot save %s\n", argv[2]);
    PostMessageW(window, WM_CLOSE, 0, 0);
    const ULONGLONG close_deadline = GetTickCount64() + 30000;
    while (!gone(window) && GetTickCount64() < close_deadline) {
        if (!IsWindowEnabled(window)) {
            std::fprintf(stderr,
                         "window_probe: a dialog blocked the close; closing again after it\n");
            if (!wait_enabled(window, 500, close_deadline)) break;
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        Sleep(50);
    }
    if (!gone(window)) {
        std::fprintf(stderr, "window_probe: the window is still shown 30 s after WM_CLOSE\n");
        return 3;
    }
    return 0;
}
