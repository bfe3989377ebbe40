// Makes the README screenshot: runs the program's own start-up on a real X display (run it
// under xvfb-run), captures a short sung-like phrase played into the private server's null sink
// from its monitor, and saves the screen area of the main window during the capture.
//   xvfb-run -s "-screen 0 1024x768x24" readme_screenshot docs/screenshot.png
#include "app/main_window.h"
#include "app/startup.h"
#include "app/toolbar_panel.h"
#include "audio/device_list.h"
#include "tests/app/shell_fixture.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

// A phrase of notes (semitones above A4) with a slight vibrato and short breaths between them.
std::string write_phrase(const std::string& path) {
    const int rate = 44100;
    const int notes[] = {-9, -7, -5, -4, -2, -4, -5, -7, -9, -5, 0, -2};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    double phase = 0;
    for (int n : notes) {
        const double hz = 440.0 * std::pow(2.0, n / 12.0);
        for (int i = 0; i < rate * 45 / 100; ++i) {
            const double t = double(i) / rate;
            const double vibrato = 1.0 + 0.006 * std::sin(2 * M_PI * 5.5 * t);
            phase += 2 * M_PI * hz * vibrato / rate;
            const double envelope = i < rate * 38 / 100 ? 1.0 : 0.0;
            const auto s = static_cast<int16_t>(
                envelope * (5000 * std::sin(phase) + 1500 * std::sin(2 * phase)));
            out.write(reinterpret_cast<const char*>(&s), 2);
            out.write(reinterpret_cast<const char*>(&s), 2);
        }
    }
    return path;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: readme_screenshot OUT.png (on an X display)\n");
        return 2;
    }
    QApplication app(argc, argv);
    test_support::PulseServer server(44100);
    if (!server.start()) {
        std::fprintf(stderr, "audio server: %s\n", server.error().c_str());
        return 1;
    }
    MainWnd* window = start_program(shell_test::record_failure);
    if (!window) return 1;
    window->resize(window->width() + 120, 520);
    window->move(20, 20);
    ToolbarPanel* panel = window->panel();
    panel->device_combo()->setCurrentIndex(e2e::capture_entry_of(server.monitor_name()));
    panel->record_check()->setChecked(true);

    test_support::ChildProcess tone;
    const std::string raw = write_phrase(test_support::output_dir() + "/phrase.raw");
    tone.spawn({"pacat", "--playback", "--device=" + server.sink_name(), "--format=s16le",
                "--rate=44100", "--channels=2", "--raw", raw});
    QTest::mouseClick(panel->start_button(), Qt::LeftButton);
    shell_test::process_events(5200);

    const QRect frame = window->frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool saved = shot.save(argv[1]);

    QTest::mouseClick(panel->start_button(), Qt::LeftButton);
    tone.stop();
    shutdown_program();
    for (const std::string& f : shell_test::failures())
        std::fprintf(stderr, "%s\n", f.c_str());
    return saved ? 0 : 1;
}
