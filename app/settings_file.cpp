// The portable part of the settings file: its state and its replacement.
#include "app/settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

SettingsFileState settings_file_state(const QString& path) {
    const QFileInfo info(path); // stat() follows links and opens nothing
    if (!info.exists())
        return info.isSymLink() ? SettingsFileState::not_regular : SettingsFileState::missing;
    if (!info.isFile()) return SettingsFileState::not_regular; // only regular files are files
    return info.size() > SETTINGS_FILE_LIMIT ? SettingsFileState::too_large
                                             : SettingsFileState::regular;
}

bool write_settings_file(const QString& path, const QByteArray& text) {
    const SettingsFileState state = settings_file_state(path);
    if (state != SettingsFileState::regular && state != SettingsFileState::missing) return false;
    const QString target =
        state == SettingsFileState::missing ? path : QFileInfo(path).canonicalFilePath();
    if (target.isEmpty() || !QDir().mkpath(QFileInfo(target).absolutePath())) return false;
    QSaveFile file(target);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}
