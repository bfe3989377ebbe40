// Windows side of console.h: the arguments read again from the UTF-16 command line, and
// standard output in binary mode.
#ifdef _WIN32
#include "tools/console.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

} // namespace

ConsoleArguments console_arguments(int argc, char** argv) {
    ConsoleArguments out;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide && count == argc) {
        for (int k = 0; k < count; ++k)
            out.text.push_back(utf8(wide[k]));
    } else {
        out.text.assign(argv, argv + argc); // the narrow ones, when the two disagree
    }
    if (wide) LocalFree(wide);
    for (std::string& a : out.text)
        out.argv.push_back(a.data());
    out.argv.push_back(nullptr);
    return out;
}

void console_binary_stdout() {
    _setmode(_fileno(stdout), _O_BINARY);
}

// A console window; a file, a pipe or the NUL device is not one (_isatty is true for NUL
// too, so the console is asked for its mode).
bool console_stderr_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
#endif
