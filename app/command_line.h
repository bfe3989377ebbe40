#pragma once
// The program's command line: sorvana [--lang ja|en] [--guide GUIDE] [FILE], with --help and
// --version.
#include "app/ui_language.h"

#include <QString>
#include <QStringList>
#include <optional>

struct CommandLine {
    // -1: go on and open the window; else the exit code to end with at once (0 after --help
    // or --version, 2 after a usage error).
    int exit_code = -1;
    QString out; // for standard output (help, version)
    QString err; // for standard error (the reason and the usage)
    std::optional<UiLanguage> language;
    QString file;  // empty when none was given
    QString guide; // the guide file, empty when none was given
};

// Parses args (args[0] is the program). Qt's own options must have been taken out already.
CommandLine parse_command_line(const QStringList& args);
// After start-up (which has taken the language, start_program): the given GUIDE is read
// (open_guide_path, the part with the most notes) and FILE opened (open_command_line_file). False
// when the window was closed while the file opened: the program ends then without entering its main
// loop, which would not see that request.
bool apply_command_line(const CommandLine& command_line);
