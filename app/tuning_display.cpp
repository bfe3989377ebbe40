// The tuning's effect on the window outside the graph's own drawing.
#include "app/tuning_display.h"

#include "app/control_ids.h"
#include "app/key_list.h"
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "audio/drone.h"
#include "display/cents_readout.h"
#include "display/graph_view_draw.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/current_tuning.h"
#include "engine/graph_view.h"
#include "engine/settings.h"

#include <QComboBox>

namespace {

// The key list's name of a pitch class (the list holds each class once).
QString key_name(int pitch_class) {
    for (const KeyEntry& key : KEY_LIST)
        if (key.offset == pitch_class) return QString::fromUtf8(key.name);
    // An offset that is in no entry yields an empty string, which would blank the list entry it is
    // meant for.
    return {};
}

} // namespace

QString tuning_caption() {
    const Tuning t = current_tuning();
    QString text =
        ui_text(res::PANEL, text_key::TUNING_CAPTION).arg(QString::number(t.reference_hz, 'f', 1));
    const int32_t temperament = settings.temperament.load();
    if (temperament > 0 && temperament <= TEMPERAMENT_SCALA) {
        // The list's name up to its explanation in brackets.
        QString name =
            ui_text(res::SETTINGS_DIALOG, ids::settings_ids::temperament_entry(temperament));
        // Japanese names use a full-width bracket, English ones a space and "(", so both are
        // tried. "Quarter-comma meantone (from the key's tonic)" is cut at 22. Requiring a
        // position above 0 skips -1 (not found) and never leaves an empty name.
        for (const QString bracket : {QStringLiteral("（"), QStringLiteral(" (")})
            if (const qsizetype at = name.indexOf(bracket); at > 0) name.truncate(at);
        text += QStringLiteral("  ") + name;
    }
    if (t.transpose != 0)
        text += QStringLiteral("  ") + ui_text(res::PANEL, text_key::TUNING_TRANSPOSED)
                                           .arg(QString::asprintf("%+d", t.transpose));
    return text;
}

void name_key_combo(QComboBox* combo) {
    const Tuning t = current_tuning();
    // Row i is taken as KEY_LIST[i], so the combo must be filled in that order; the double bound
    // guards either being shorter.
    for (int i = 0; i < combo->count() && i < static_cast<int>(KEY_LIST.size()); ++i)
        combo->setItemText(i, key_name(tuning_written_class(t, KEY_LIST[size_t(i)].offset)));
}

void update_drone() {
    if (!settings.drone.load()) {
        drone_set(0, 0);
        return;
    }
    const Tuning t = current_tuning();
    const int32_t note = settings.drone_note.load();
    // The guide's note is followed during a capture (app/guide_commands); until then the tonic.
    const int32_t tonic = 48 + graph_view.key_offset.load();
    // Both special values become the tonic: key offset 9 gives 48 + 9 = 57, the A below middle C.
    const int32_t midi = note == DRONE_TONIC || note == DRONE_GUIDE ? tonic : note;
    drone_set(tuning_note_hz(t, midi), settings.drone_volume.load());
}

void apply_tuning_change() {
    // Must come first: the drone, the caption and the key names below all read current_tuning().
    tuning_update();
    update_drone();
    cents_readout_set_caption(tuning_caption());
    // Without a window there is no panel to rename or lay out, but the tuning and the drone are
    // still updated.
    if (main_window) {
        name_key_combo(main_window->panel()->key_combo());
        main_window->panel()->place_cents_readout();
    }
    redraw_graph();
    // While capturing, the readouts keep the live pitch; clearing them here would wipe it.
    if (!analysis.capturing.load()) {
        draw_pitch_text(0);
        draw_cents_readout({});
    }
}
