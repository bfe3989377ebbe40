#pragma once
// The settings file on disk, trusted no further than a regular file: a FIFO, a device node or a
// folder (or a symbolic link to one) is never opened, read or replaced, and a file larger than
// the store's own values could ever make is taken as damaged.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The store's own values take a few hundred bytes.
constexpr qint64 SETTINGS_FILE_LIMIT = 64 * 1024;

enum class SettingsFileState {
    regular,     // a regular file within the limit, or a symbolic link to one
    missing,     // nothing there, not even a dangling link: a save creates the file
    not_regular, // a FIFO, a device, a folder, a dangling link...
    too_large,   // over SETTINGS_FILE_LIMIT
    unreadable,  // a regular file that could not be opened or read
};

// What path names, found without opening it.
SettingsFileState settings_file_state(const QString& path);

struct SettingsFileText {
    SettingsFileState state;
    QByteArray text; // the file's bytes when state is regular
};

// The file's bytes. What is not a regular file is never opened for reading, and the open
// itself never waits (a FIFO put in its place in between is refused, not waited on).
SettingsFileText read_settings_file(const QString& path);

// Replaces the file (the target of a symbolic link) with text, or creates it with its folder,
// through a temporary file renamed over it; nothing is written unless settings_file_state is
// regular or missing. False when nothing was written.
bool write_settings_file(const QString& path, const QByteArray& text);
