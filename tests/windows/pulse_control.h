#pragma once
// pactl for the Windows tests: with-pulse.sh runs it on the Linux side for them.
#include <string>

// Runs pactl with args against the test server; its output (a failure fails the test).
std::string pactl(const std::string& args);
// The folder with-pulse.sh shares with the test (SORVANA_PULSE_CONTROL), as Windows names it.
std::string pulse_control_dir();
