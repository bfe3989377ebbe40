#pragma once
// A private PulseAudio server for tests: a null sink of a given rate (norewinds=1) on a socket in
// a private runtime folder, with PULSE_SERVER set for this process so that every client of the
// test (ours, pactl, pacat, parec) talks to it. Started and stopped by PID with bounded waits.
// With SORVANA_TEST_SERVER=pipewire in the environment the server is a private PipeWire session
// (pipewire-pulse serving the same protocol) with the same null sink.
#include "tests/support/pipewire_server.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

class PulseServer {
  public:
    explicit PulseServer(int rate = 44100, std::string sink_name = "sorvana_test");
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the server and waits (bounded) until it answers; false with a reason in error().
    bool start();
    // Ends it by its PID (TERM, then KILL after a bounded wait). The folder is kept for a restart.
    void stop();
    bool running() const { return pid_ > 0; }

    int rate() const { return rate_; }
    const std::string& sink_name() const { return sink_name_; }
    std::string monitor_name() const { return sink_name_ + ".monitor"; }
    const std::string& address() const { return address_; }
    const std::string& folder() const { return folder_; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }

    // Runs pactl against this server; its exit status (-1 on a time-out), output into *out.
    int pactl(const std::vector<std::string>& args, std::string* out = nullptr) const;
    // Loads another null sink; returns the module index, or -1.
    int load_null_sink(const std::string& name, int rate, const std::string& description = {});
    bool unload_module(int index);

  private:
    int rate_;
    std::string sink_name_;
    std::string folder_;
    std::string address_;
    std::string error_;
    pid_t pid_ = -1;
    PipeWireSession pipewire_;

    bool start_pipewire();
};

// A child process with bounded waits; the tests' second audio client (pacat, parec).
struct ChildProcess {
    pid_t pid = -1;
    // Starts argv[0] from PATH with stdout into out_path (when not empty); false on failure.
    bool spawn(const std::vector<std::string>& argv, const std::string& out_path = {});
    // Waits up to timeout_ms; the exit status, or -1 when it did not end in time.
    int wait(int timeout_ms);
    // TERM, bounded wait, KILL.
    void stop();
    ~ChildProcess() { stop(); }
};

// Runs argv to its end (bounded); exit status or -1, standard output into *out.
int run_command(const std::vector<std::string>& argv, std::string* out, int timeout_ms);

} // namespace test_support
