// ドローン on the pitch page: the switch (with the headphones advice: a drone the microphone
// picks up is read like a sung note), its volume and its note.
#include "app/settings_sections.h"

#include "app/control_ids.h"
#include "app/tuning_display.h"
#include "app/ui_text.h"
#include "engine/current_tuning.h"
#include "engine/settings.h"

#include <QComboBox>

namespace {
using namespace ids::settings_ids;
} // namespace

void add_drone_section(SettingsForm& form) {
    form.add_check(SettingsPage::pitch, DRONE, settings.drone);
    form.add_number(SettingsPage::pitch, DRONE_VOLUME, 0, 100, settings.drone_volume,
                    QStringLiteral(" %"));
    const Tuning t = current_tuning();
    // Entries: the tonic, the guide's note, then the notes from DRONE_NOTE_LOW up.
    QStringList notes{ui_text(res::SETTINGS_DIALOG, text_key::DRONE_TONIC_ENTRY),
                      ui_text(res::SETTINGS_DIALOG, text_key::DRONE_GUIDE_ENTRY)};
    for (int32_t midi = DRONE_NOTE_LOW; midi <= DRONE_NOTE_HIGH; ++midi)
        notes << QString::fromStdString(tuning_note_name(t, midi));
    const int32_t note = settings.drone_note.load();
    const int entry = note == DRONE_TONIC ? 0 : note == DRONE_GUIDE ? 1 : note - DRONE_NOTE_LOW + 2;
    QComboBox* list = form.add_list(SettingsPage::pitch, DRONE_NOTE, notes, entry);
    form.on_accept([list] {
        const int chosen = list->currentIndex();
        if (chosen >= 0)
            settings.drone_note.store(chosen == 0   ? DRONE_TONIC
                                      : chosen == 1 ? DRONE_GUIDE
                                                    : DRONE_NOTE_LOW + chosen - 2);
        update_drone();
    });
}
