// Test helper run under Wine beside the program: waits for a top-level window with the given
// title, saves a picture of the screen as PNG, then closes the window the way its title bar's
// close button does (WM_CLOSE), so the program's own close handling runs.
//   window_probe TITLE OUT.png SECONDS
// Exit 0 when the window was found and told to close, 1 when it did not appear in time.
#include <windows.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <cstdio>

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
    Sleep(1500); // the first paint of the window's contents
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!shot.save(QString::fromLocal8Bit(argv[2]), "PNG"))
        std::fprintf(stderr, "window_probe: cannot save %s\n", argv[2]);
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}
