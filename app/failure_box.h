#pragma once
// The program's failure presenter: a message box titled エラー with one OK button and no icon,
// which says in the interface language what happened and what to do, with the report's line
// under it, and blocks the reporting thread until it is closed. A report from another thread is
// shown on the user-interface thread through a queued call that the reporter waits for; on the
// user-interface thread itself the box is shown directly.
#include <string>

void present_failure_box(const std::string& message);

// While held, reports are kept instead of shown (their reporters go on at once); the release,
// on the user-interface thread, presents them in order with the presenter installed before the
// hold. An import holds them while its progress dialog shows, so that the box comes after the
// dialog has closed, over the window. Holds nest.
void hold_failure_reports();
void release_failure_reports();

// Installs present_failure_box as the presenter and points the engine's reports at
// report_failure.
void install_failure_box();

// Shutdown, once the event loop has stopped: reporters still waiting for a box are released
// and later reports from other threads go to standard error.
void end_failure_boxes();
