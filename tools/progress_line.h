#pragma once
// The progress line on standard error while a long file is decoded and analysed: shown only
// when standard error is a terminal, and only once the work has taken half a second, so short
// files and redirected output never see it.
#include <chrono>

struct ProgressLine {
    bool enabled = false;
    std::chrono::steady_clock::time_point start{};
    bool shown = false;
    const char* stage = nullptr;
    int percent = -1;
};

// A line for this run: enabled when standard error is a terminal.
ProgressLine progress_line_start();
// "<stage> NN%" rewritten in place when the stage or the whole percentage changes.
void progress_line_show(ProgressLine& line, const char* stage, double fraction);
// Erases the line (when it was shown), so that what follows starts on a clean line.
void progress_line_end(ProgressLine& line);
// Erases the line now shown, if any, before another message on standard error; the next
// progress_line_show writes it again. Only the thread that shows the line may call it while
// one is shown.
void progress_line_erase_shown();
