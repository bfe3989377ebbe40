#pragma once
// What the program does as a Windows process; both are no-ops elsewhere.

// Holds a named mutex for the rest of the run, so that the installer and the uninstaller see
// that the program is running and ask for it to be closed before they replace its files.
void hold_running_mark();
// A desktop program has no console: text it prints goes to the console of the command prompt
// that started it, when there is one (--help, --version, usage errors).
void attach_parent_console();
