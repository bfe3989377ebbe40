#pragma once
// The program's failure presenter: a message box captioned "error" with one OK button and no
// icon, which blocks the reporting thread until it is closed. A report from another thread is
// shown on the user-interface thread through a queued call that the reporter waits for; on the
// user-interface thread itself the box is shown directly.
#include <string>

void present_failure_box(const std::string& message);

// Installs present_failure_box as the presenter and points the engine's reports at
// report_failure.
void install_failure_box();

// Shutdown, once the event loop has stopped: reporters still waiting for a box are released
// and later reports from other threads go to standard error.
void end_failure_boxes();
