/*
 * Keeps one progress line on a terminal, rewriting it in place with a carriage return. A line is
 * started once, shown as often as the work reports, then ended. While it is visible, shown_line
 * points to the caller's ProgressLine, so that object must stay where it is until it is erased.
 */
#include "tools/progress_line.h"

#include "tools/console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr auto SHOW_AFTER = std::chrono::milliseconds(500);

ProgressLine* shown_line = nullptr; // the line on the terminal now

void erase(ProgressLine& line) {
    std::fputs("\r                              \r", stderr);
    std::fflush(stderr);
    line.shown = false;
    line.percent = -1;
    shown_line = nullptr;
}

} // namespace

ProgressLine progress_line_start() {
    ProgressLine line;
    line.enabled = console_stderr_is_terminal();
    line.start = std::chrono::steady_clock::now();
    return line;
}

void progress_line_show(ProgressLine& line, const char* stage, double fraction) {
    if (!line.enabled) return;
    const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
    // The stage is compared by address, not by text, so callers should pass the same literal for a
    // stage each time.
    if (line.shown && stage == line.stage && percent == line.percent) return;
    // percent is -1 only while nothing is on the terminal. After an erase the time still counts
    // from start, so the line returns at the next call.
    if (line.percent < 0 && std::chrono::steady_clock::now() - line.start < SHOW_AFTER) return;
    line.shown = true;
    shown_line = &line;
    line.stage = stage;
    line.percent = percent;
    std::fprintf(stderr, "\r%s %3d%%   ", stage, percent);
    std::fflush(stderr);
}

void progress_line_end(ProgressLine& line) {
    if (line.shown) erase(line);
}

void progress_line_erase_shown() {
    if (shown_line) erase(*shown_line);
}
