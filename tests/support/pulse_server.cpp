// Private PulseAudio server for tests: spawned by fork and exec, its own runtime and config
// folders, anonymous auth on a fixed socket path; readiness is polled with pactl.
#include "tests/support/pulse_server.h"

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

std::vector<char*> as_argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Environment of the current process with some names replaced.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& o : overrides)
            if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// fork + exec rather than posix_spawn so that the child gets SIGTERM when the test process dies
// (a test killed by its time-out leaves no server behind). Only async-signal-safe calls between
// fork and exec. The signal follows the forking thread: spawn from the test's main thread.
pid_t spawn_process(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& out_path, const std::string& err_path) {
    auto argv = as_argv(args);
    auto envp = as_argv(env);
    const char* out = out_path.empty() ? "/dev/null" : out_path.c_str();
    const char* err = err_path.empty() ? "/dev/null" : err_path.c_str();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Exit status of pid after at most timeout_ms, or -1 (the process is then still running).
int wait_for_exit(pid_t pid, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 && errno != EINTR) return -2; // not our child any more
        if (Clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void end_process(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (wait_for_exit(pid, 3000) == -1) {
        kill(pid, SIGKILL);
        wait_for_exit(pid, 3000);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

int run_command(const std::vector<std::string>& argv, std::string* out, int timeout_ms) {
    char tmpl[] = "/tmp/sorvana-cmd-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return -1;
    close(fd);
    const pid_t pid = spawn_process(argv, environment_with({}), tmpl, {});
    int status = -1;
    if (pid > 0) {
        status = wait_for_exit(pid, timeout_ms);
        if (status == -1) end_process(pid);
    }
    if (out) *out = read_file(tmpl);
    std::remove(tmpl);
    return status;
}

bool ChildProcess::spawn(const std::vector<std::string>& argv, const std::string& out_path) {
    stop();
    pid = spawn_process(argv, environment_with({}), out_path, {});
    return pid > 0;
}

int ChildProcess::wait(int timeout_ms) {
    if (pid <= 0) return -2;
    const int status = wait_for_exit(pid, timeout_ms);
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
    stop();
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

bool PulseServer::start() {
    if (running()) return true;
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
    const auto env = environment_with({"XDG_RUNTIME_DIR=" + folder_ + "/runtime",
                                       "XDG_CONFIG_HOME=" + folder_ + "/config", "HOME=" + folder_,
                                       "PULSE_SERVER=" + address_});
    pid_ = spawn_process(args, env, {}, folder_ + "/server.log");
    if (pid_ <= 0) {
        error_ = "cannot spawn pulseaudio";
        pid_ = -1;
        return false;
    }
    setenv("PULSE_SERVER", address_.c_str(), 1);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        if (wait_for_exit(pid_, 0) != -1) {
            error_ = "pulseaudio ended: " + read_file(folder_ + "/server.log");
            pid_ = -1;
            return false;
        }
        if (std::filesystem::exists(socket) && pactl({"info"}) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "pulseaudio did not answer in 10 s: " + read_file(folder_ + "/server.log");
    stop();
    return false;
}

void PulseServer::stop() {
    end_process(pid_);
    pid_ = -1;
    if (!folder_.empty()) {
        std::error_code ec;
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
    if (!description.empty()) args.push_back("sink_properties=device.description=" + description);
    std::string out;
    if (pactl(args, &out) != 0) return -1;
    return std::atoi(out.c_str());
}

bool PulseServer::unload_module(int index) {
    return pactl({"unload-module", std::to_string(index)}) == 0;
}

} // namespace test_support
