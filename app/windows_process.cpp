#include "app/windows_process.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>

// The installer (packaging/windows/sorvana.nsi) checks for this name.
static constexpr wchar_t RUNNING_MARK[] = L"Brenholt.Sorvana.Running";

void hold_running_mark() {
    // Closed by the system when the process ends, however it ends.
    CreateMutexW(nullptr, FALSE, RUNNING_MARK);
}

void attach_parent_console() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // Only streams that go nowhere are redirected: output already sent to a file or a pipe stays.
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_UNKNOWN)
        std::freopen("CONOUT$", "w", stdout);
    if (GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_UNKNOWN)
        std::freopen("CONOUT$", "w", stderr);
}
#else
void hold_running_mark() {}
void attach_parent_console() {}
#endif
