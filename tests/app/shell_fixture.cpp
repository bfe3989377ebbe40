// Test harness for the program shell.
#include "tests/app/shell_fixture.h"

#include "app/main_window.h"
#include "app/startup.h"
#include "audio/failure_report.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace shell_test {
namespace {

// Gives shell tests a private environment: a temporary configuration and runtime directory, a Qt
// application, one shared sound server, and helpers that handle the settings file as raw text.
// init_app has to run before the settings helpers, because their path starts with config_home,
// which is empty until then. start_program_for_test resets the shared state and hands
// record_failure to the program, so reported messages collect in one list under a mutex. The
// waiting helpers run Qt events on the calling thread.
std::string config_home;
std::mutex failures_mutex;
std::vector<std::string> recorded;

// As a fresh process starts: the program under test sets up and loads the rest.
void reset_shared_state() {
    analysis_reset(DECODE_RATE);
    graph_view_reset();
    settings_reset();
}

} // namespace

void init_app() {
    // Later calls do nothing, so all tests in the process share one application and one directory.
    if (QApplication::instance()) return;
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/sorvana-shell-test-XXXXXX";
    config_home = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    const std::string runtime = config_home + "/runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The final 0 keeps a platform already chosen in the environment; the two directory variables
    // are always replaced.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::atexit([] { std::filesystem::remove_all(config_home); });
    // QApplication keeps referring to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "sorvana-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);                   // lives until the process ends
    QApplication::setQuitOnLastWindowClosed(false); // as the program's entry point sets it
}

test_support::PulseServer* server() {
    static std::unique_ptr<test_support::PulseServer> instance;
    static bool tried = false;
    // Starting is tried once. After a failure this and every later call return null, which callers
    // must check for.
    if (!tried) {
        tried = true;
        instance = std::make_unique<test_support::PulseServer>(44100);
        if (!instance->start()) instance.reset();
    }
    return instance.get();
}

std::string settings_file() {
    return config_home + "/Brenholt/sorvana.conf";
}

void remove_settings() {
    std::filesystem::remove(settings_file());
}

void write_settings(const std::map<std::string, std::string>& values) {
    std::filesystem::create_directories(config_home + "/Brenholt");
    std::ofstream out(settings_file(), std::ios::trunc);
    out << "[General]\n";
    // Values go out without quoting or escaping, so a test controls the exact spelling in the
    // file.
    for (const auto& [name, value] : values)
        out << name << '=' << value << '\n';
    // Closed before the time stamp is set, since a later flush would change it again.
    out.close();
    // A later time stamp on every write, so the settings cache never takes it for unchanged.
    static int writes = 0;
    std::filesystem::last_write_time(settings_file(),
                                     std::filesystem::file_time_type::clock::now() +
                                         std::chrono::seconds(++writes));
}

std::map<std::string, std::string> read_settings() {
    std::map<std::string, std::string> values;
    std::ifstream in(settings_file());
    for (std::string line; std::getline(in, line);) {
        // Splits at the first equals sign, so a value may contain more of them. Lines without one,
        // such as the section header, are skipped, and a missing file gives an empty map.
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::vector<std::string> failures() {
    std::lock_guard lock(failures_mutex);
    return recorded;
}

void clear_failures() {
    std::lock_guard lock(failures_mutex);
    recorded.clear();
}

void record_failure(const std::string& message) {
    std::lock_guard lock(failures_mutex);
    recorded.push_back(message);
}

MainWnd* start_program_for_test(std::optional<UiLanguage> language) {
    init_app();
    reset_shared_state();
    // Cleared before the start, so failures reported during start-up are kept.
    clear_failures();
    MainWnd* window = start_program(record_failure, language);
    process_events(50);
    return window;
}

void stop_program() {
    shutdown_program();
    process_events(10);
}

void process_events(int ms) {
    QElapsedTimer timer;
    timer.start();
    // Runs at least one pass, even for 0 ms.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    } while (timer.elapsed() < ms);
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    return test_support::wait_until(done, std::chrono::milliseconds(timeout_ms), [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    });
}

QImage save_screenshot(const std::string& name) {
    // Without a main window the image is null, nothing is written, and the caller gets the null
    // image.
    QImage image = main_window ? main_window->grab().toImage() : QImage();
    image.save(QString::fromStdString(test_support::output_dir() + "/" + name + ".png"));
    return image;
}

} // namespace shell_test
