#pragma once
// The command line and standard output the same way on every system: the arguments as UTF-8
// and the output as bytes. (On Windows main's arguments come in the ANSI code page, which
// cannot hold every file name, and text-mode output puts a CR before each line end.)
#include <string>
#include <vector>

struct ConsoleArguments {
    std::vector<std::string> text;
    std::vector<char*> argv; // into text, ending with a null pointer
    int argc() const { return static_cast<int>(text.size()); }
};

// The arguments of main as UTF-8.
ConsoleArguments console_arguments(int argc, char** argv);
// Standard output writes its bytes as they are.
void console_binary_stdout();
// Standard error goes to a terminal (not a file or a pipe).
bool console_stderr_is_terminal();
// From now on SIGINT and SIGTERM (Ctrl+C; Ctrl+Break on Windows) only set the flag that
// console_interrupted reads, so that a live command can end cleanly (tools/console_interrupt.cpp).
void console_catch_interrupts();
bool console_interrupted();
