// Private PulseAudio server for tests: spawned by fork and exec, its own runtime and config
// folders, anonymous auth on a fixed socket path; readiness is polled with pactl.
#include "tests/support/pulse_server.h"

#include "tests/support/process_util.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// Runs the program with its standard output sent to a temporary file instead of a pipe, so a child
// that prints a lot cannot block while we only wait for its exit. The result follows
// wait_for_exit: the exit status, 128 plus the signal number for a killed child (143 after
// SIGTERM), or -1 on a time-out. A program that cannot be executed shows up as 127.
int run_command(const std::vector<std::string>& argv, std::string* out, int timeout_ms) {
    char tmpl[] = "/tmp/sorvana-cmd-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return -1;
    // mkstemp is needed only to claim a unique name; the child opens the path again itself.
    close(fd);
    const pid_t pid = spawn_process(argv, environment_with({}), tmpl, {});
    int status = -1;
    if (pid > 0) {
        status = wait_for_exit(pid, timeout_ms);
        // Only -1 means that the child still runs. It is ended before the file is read, so *out
        // then holds what was printed up to the time-out.
        if (status == -1) end_process(pid);
    }
    if (out) *out = read_file(tmpl);
    std::remove(tmpl);
    return status;
}

// True says only that the fork worked. A program missing from PATH is seen later, as exit status
// 127 from wait().
bool ChildProcess::spawn(const std::vector<std::string>& argv, const std::string& out_path) {
    // The object holds one PID, so an earlier child is ended and reaped before its number is
    // overwritten.
    stop();
    pid = spawn_process(argv, environment_with({}), out_path, {});
    return pid > 0;
}

int ChildProcess::wait(int timeout_ms) {
    if (pid <= 0) return -2;
    const int status = wait_for_exit(pid, timeout_ms);
    // Any result but -1 means the child is reaped or not ours. The PID is dropped because the
    // system may reuse the number, and stop() would then signal a stranger. A second wait()
    // returns -2.
    if (status != -1) pid = -1;
    return status;
}

void ChildProcess::stop() {
    end_process(pid);
    pid = -1;
}

PulseServer::PulseServer(int rate, std::string sink_name)
    : rate_(rate), sink_name_(std::move(sink_name)) {}

PulseServer::~PulseServer() {
    // The server goes first, since its socket, log and runtime files lie in the folder. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    stop();
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

bool PulseServer::start() {
    if (running()) return true;
    // The folder is made once and survives stop(), so a restarted pulseaudio comes back at the
    // same socket path and address.
    if (folder_.empty()) {
        char tmpl[] = "/tmp/sorvana-pulse-XXXXXX";
        if (!mkdtemp(tmpl)) {
            error_ = std::string("mkdtemp: ") + std::strerror(errno);
            return false;
        }
        folder_ = tmpl;
        std::filesystem::create_directories(folder_ + "/runtime");
        std::filesystem::create_directories(folder_ + "/config");
    }
    if (pipewire_requested()) return start_pipewire();
    const std::string socket = folder_ + "/native";
    address_ = "unix:" + socket;
    const std::vector<std::string> args = {
        "pulseaudio",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--disallow-exit",
        "--disallow-module-loading=no",
        "--use-pid-file=no",
        "--system=no",
        "--log-target=stderr",
        "-n",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
        "--load=module-null-sink sink_name=" + sink_name_ + " rate=" + std::to_string(rate_) +
            " norewinds=1",
        "--load=module-always-sink",
    };
    // Runtime, config and home folders all point into the private folder, which keeps the user's
    // own PulseAudio files out of the test.
    const auto env = environment_with({"XDG_RUNTIME_DIR=" + folder_ + "/runtime",
                                       "XDG_CONFIG_HOME=" + folder_ + "/config", "HOME=" + folder_,
                                       "PULSE_SERVER=" + address_});
    // The log is opened for appending, so after a restart the text put into error_ also holds the
    // output of earlier runs.
    pid_ = spawn_process(args, env, {}, folder_ + "/server.log");
    if (pid_ <= 0) {
        error_ = "cannot spawn pulseaudio";
        pid_ = -1;
        return false;
    }
    setenv("PULSE_SERVER", address_.c_str(), 1);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        // With a time-out of 0 this is a single non-blocking check: -1 means still running,
        // anything else that the server has ended and needs no stop().
        if (wait_for_exit(pid_, 0) != -1) {
            error_ = "pulseaudio ended: " + read_file(folder_ + "/server.log");
            pid_ = -1;
            return false;
        }
        // The file check avoids starting pactl before there is a socket to connect to. The 10 s
        // limit is tested only between rounds, and one pactl call may itself take up to 10 s.
        if (std::filesystem::exists(socket) && pactl({"info"}) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "pulseaudio did not answer in 10 s: " + read_file(folder_ + "/server.log");
    stop();
    return false;
}

bool PulseServer::start_pipewire() {
    if (!start_pipewire_session(folder_, pipewire_, address_, error_)) return false;
    // A copy of the session leader's PID, so that running() and pid() work the same for both
    // servers.
    pid_ = pipewire_.session;
    setenv("PULSE_SERVER", address_.c_str(), 1);
    // The session's default sink follows a new sink a moment after it is loaded (the session
    // manager chooses it); until then the server names a default that no longer exists.
    if (load_null_sink(sink_name_, rate_, "Null Output") >= 0) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        std::string info;
        while (Clock::now() < end) {
            // The newline ends the name: without it, sorvana_test would also match a default sink
            // called sorvana_test2.
            if (pactl({"info"}, &info) == 0 &&
                info.find("Default Sink: " + sink_name_ + "\n") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        error_ = "PipeWire did not make " + sink_name_ + " the default sink: " + info;
    } else {
        error_ = "PipeWire did not load the null sink " + sink_name_ + ": " +
                 read_file(folder_ + "/server.log");
    }
    stop();
    return false;
}

void PulseServer::stop() {
    // Here pid_ is only a copy, so the session's own stop does the ending and end_process is not
    // used on it.
    if (pipewire_.session > 0) {
        stop_pipewire_session(pipewire_);
        pid_ = -1;
        return;
    }
    end_process(pid_);
    pid_ = -1;
    if (!folder_.empty()) {
        std::error_code ec;
        // start() takes the socket file as the first sign of life, so one left by a killed server
        // must not be there at the next start.
        std::filesystem::remove(folder_ + "/native", ec);
    }
}

int PulseServer::pactl(const std::vector<std::string>& args, std::string* out) const {
    std::vector<std::string> argv = {"pactl", "--server=" + address_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, out, 10000);
}

int PulseServer::load_null_sink(const std::string& name, int rate, const std::string& description) {
    std::vector<std::string> args = {"load-module", "module-null-sink", "sink_name=" + name,
                                     "rate=" + std::to_string(rate), "norewinds=1"};
    // Quoted twice so that a description with spaces stays whole on both servers.
    if (!description.empty())
        args.push_back("sink_properties='device.description=\"" + description + "\"'");
    std::string out;
    if (pactl(args, &out) != 0) return -1;
    // pactl prints the index of the new module, so "23" and a line end become 23.
    return std::atoi(out.c_str());
}

bool PulseServer::unload_module(int index) {
    return pactl({"unload-module", std::to_string(index)}) == 0;
}

} // namespace test_support
