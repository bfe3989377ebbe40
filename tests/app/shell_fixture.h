#pragma once
// Test harness for the program shell: one process-wide private settings folder
// (XDG_CONFIG_HOME), an optional private PulseAudio server, the QApplication, a failure
// presenter that records messages instead of blocking, and start/stop of the real program.
#include "app/ui_language.h"
#include "tests/support/pulse_server.h"

#include <QImage>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class MainWnd;

namespace shell_test {

// Sets the private settings folder and creates the QApplication (once per process).
void init_app();
// The private server, started on first use (nullptr when it could not start).
test_support::PulseServer* server();

// The settings file as the store writes it.
std::string settings_file();
void remove_settings();
// Writes the settings file with exactly these name=value lines.
void write_settings(const std::map<std::string, std::string>& values);
// The values in the settings file (empty when there is none).
std::map<std::string, std::string> read_settings();

// Messages reported since the last clear_failures.
std::vector<std::string> failures();
void clear_failures();
void record_failure(const std::string& message);

// Resets the shared analysis, view and settings state, then runs the real start-up with the
// recording presenter. stop_program runs the real shutdown.
// language: as --lang gives it.
MainWnd* start_program_for_test(std::optional<UiLanguage> language = std::nullopt);
void stop_program();

// Runs the event loop for ms milliseconds / until done() (bounded); true when done() held.
void process_events(int ms);
bool wait_until(const std::function<bool()>& done, int timeout_ms);

// Saves a grab of the main window as output_dir()/name.png; returns the image.
QImage save_screenshot(const std::string& name);

} // namespace shell_test
