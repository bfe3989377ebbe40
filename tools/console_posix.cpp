// POSIX side of console.h: the arguments are already the bytes of the names, and output is
// never translated.
#ifndef _WIN32
#include "tools/console.h"

#include <unistd.h>

ConsoleArguments console_arguments(int argc, char** argv) {
    ConsoleArguments out;
    out.text.assign(argv, argv + argc);
    for (std::string& a : out.text)
        out.argv.push_back(a.data());
    out.argv.push_back(nullptr);
    return out;
}

void console_binary_stdout() {}

bool console_stderr_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}
#endif
