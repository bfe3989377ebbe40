// リズム: onset marks on the level strip, the subdivision of the grid they are judged on, and
// the bands (on the beat within +-on, slightly early or late to +-off, never narrower).
#include "app/settings_sections.h"

#include "app/control_ids.h"
#include "app/ui_text.h"
#include "display/graph_view_draw.h"
#include "engine/settings.h"

#include <QComboBox>
#include <QSpinBox>
#include <algorithm>

namespace {

using namespace ids::settings_ids;

// The list's entries and the lines per bar each stands for.
constexpr int32_t SUBDIVISIONS[] = {4, 8, 12, 16};

int subdivision_entry_of(int32_t lines) {
    const auto at = std::find(std::begin(SUBDIVISIONS), std::end(SUBDIVISIONS), lines);
    return at == std::end(SUBDIVISIONS) ? 0 : int(at - std::begin(SUBDIVISIONS));
}

} // namespace

void add_rhythm_section(SettingsForm& form) {
    form.add_check(SettingsPage::rhythm, ONSET_MARKS, settings.onset_marks);
    QStringList names;
    for (int k = 0; k < 4; ++k)
        names << ui_text(res::SETTINGS_DIALOG, subdivision_entry(k));
    QComboBox* subdivision = form.add_list(SettingsPage::rhythm, RHYTHM_SUBDIVISION, names,
                                           subdivision_entry_of(settings.rhythm_subdivision));
    const QString ms = QStringLiteral(" ms");
    QSpinBox* on = form.add_number(SettingsPage::rhythm, RHYTHM_ON_MS, 1, RHYTHM_BAND_LIMIT,
                                   settings.rhythm_on_ms.load(), ms);
    QSpinBox* off = form.add_number(SettingsPage::rhythm, RHYTHM_OFF_MS, 1, RHYTHM_BAND_LIMIT,
                                    settings.rhythm_off_ms.load(), ms);
    form.on_accept([subdivision, on, off] {
        const int entry = subdivision->currentIndex();
        if (entry >= 0 && entry < 4) settings.rhythm_subdivision.store(SUBDIVISIONS[entry]);
        settings.rhythm_on_ms.store(on->value());
        settings.rhythm_off_ms.store(std::max(on->value(), off->value()));
        redraw_graph();
    });
}
