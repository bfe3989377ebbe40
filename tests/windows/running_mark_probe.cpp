// Test helper run under Wine: waits until a program holds the named mutex that sorvana.exe
// holds while it runs (the one the installer checks).   running_mark_probe SECONDS
// Exit 0 once it is held, 1 when it was not within SECONDS.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    for (int i = 0; i < seconds * 10; ++i) {
        if (HANDLE mark = OpenMutexW(SYNCHRONIZE, FALSE, L"Brenholt.Sorvana.Running")) {
            CloseHandle(mark);
            return 0;
        }
        Sleep(100);
    }
    return 1;
}
