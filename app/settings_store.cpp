// Settings store over the stored values (app/stored_values.h). Values are written as decimal
// numbers; on reading, each is parsed as a whole number and checked against its field's range.
#include "app/settings_store.h"

#include "app/key_list.h"
#include "app/stored_values.h"
#include "app/ui_language.h"

#include "engine/analysis_state.h"
#include "engine/current_tuning.h"
#include "engine/graph_view.h"
#include "engine/pitch_method.h"
#include "engine/rhythm_grid.h"
#include "engine/settings.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

// The stored value, or an invalid one when there is no store to read.
QVariant stored(const StoredValues* store, const char* name) {
    // An invalid QVariant turns into an empty string, which the parsers below refuse, so a null
    // store and an absent name lead to the same default.
    return store ? store->value(name) : QVariant();
}

// The stored value as a whole number within [lo, hi], or nothing.
std::optional<int64_t> read_number(const StoredValues* store, const char* name, int64_t lo,
                                   int64_t hi) {
    // Gives nothing when the value is absent, is not a whole number or lies out of range, and
    // leaves the fallback to the caller. Values are not clamped: 150 for a range of 0 to 100 is
    // refused, not read as 100.
    const QVariant v = stored(store, name);
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    // Going through text accepts a number kept as a string or as an integer alike. "12.5" and a
    // number too large for 64 bits clear ok.
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    if (!ok || n < lo || n > hi) return std::nullopt;
    return n;
}

// Held as 64-bit so that the range is checked before the value is narrowed; 3000000000 is refused
// for an int32_t instead of wrapping to a negative number.
constexpr int64_t INT32_LO = std::numeric_limits<int32_t>::min();
constexpr int64_t INT32_HI = std::numeric_limits<int32_t>::max();
constexpr int64_t UINT32_HI = std::numeric_limits<uint32_t>::max();

int32_t read_int32(const StoredValues* store, const char* name, int32_t fallback,
                   int64_t lo = INT32_LO, int64_t hi = INT32_HI) {
    // The cast loses nothing as long as lo and hi stay within the int32_t limits. The fallback is
    // not checked against them.
    return static_cast<int32_t>(read_number(store, name, lo, hi).value_or(fallback));
}

// A reference pitch as stored: decimal text with at most one decimal, within the tuning's range
// (a tenth of a hertz is the finest step the dialog sets); anything else gives 440.
double read_reference_hz(const StoredValues* store) {
    const QString text = stored(store, "reference_hz").toString().trimmed();
    // At most four digits keep the sum in tenths below 100000, and a dot is guaranteed to have one
    // digit after it, which the code below relies on when it reads dot + 1.
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,4}(\\.[0-9])?$"));
    if (!form.match(text).hasMatch()) return DEFAULT_REFERENCE_HZ;
    const qsizetype dot = text.indexOf('.');
    // Worked in whole tenths so that the limits are compared without binary fractions: "442.5" has
    // its dot at 3 and gives 4420 + 5 = 4425, returned as 442.5.
    const int tenths =
        dot < 0 ? text.toInt() * 10 : text.left(dot).toInt() * 10 + text.at(dot + 1).digitValue();
    if (tenths < REFERENCE_HZ_MIN * 10 || tenths > REFERENCE_HZ_MAX * 10)
        return DEFAULT_REFERENCE_HZ;
    return tenths / 10.0;
}

// "x,y,width,height[,max]" with a size of at least 100 x 100 and a place within +-100000.
void read_geometry(const StoredValues* store, StoredView& view) {
    const QStringList parts = stored(store, "window_geometry").toString().split(u',');
    // Four parts, or five with the last exactly "max". An absent value splits into a single empty
    // part and ends here too.
    if (parts.size() != 4 && !(parts.size() == 5 && parts[4] == u"max")) return;
    int v[4];
    for (int k = 0; k < 4; ++k) {
        bool ok = false;
        v[k] = parts[k].trimmed().toInt(&ok);
        if (!ok || std::abs(v[k]) > 100000) return;
    }
    if (v[2] < 100 || v[3] < 100) return;
    // Reached only when all four numbers passed, so a refused text leaves view untouched instead
    // of half filled.
    view.geometry = QRect(v[0], v[1], v[2], v[3]);
    view.maximized = parts.size() == 5;
}

// Reads "800x600" as 800 by 600, each side from 300 to 10000. Anything else gives the default
// QSize, which is invalid, and save_stored_view skips an invalid size.
QSize read_size(const StoredValues* store, const char* name) {
    const QStringList parts = stored(store, name).toString().split(u'x');
    if (parts.size() != 2) return {};
    bool ok_w = false, ok_h = false;
    const int w = parts[0].toInt(&ok_w), h = parts[1].toInt(&ok_h);
    if (!ok_w || !ok_h || w < 300 || h < 300 || w > 10000 || h > 10000) return {};
    return {w, h};
}

void load_stored_view(const StoredValues* store) {
    file_dialog_size = read_size(store, "file_dialog_size");
    StoredView view;
    // An index into KEY_LIST, with -1 for none stored or one past the list's end.
    view.key = static_cast<int32_t>(
        read_number(store, "key", 0, int64_t(KEY_LIST.size()) - 1).value_or(-1));
    const auto x = read_number(store, "zoom_x", ZOOM_X_STEP_MIN, ZOOM_X_STEP_MAX);
    const auto y = read_number(store, "zoom_y", ZOOM_Y_STEP_MIN, ZOOM_Y_STEP_MAX);
    // The zoom counts as stored only when both steps are valid; with one missing or out of range,
    // zoom_stored is false and the other number is not to be used.
    view.zoom_stored = x && y;
    view.zoom_x = static_cast<int32_t>(x.value_or(0));
    view.zoom_y = static_cast<int32_t>(y.value_or(0));
    read_geometry(store, view);
    // Replaces the whole view, so nothing from an earlier load survives in a field this store
    // lacks.
    stored_view = view;
}

// Every value from store; a null store gives every default.
namespace {
// The onset marks, the rhythm grid's subdivision and the bands (an off band narrower than the on
// band: both defaults).
void load_rhythm_values(const StoredValues* store) {
    // The range 1 to 1 turns the read into a test: a stored 1 yields a value, and 0, other text or
    // an absent entry yields none. The other on/off values are read the same way.
    settings.onset_marks.store(read_number(store, "onset_marks", 1, 1).has_value());
    const int32_t lines =
        read_int32(store, "rhythm_subdivision", DEFAULT_RHYTHM_SUBDIVISION, 4, 16);
    // Being from 4 to 16 is not enough: the number must also pass rhythm_subdivision_valid.
    settings.rhythm_subdivision.store(rhythm_subdivision_valid(lines) ? lines
                                                                      : DEFAULT_RHYTHM_SUBDIVISION);
    settings.rhythm_on_ms.store(
        read_int32(store, "rhythm_on_ms", DEFAULT_RHYTHM_ON_MS, 1, RHYTHM_BAND_LIMIT));
    settings.rhythm_off_ms.store(
        read_int32(store, "rhythm_off_ms", DEFAULT_RHYTHM_OFF_MS, 1, RHYTHM_BAND_LIMIT));
    // Checked after defaults were filled in, so a wide stored on band with no stored off band can
    // end here as well. Equal bands are kept; on 50 with off 30 drops both.
    if (settings.rhythm_off_ms.load() < settings.rhythm_on_ms.load()) {
        settings.rhythm_on_ms.store(DEFAULT_RHYTHM_ON_MS);
        settings.rhythm_off_ms.store(DEFAULT_RHYTHM_OFF_MS);
    }
}
} // namespace

// Fills the global settings one value at a time, so a damaged entry costs its own default and not
// the rest. The exceptions are values that belong together, such as the cents bands, the rhythm
// bands, the zoom steps and the window geometry, which are dropped as a group.
void load_settings_from(const StoredValues* store) {
    // Needs the full unsigned range because save_settings writes the device as uint32_t: -1 is
    // saved as 4294967295, which INT32_HI would refuse.
    settings.device_index.store(static_cast<uint32_t>(
        read_number(store, "device", 0, UINT32_HI).value_or(DEFAULT_DEVICE_INDEX)));
    // The lower bound of 1 sends a stored 0 or negative tempo to the default; there is no upper
    // bound but that of int32_t.
    settings.rhythm_bpm.store(read_int32(store, "rhythm_bpm", DEFAULT_RHYTHM_BPM, 1));
    settings.rhythm_beat.store(read_int32(store, "rhythm_beat", DEFAULT_RHYTHM_BEAT, 1));
    settings.rhythm_ms.store(read_int32(store, "rhythm_ms", DEFAULT_RHYTHM_MS));
    // Only a stored 1 turns the metronome on; anything else is the default, off.
    settings.metronome.store(read_number(store, "metronome", 1, 1).has_value());
    settings.metronome_beat.store(read_int32(store, "metronome_beat", DEFAULT_METRONOME_BEAT));
    settings.metronome_style.store(read_int32(store, "metronome_style", DEFAULT_METRONOME_STYLE));
    analysis.vol_threshold.store(read_int32(store, "vol_threshold", DEFAULT_VOL_THRESHOLD));
    analysis.threshold_mode.store(threshold_mode_from_stored(
        read_number(store, "threshold_mode", 0, 1).value_or(THRESHOLD_FIXED)));
    analysis.pitch_method.store(
        pitch_method_from_stored(read_number(store, "pitch_method", 0, 1).value_or(0)));
    settings.latency_ms.store(
        read_int32(store, "latency_ms", DEFAULT_LATENCY_MS, -LATENCY_MS_LIMIT, LATENCY_MS_LIMIT));
    settings.latency_compensation.store(
        read_number(store, "latency_compensation", 1, 1).has_value());
    settings.reference_hz.store(read_reference_hz(store));
    settings.transpose.store(
        read_int32(store, "transpose", DEFAULT_TRANSPOSE, -TRANSPOSE_LIMIT, TRANSPOSE_LIMIT));
    // TEMPERAMENT_SCALA is accepted here on the number alone. This function takes just the file's
    // path; reading the scale is left to load_scala_temperament.
    settings.temperament.store(
        read_int32(store, "temperament", DEFAULT_TEMPERAMENT, 0, TEMPERAMENT_SCALA));
    scala_file_path = stored(store, "temperament_file").toString();
    settings.cents_readout.store(read_number(store, "cents_readout", 1, 1).has_value());
    settings.cents_green.store(
        read_int32(store, "cents_green", DEFAULT_CENTS_GREEN, 1, CENTS_BAND_LIMIT));
    settings.cents_amber.store(
        read_int32(store, "cents_amber", DEFAULT_CENTS_AMBER, 1, CENTS_BAND_LIMIT));
    // Amber must be at least as wide as green. Keeping one of the two could leave a pair that
    // still contradicts itself, so both go back to defaults.
    if (settings.cents_amber.load() < settings.cents_green.load()) {
        settings.cents_green.store(DEFAULT_CENTS_GREEN);
        settings.cents_amber.store(DEFAULT_CENTS_AMBER);
    }
    settings.drone.store(read_number(store, "drone", 1, 1).has_value());
    settings.drone_volume.store(read_int32(store, "drone_volume", DEFAULT_DRONE_VOLUME, 0, 100));
    // The range reaches down to DRONE_GUIDE to let the special values in, which also admits
    // numbers below DRONE_NOTE_LOW that are neither a special value nor an offered note. The check
    // below turns those into DRONE_TONIC.
    const int32_t note = read_int32(store, "drone_note", DRONE_TONIC, DRONE_GUIDE, DRONE_NOTE_HIGH);
    settings.drone_note.store(
        note == DRONE_TONIC || note == DRONE_GUIDE || note >= DRONE_NOTE_LOW ? note : DRONE_TONIC);
    // Has to follow the reference, transposition and temperament stores above, so that it sees the
    // values just loaded.
    tuning_update();
    last_folder = stored(store, "last_folder").toString();
    output_device = stored(store, "output_device").toString();
    load_stored_view(store);
    settings.input_average.store(read_number(store, "input_average", 1, 1).has_value());
    settings.meter_db.store(read_number(store, "meter_db", 1, 1).has_value());
    load_rhythm_values(store);
    // An absent or unknown name gives Japanese. ui_language and stored_language start equal; the
    // dialog then changes only stored_language.
    ui_language = language_from_name(stored(store, "language").toString().toStdString())
                      .value_or(UiLanguage::ja);
    stored_language = ui_language;
}

// Writes only what is known: an invalid size or geometry, a key of -1 or an unset zoom makes no
// setValue call, so no placeholder is stored as if it were a choice.
void save_stored_view(StoredValues& store) {
    if (file_dialog_size.isValid())
        store.setValue(
            "file_dialog_size",
            QStringLiteral("%1x%2").arg(file_dialog_size.width()).arg(file_dialog_size.height()));
    const StoredView& v = stored_view;
    if (v.key >= 0) store.setValue("key", v.key);
    if (v.zoom_stored) {
        store.setValue("zoom_x", v.zoom_x);
        store.setValue("zoom_y", v.zoom_y);
    }
    // Gives "10,20,800,600", or "10,20,800,600,max" when maximized: the four or five parts that
    // read_geometry expects.
    if (v.geometry.isValid())
        store.setValue("window_geometry",
                       QStringLiteral("%1,%2,%3,%4%5")
                           .arg(v.geometry.x())
                           .arg(v.geometry.y())
                           .arg(v.geometry.width())
                           .arg(v.geometry.height())
                           .arg(v.maximized ? QStringLiteral(",max") : QString()));
}

} // namespace

// These globals hold the text and view values that have no field in settings. Loading fills them,
// other code such as the dialog's applies changes them, and save_settings writes them back.
QString last_folder;
QString scala_file_path;
QString output_device;
UiLanguage stored_language = UiLanguage::ja;
StoredView stored_view;
QSize file_dialog_size;

void load_settings() {
    const StoredValues store = StoredValues::read_user();
    load_settings_from(&store);
}

// Takes the same path as load_settings with another source, so a file named by the caller goes
// through identical checks and defaults.
void load_settings_file(const std::string& path) {
    const StoredValues store = StoredValues::read_file(QString::fromStdString(path));
    load_settings_from(&store);
}

// The device and the metronome state come from the caller, not from settings.device_index and
// settings.metronome. The names must match those in load_settings_from exactly, or a value is
// saved and never read back.
void save_settings(int32_t device, bool metronome) {
    StoredValues store = StoredValues::for_saving();
    // Unsigned 32-bit: the same decimal text in a file, a REG_DWORD in the Windows registry.
    store.setValue("device", static_cast<uint>(static_cast<uint32_t>(device)));
    store.setValue("rhythm_bpm", settings.rhythm_bpm.load());
    store.setValue("rhythm_beat", settings.rhythm_beat.load());
    store.setValue("rhythm_ms", settings.rhythm_ms.load());
    store.setValue("metronome", metronome ? 1 : 0);
    store.setValue("metronome_beat", settings.metronome_beat.load());
    store.setValue("metronome_style", settings.metronome_style.load());
    store.setValue("vol_threshold", analysis.vol_threshold.load());
    store.setValue("threshold_mode", analysis.threshold_mode.load());
    store.setValue("pitch_method", analysis.pitch_method.load());
    // Writes stored_language, not ui_language, so that a language picked in the dialog is the one
    // found at the next start.
    store.setValue("language", language_name(stored_language));
    store.setValue("latency_ms", settings.latency_ms.load());
    store.setValue("latency_compensation", settings.latency_compensation.load() ? 1 : 0);
    // One decimal and a dot in any locale, as read_reference_hz demands: 442 is written as
    // "442.0". A second decimal would make the reader fall back to the default.
    store.setValue("reference_hz", QString::number(settings.reference_hz.load(), 'f', 1));
    store.setValue("transpose", settings.transpose.load());
    store.setValue("temperament", settings.temperament.load());
    store.setValue("cents_readout", settings.cents_readout.load() ? 1 : 0);
    store.setValue("cents_green", settings.cents_green.load());
    store.setValue("cents_amber", settings.cents_amber.load());
    store.setValue("drone", settings.drone.load() ? 1 : 0);
    store.setValue("drone_volume", settings.drone_volume.load());
    store.setValue("drone_note", settings.drone_note.load());
    if (!scala_file_path.isEmpty()) store.setValue("temperament_file", scala_file_path);
    if (!last_folder.isEmpty()) store.setValue("last_folder", last_folder);
    // Written even when empty, unlike the two paths above, so a cleared device is passed to the
    // store as well.
    store.setValue("output_device", output_device);
    save_stored_view(store);
    store.setValue("input_average", settings.input_average.load() ? 1 : 0);
    store.setValue("meter_db", settings.meter_db.load() ? 1 : 0);
    store.setValue("onset_marks", settings.onset_marks.load() ? 1 : 0);
    store.setValue("rhythm_subdivision", settings.rhythm_subdivision.load());
    store.setValue("rhythm_on_ms", settings.rhythm_on_ms.load());
    store.setValue("rhythm_off_ms", settings.rhythm_off_ms.load());
    // Comes after the last setValue so that it covers all of them.
    store.save();
}
