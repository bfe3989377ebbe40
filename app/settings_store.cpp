// Settings store over QSettings. Values are written as decimal numbers; on reading, each is
// parsed as a whole number and checked against its field's 32-bit range.
#include "app/settings_store.h"

#include "app/ui_language.h"

#include "engine/analysis_state.h"
#include "engine/pitch_method.h"
#include "engine/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <limits>
#include <optional>
#include <string>

namespace {

// c as a digit of base (8 or 16), or -1.
int digit_value(char c, int base) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : 99;
    return d < base ? d : -1;
}

// text with QSettings' backslash escapes decoded as it decodes them, closely enough to see the
// characters a value really holds: \x and hex digits, or \ and octal digits, give the
// character of the digits' last 16 bits; any other escaped character stands for itself (or for
// a control character, which is no '@' either).
QString decode_escapes(const QByteArray& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += QLatin1Char(text[i]);
            continue;
        }
        const bool hex = text[i + 1] == 'x';
        const int base = hex ? 16 : 8;
        qsizetype j = hex ? i + 2 : i + 1;
        uint code = 0;
        const qsizetype first = j;
        for (int d; j < text.size() && (d = digit_value(text[j], base)) >= 0; ++j)
            code = ((code * base) + uint(d)) & 0xFFFF;
        if (j > first) {
            out += QChar(char16_t(code));
            i = j - 1;
        } else {
            out += QLatin1Char(text[++i]);
        }
    }
    return out;
}

// QSettings decodes a value written as @Variant(...) with QDataStream, which trusts the element
// counts it reads: one damaged or hand-made line asks for gigabytes, and a failed allocation ends
// the program. The store never writes such a value, and the whole file is parsed on the first
// read, so a settings file holding one (after the backslash escapes QSettings decodes) is
// treated as unreadable: its values load as the defaults and a save starts the file afresh.
bool holds_serialized_variant(const QString& path) {
    if (!QFileInfo(path).isFile()) return false; // also the Windows registry, which has no file
    QFile file(path);
    return file.open(QIODevice::ReadOnly) &&
           decode_escapes(file.readAll()).contains(QLatin1String("@Variant("));
}

// The stored value, or an invalid one when there is no store to read.
QVariant stored(const QSettings* store, const char* name) {
    return store ? store->value(name) : QVariant();
}

// The stored value as a whole number within [lo, hi], or nothing.
std::optional<int64_t> read_number(const QSettings* store, const char* name, int64_t lo,
                                   int64_t hi) {
    const QVariant v = stored(store, name);
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    if (!ok || n < lo || n > hi) return std::nullopt;
    return n;
}

constexpr int64_t INT32_LO = std::numeric_limits<int32_t>::min();
constexpr int64_t INT32_HI = std::numeric_limits<int32_t>::max();
constexpr int64_t UINT32_HI = std::numeric_limits<uint32_t>::max();

int32_t read_int32(const QSettings* store, const char* name, int32_t fallback,
                   int64_t lo = INT32_LO, int64_t hi = INT32_HI) {
    return static_cast<int32_t>(read_number(store, name, lo, hi).value_or(fallback));
}

// Every value from store; a null store gives every default.
void load_settings_from(const QSettings* store) {
    settings.device_index.store(static_cast<uint32_t>(
        read_number(store, "device", 0, UINT32_HI).value_or(DEFAULT_DEVICE_INDEX)));
    settings.rhythm_bpm.store(read_int32(store, "rhythm_bpm", DEFAULT_RHYTHM_BPM, 1));
    settings.rhythm_beat.store(read_int32(store, "rhythm_beat", DEFAULT_RHYTHM_BEAT, 1));
    settings.rhythm_ms.store(read_int32(store, "rhythm_ms", DEFAULT_RHYTHM_MS));
    // Only a stored 1 turns the metronome on; anything else is the default, off.
    settings.metronome.store(read_number(store, "metronome", 1, 1).has_value());
    settings.metronome_beat.store(read_int32(store, "metronome_beat", DEFAULT_METRONOME_BEAT));
    settings.metronome_style.store(read_int32(store, "metronome_style", DEFAULT_METRONOME_STYLE));
    analysis.vol_threshold.store(read_int32(store, "vol_threshold", DEFAULT_VOL_THRESHOLD));
    analysis.pitch_method.store(
        pitch_method_from_stored(read_number(store, "pitch_method", 0, 1).value_or(0)));
    settings.latency_ms.store(
        read_int32(store, "latency_ms", DEFAULT_LATENCY_MS, -LATENCY_MS_LIMIT, LATENCY_MS_LIMIT));
    settings.latency_compensation.store(
        read_number(store, "latency_compensation", 1, 1).has_value());
    last_folder = stored(store, "last_folder").toString();
    ui_language = language_from_name(stored(store, "language").toString().toStdString())
                      .value_or(UiLanguage::ja);
}

} // namespace

QString last_folder;

void load_settings() {
    const QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Brenholt", "sorvana");
    load_settings_from(holds_serialized_variant(store.fileName()) ? nullptr : &store);
}

void load_settings_file(const std::string& path) {
    const QString name = QString::fromStdString(path);
    if (holds_serialized_variant(name)) return load_settings_from(nullptr);
    const QSettings store(name, QSettings::NativeFormat);
    load_settings_from(&store);
}

void save_settings(int32_t device, bool metronome) {
    {
        // A save merges into the file, which would parse it: a damaged one is emptied first
        // (through a symbolic link, as the save itself writes).
        const QSettings old(QSettings::NativeFormat, QSettings::UserScope, "Brenholt", "sorvana");
        if (holds_serialized_variant(old.fileName())) QFile::resize(old.fileName(), 0);
    }
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Brenholt", "sorvana");
    if (!store.isWritable()) return; // a store that cannot be written is left alone, silently
    // Unsigned 32-bit: the same decimal text in a file, a REG_DWORD in the Windows registry.
    store.setValue("device", static_cast<uint>(static_cast<uint32_t>(device)));
    store.setValue("rhythm_bpm", settings.rhythm_bpm.load());
    store.setValue("rhythm_beat", settings.rhythm_beat.load());
    store.setValue("rhythm_ms", settings.rhythm_ms.load());
    store.setValue("metronome", metronome ? 1 : 0);
    store.setValue("metronome_beat", settings.metronome_beat.load());
    store.setValue("metronome_style", settings.metronome_style.load());
    store.setValue("vol_threshold", analysis.vol_threshold.load());
    store.setValue("pitch_method", analysis.pitch_method.load());
    store.setValue("language", language_name(ui_language));
    store.setValue("latency_ms", settings.latency_ms.load());
    store.setValue("latency_compensation", settings.latency_compensation.load() ? 1 : 0);
    if (!last_folder.isEmpty()) store.setValue("last_folder", last_folder);
    store.sync();
}
