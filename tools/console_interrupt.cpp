// Interrupts as a flag: the handler only stores, which is all a signal handler may do.
#include "tools/console.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void note_interrupt(int) {
    interrupted.store(true);
}

} // namespace

void console_catch_interrupts() {
    std::signal(SIGINT, note_interrupt);
    std::signal(SIGTERM, note_interrupt);
#ifdef SIGBREAK
    std::signal(SIGBREAK, note_interrupt); // Ctrl+Break on Windows
#endif
}

bool console_interrupted() {
    return interrupted.load();
}
