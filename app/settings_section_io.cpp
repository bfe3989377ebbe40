// 入出力: the output device, the input device, 入力を平均する and the automatic level gate.
#include "app/settings_sections.h"

#include "app/control_ids.h"
#include "app/main_window.h"
#include "app/settings_store.h"
#include "app/toolbar_panel.h"
#include "audio/device_list.h"
#include "audio/render_session.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <algorithm>

namespace {

using namespace ids::settings_ids;

// The render list's entry of the chosen output device; the default (0) when it is not listed.
int chosen_output_entry() {
    const auto& ids = render_sink_names;
    const auto found = std::find(ids.begin(), ids.end(), render_session_device());
    return found == ids.end() ? 0 : static_cast<int>(found - ids.begin());
}

void add_output_device(SettingsForm& form) {
    QComboBox* list =
        form.add_list(SettingsPage::io, OUTPUT_DEVICE, render_device_names, chosen_output_entry());
    // The names as shown: the lists may be built again while the dialog is open.
    form.on_accept([list, ids = render_sink_names] {
        const int entry = list->currentIndex();
        if (entry < 0 || entry >= static_cast<int>(ids.size())) return;
        const std::string& id = ids[size_t(entry)];
        output_device = QString::fromStdString(id);
        render_session_set_device(id);
    });
}

// The toolbar's list follows a new choice; the next 開始 captures from it.
void add_input_device(SettingsForm& form) {
    const int shown = form.toolbar_device();
    QComboBox* list = form.add_list(SettingsPage::io, INPUT_DEVICE, capture_device_names, shown);
    form.on_accept([list, shown, ids = capture_source_names] {
        const int entry = list->currentIndex();
        if (entry < 0 || entry == shown || !main_window) return;
        if (entry >= static_cast<int>(ids.size())) return;
        QComboBox* toolbar = main_window->panel()->device_combo();
        const int now =
            entry == 0 ? 0 : toolbar->findData(QString::fromStdString(ids[size_t(entry)]));
        if (now >= 0) toolbar->setCurrentIndex(now);
    });
}

// The stored language, taken at the next start (the windows are built in one language).
void add_language(SettingsForm& form) {
    QComboBox* list = form.add_list(SettingsPage::io, LANGUAGE, QStringList{"日本語", "English"},
                                    stored_language == UiLanguage::en ? 1 : 0);
    form.on_accept(
        [list] { stored_language = list->currentIndex() == 1 ? UiLanguage::en : UiLanguage::ja; });
}

} // namespace

void add_io_section(SettingsForm& form) {
    add_output_device(form);
    add_input_device(form);
    form.add_check(SettingsPage::io, INPUT_AVERAGE, settings.input_average);
    QCheckBox* gate = form.add_check(SettingsPage::io, LEVEL_GATE,
                                     analysis.threshold_mode.load() == THRESHOLD_AUTO);
    form.on_accept([gate] {
        analysis.threshold_mode.store(gate->isChecked() ? THRESHOLD_AUTO : THRESHOLD_FIXED);
        if (main_window) main_window->show_settings();
    });
    form.add_check(SettingsPage::io, METER_DB, settings.meter_db);
    form.on_accept([] {
        if (!analysis.capturing.load()) draw_level_meter(0); // on the scale now chosen
    });
    add_language(form);
}
