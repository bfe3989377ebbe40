#pragma once
// Child processes for the test servers and tools: fork and exec with bounded waits, ended by PID.
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// Environment of the current process with some NAME=value entries replaced or added.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

// Starts args[0] from PATH with env, standard output and error into the given files ("" :
// /dev/null; error is appended). The child gets SIGTERM when the calling thread's process
// dies. new_group: the child leads a process group of its own (its PID is the group's id), so
// that what it starts can be ended with it. Returns the PID, or -1.
pid_t spawn_process(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& out_path, const std::string& err_path,
                    bool new_group = false);
// Exit status of a child after at most timeout_ms; -1 while it runs, -2 when not our child.
int wait_for_exit(pid_t pid, int timeout_ms);
// TERM, a bounded wait, then KILL.
void end_process(pid_t pid);

std::string read_file(const std::string& path);

} // namespace test_support
