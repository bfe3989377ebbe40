// Reads a Scala file with Qt's file calls (UTF-8 paths on every platform).
#include "app/scala_file.h"

#include "app/settings_store.h"
#include "app/ui_text.h"
#include "engine/current_tuning.h"
#include "engine/settings.h"
#include "files/scala_scale.h"

#include <QFile>
#include <QFileInfo>

std::optional<Temperament> read_scala_file(const QString& path, QString* error) {
    const QFileInfo info(path);
    QFile file(path);
    // Only a regular file is opened: a pipe or a device could block or never end.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        if (error) *error = ui_text(res::SETTINGS_DIALOG, text_key::SCALA_UNREADABLE);
        return std::nullopt;
    }
    const QByteArray bytes = file.read(static_cast<qint64>(SCALA_MAX_BYTES) + 1);
    const ScalaResult r = parse_scala(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!r.ok) {
        if (error) *error = QString::fromStdString(r.error);
        return std::nullopt;
    }
    return r.scale;
}

bool load_scala_temperament() {
    const std::optional<Temperament> scale = read_scala_file(scala_file_path, nullptr);
    if (!scale) {
        settings.temperament.store(DEFAULT_TEMPERAMENT);
        return false;
    }
    tuning_set_scala_scale(*scale);
    return true;
}
