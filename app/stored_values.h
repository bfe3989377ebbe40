#pragma once
// The stored values by name, as the settings' load and save see them: on Linux the settings file
// ($XDG_CONFIG_HOME/Brenholt/sorvana.conf) read and written as plain text (app/settings_text.h),
// on Windows the registry (HKCU\Software\Brenholt\sorvana) through QSettings.
#include "app/settings_text.h"

#include <QSettings>
#include <QVariant>
#include <memory>

class StoredValues {
  public:
    // The per-user store, read.
    static StoredValues read_user();
    // The settings file at path (a file given by hand), read as plain text.
    static StoredValues read_file(const QString& path);
    // The per-user store, to be written: nothing is read.
    static StoredValues for_saving();

    // The stored value; invalid when there is none.
    QVariant value(const char* name) const;
    // A value for save(): only the values set are written.
    void setValue(const char* name, const QVariant& value);
    // Writes the values set. A settings file that is no regular file or is too large is left as
    // it is (reported once per run on standard error); so is a store that cannot be written.
    void save();

  private:
    StoredValues() = default;
    QString path;
    SettingsValues values;
    std::unique_ptr<QSettings> registry;
};
