// Windows side of reading the settings file (a file given by hand: the program's own store is
// the registry). The file system holds no FIFOs or device nodes, so the state check suffices.
#ifdef _WIN32
#include "app/settings_file.h"

#include <QFile>

SettingsFileText read_settings_file(const QString& path) {
    const SettingsFileState state = settings_file_state(path);
    if (state != SettingsFileState::regular) return {state, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {SettingsFileState::unreadable, {}};
    const QByteArray text = file.read(SETTINGS_FILE_LIMIT + 1);
    if (text.size() > SETTINGS_FILE_LIMIT) return {SettingsFileState::too_large, {}};
    return {SettingsFileState::regular, text};
}
#endif
