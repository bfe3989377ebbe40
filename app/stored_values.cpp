// Stored values over the plain-text settings file, or the Windows registry.
#include "app/stored_values.h"

#include "app/settings_file.h"

#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <utility>

namespace {

#ifdef _WIN32
// An ordinary constant tested with a plain if, so the registry and the file branches are both
// compiled on every platform.
constexpr bool IN_REGISTRY = true;
#else
constexpr bool IN_REGISTRY = false;
#endif

QString user_file() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Brenholt/sorvana.conf";
}

std::unique_ptr<QSettings> user_registry() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Brenholt",
                                       "sorvana");
}

// Says once per run and kind of refusal why the settings file is not used; the settings stay
// in memory.
void report_refusal(const QString& path, SettingsFileState state) {
    // The comparison picks the flag: 0 for a file that is not regular, 1 for one that is too
    // large. exchange sets it and hands back the old value, so the first refusal of a kind prints
    // and later ones return here.
    static bool reported[2] = {};
    if (std::exchange(reported[state == SettingsFileState::too_large], true)) return;
    const char* why = state == SettingsFileState::too_large
                          ? "is larger than 64 KiB and taken as damaged; the defaults are used "
                            "and the file is left as it is"
                          : "is not a regular file; it is neither read nor replaced";
    std::fprintf(stderr, "sorvana: the settings file %s %s\n", QFile::encodeName(path).constData(),
                 why);
}

bool refused(SettingsFileState state) {
    return state == SettingsFileState::not_regular || state == SettingsFileState::too_large;
}

} // namespace

StoredValues StoredValues::read_user() {
    if (!IN_REGISTRY) return read_file(user_file());
    StoredValues store;
    store.registry = user_registry();
    return store;
}

StoredValues StoredValues::read_file(const QString& path) {
    StoredValues store;
    store.path = path;
    const SettingsFileText file = read_settings_file(path);
    if (refused(file.state)) report_refusal(path, file.state);
    // In the other states values stays empty, and value() then gives an invalid QVariant for
    // whatever name is asked.
    if (file.state == SettingsFileState::regular) store.values = parse_settings_text(file.text);
    return store;
}

StoredValues StoredValues::for_saving() {
    StoredValues store;
    if (IN_REGISTRY)
        store.registry = user_registry();
    else
        store.path = user_file();
    return store;
}

QVariant StoredValues::value(const char* name) const {
    // The registry pointer, not IN_REGISTRY, picks the backend, so a store made by read_file()
    // works on its file on Windows too.
    if (registry) return registry->value(name);
    const auto it = values.constFind(QString::fromLatin1(name));
    return it == values.cend() ? QVariant() : QVariant(*it);
}

// In a file store each value is kept as its string form, so value() hands back a string whatever
// type was set; the registry gets the QVariant itself.
void StoredValues::setValue(const char* name, const QVariant& value) {
    if (registry)
        registry->setValue(name, value);
    else
        values.insert(QString::fromLatin1(name), value.toString());
}

void StoredValues::save() {
    if (registry) return registry->sync();
    // Looked up here because a store from for_saving() has not examined the file yet.
    const SettingsFileState state = settings_file_state(path);
    if (refused(state)) return report_refusal(path, state);
    write_settings_file(path, format_settings_text(values)); // unwritable: left alone, silently
}
