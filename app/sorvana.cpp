// Entry point: the command line, start-up, the event loop, shutdown.
// "sorvana [--lang ja|en] [FILE]" opens FILE after start-up.
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/windows_process.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace {

// The platform plugin needs a display; say so instead of aborting inside it.
bool display_available() {
#ifdef _WIN32
    return true; // the desktop is always there
#else
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#endif
}

QStringList raw_arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// Prints what the parse has to say; true when the program ends here.
bool ends_here(const CommandLine& cl) {
    std::fputs(cl.out.toLocal8Bit().constData(), stdout);
    std::fputs(cl.err.toLocal8Bit().constData(), stderr);
    return cl.exit_code >= 0;
}

} // namespace

int main(int argc, char** argv) {
    // --help and --version never connect to a display. Without one, usage errors are told
    // here too; with one, an option this parse does not know may be one of Qt's own, so they
    // are told after QApplication has taken those out.
    attach_parent_console();
    const CommandLine early = parse_command_line(raw_arguments(argc, argv));
    if (early.exit_code == 0 || (early.exit_code > 0 && !display_available())) {
        ends_here(early);
        return early.exit_code;
    }
    if (!display_available()) {
        std::fprintf(stderr, "sorvana: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "cannot open the window.\n");
        return 1;
    }
    hold_running_mark();
    QApplication app(argc, argv); // takes Qt's own options (-platform, -style, ...) out
    QApplication::setApplicationName("sorvana");
    QGuiApplication::setDesktopFileName("org.sorvana.Sorvana"); // the desktop entry's id
    const CommandLine cl = parse_command_line(QApplication::arguments());
    if (ends_here(cl)) return cl.exit_code;
    // The main window ends the program itself (close saves, 終了 does not); a failure box
    // closed while the main window is not shown yet must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!start_program(nullptr, cl.language)) return 0;
    const int code = apply_command_line(cl) ? QApplication::exec() : 0;
    shutdown_program();
    return code;
}
