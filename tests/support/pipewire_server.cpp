// Private PipeWire session for tests. dbus-run-session leaves its child's processes running
// when it is itself signalled, so the session script reports the daemons' PIDs for a stop by
// PID, and watches the test process so that a test killed by its time-out leaves nothing behind.
#include "tests/support/pipewire_server.h"

#include "tests/support/process_util.h"
#include "tests/support/pulse_server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// $1: the test process to watch; $2: the file for the daemons' PIDs. pipewire-pulse and
// wireplumber connect to pipewire's socket, so they start once it is there. When the test
// process is gone, the watcher ends the session's process group (led by dbus-run-session,
// whose PID is its id): the daemons, the bus and the script.
const char* const SESSION_SCRIPT = R"(
owner=$1
pipewire & pw=$!
n=0
while [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ] && [ $n -lt 500 ]; do sleep 0.01; n=$((n+1)); done
wireplumber & wp=$!
pipewire-pulse & pp=$!
echo "$pw $wp $pp" > "$2.new" && mv "$2.new" "$2"
group=$PPID
( while kill -0 "$owner" 2>/dev/null; do sleep 0.5; done; kill -TERM "-$group" ) &
watch=$!
wait $pw $wp $pp
kill $watch 2>/dev/null
)";

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

std::vector<pid_t> read_pids(const std::string& path) {
    std::stringstream in(read_file(path));
    std::vector<pid_t> pids;
    for (pid_t p; in >> p;)
        pids.push_back(p);
    return pids;
}

bool answers(const std::string& address) {
    std::string out;
    return run_command({"pactl", "--server=" + address, "info"}, &out, 5000) == 0 &&
           out.find("PipeWire") != std::string::npos;
}

// The graph may run at 44100 Hz as well as 48000 Hz: it then takes the rate of the null sink
// the test asked for instead of resampling everything to 48000 Hz, so what a test plays is
// heard sample for sample.
void write_config(const std::string& config_home) {
    const std::string dir = config_home + "/pipewire/pipewire.conf.d";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/sorvana-test.conf")
        << "context.properties = {\n    default.clock.allowed-rates = [ 44100 48000 ]\n}\n";
}

} // namespace

bool pipewire_requested() {
    const char* v = std::getenv("SORVANA_TEST_SERVER");
    return v && std::string(v) == "pipewire";
}

std::vector<std::string> pipewire_programs_missing() {
    std::vector<std::string> missing;
    for (const char* p : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-run-session", "pactl"})
        if (!on_path(p)) missing.push_back(p);
    return missing;
}

bool start_pipewire_session(const std::string& folder, PipeWireSession& session,
                            std::string& address, std::string& error) {
    if (const auto missing = pipewire_programs_missing(); !missing.empty()) {
        error = "PipeWire session cannot start, missing:";
        for (const auto& m : missing)
            error += " " + m;
        return false;
    }
    const std::string runtime = folder + "/runtime", pids = folder + "/pipewire.pids";
    std::error_code ec;
    std::filesystem::remove(pids, ec);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    address = "unix:" + runtime + "/pulse/native";
    write_config(folder + "/config");
    const auto env =
        environment_with({"XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + folder + "/config",
                          "HOME=" + folder, "PULSE_SERVER=" + address,
                          "PIPEWIRE_RUNTIME_DIR=" + runtime, "DISPLAY=", "WAYLAND_DISPLAY="});
    session.session = spawn_process({"dbus-run-session", "--", "sh", "-c", SESSION_SCRIPT, "sh",
                                     std::to_string(getpid()), pids},
                                    env, {}, folder + "/server.log", true);
    if (session.session <= 0) {
        session.session = -1;
        error = "cannot spawn dbus-run-session";
        return false;
    }
    const auto end = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < end) {
        if (session.daemons.empty()) session.daemons = read_pids(pids);
        if (wait_for_exit(session.session, 0) != -1) {
            session.session = -1;
            error = "PipeWire session ended: " + read_file(folder + "/server.log");
            return false;
        }
        if (session.daemons.size() == 3 && answers(address)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "PipeWire did not answer in 15 s: " + read_file(folder + "/server.log");
    stop_pipewire_session(session);
    return false;
}

void stop_pipewire_session(PipeWireSession& session) {
    for (pid_t p : session.daemons)
        if (p > 0) kill(p, SIGTERM);
    session.daemons.clear();
    if (session.session <= 0) return;
    if (wait_for_exit(session.session, 5000) == -1) {
        kill(-session.session, SIGKILL); // the whole group: the daemons, the bus, the script
        wait_for_exit(session.session, 3000);
    }
    session.session = -1;
}

} // namespace test_support
