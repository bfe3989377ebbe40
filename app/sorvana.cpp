// Entry point: start-up, the event loop, shutdown. "sorvana FILE" opens FILE after start-up.
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/startup.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace {

// The platform plugin needs a display; say so instead of aborting inside it.
bool display_available() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    if (!display_available()) {
        std::fprintf(stderr, "sorvana: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "cannot open the window.\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("sorvana");
    // The main window ends the program itself (close saves, 終了 does not); a failure box
    // closed while the main window is not shown yet must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!start_program()) return 0;
    const QStringList args = QApplication::arguments();
    if (args.size() > 1) open_audio_path(args.at(1));
    const int code = QApplication::exec();
    shutdown_program();
    return code;
}
