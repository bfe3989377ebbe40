#pragma once
// A private PipeWire session for tests: pipewire, wireplumber and pipewire-pulse started
// headless under dbus-run-session in a private runtime folder, serving the PulseAudio protocol
// on <runtime>/pulse/native. PulseServer uses it in place of pulseaudio when the environment
// says SORVANA_TEST_SERVER=pipewire, so the same tests run against both servers.
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// True when SORVANA_TEST_SERVER is "pipewire".
bool pipewire_requested();
// The programs the session needs that are not on PATH (empty when all are there).
std::vector<std::string> pipewire_programs_missing();

struct PipeWireSession {
    pid_t session = -1;         // dbus-run-session, our child and the leader of its process group
    std::vector<pid_t> daemons; // pipewire, wireplumber, pipewire-pulse
};

// Starts the session with runtime and config folders inside folder; waits (bounded) until the
// PulseAudio socket answers. address is set to its "unix:" address for PULSE_SERVER.
bool start_pipewire_session(const std::string& folder, PipeWireSession& session,
                            std::string& address, std::string& error);
// Ends the three daemons by their PIDs; dbus-run-session then ends the bus and itself. What
// still runs after a bounded wait is killed through the session's process group.
void stop_pipewire_session(PipeWireSession& session);

} // namespace test_support
