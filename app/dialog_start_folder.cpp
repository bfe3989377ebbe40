/*
 * Tries candidate folders in order of preference and returns the first that exists on disk at the
 * time of the call.
 */
#include "app/dialog_start_folder.h"

#include "app/settings_store.h"

#include <QFileInfo>
#include <QStandardPaths>

QString dialog_start_folder() {
    if (!last_folder.isEmpty() && QFileInfo(last_folder).isDir()) return last_folder;
#ifdef _WIN32
    for (auto location : {QStandardPaths::MusicLocation, QStandardPaths::DocumentsLocation,
                          QStandardPaths::HomeLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // writableLocation can name a folder that was never created, hence the isDir test.
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
#endif
    return {};
}
