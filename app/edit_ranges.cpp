#include "app/edit_ranges.h"

#include "app/control_ids.h"
#include "app/ui_text.h"
#include "engine/settings.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QPalette>
#include <algorithm>

namespace {

constexpr int BPM_MAX = 400;
constexpr int BEATS_MAX = 16;
// What four characters hold.
constexpr int FIELD_LO = -999;
constexpr int FIELD_HI = 9999;
constexpr QRgb REJECTED_BASE = qRgb(255, 200, 200);
constexpr QRgb REJECTED_TEXT = qRgb(160, 0, 0);

} // namespace

EditRange edit_range(int id) {
    if (id == ids::BPM_EDIT) return {1, BPM_MAX};
    if (id == ids::BEAT_EDIT) return {1, BEATS_MAX};
    const int beat_ms = 60000 / std::max(1, settings.rhythm_bpm.load());
    return {std::max(FIELD_LO, 1 - beat_ms), std::min(FIELD_HI, beat_ms - 1)};
}

std::optional<int> typed_number(const QString& text, EditRange range) {
    bool ok = false;
    const int value = text.toInt(&ok); // the whole text: no blank, no trailing characters
    if (!ok || text.startsWith(u'+') || value < range.lo || value > range.hi) return std::nullopt;
    return value;
}

void set_edit_validator(QLineEdit* edit, int id) {
    // Digits (and a minus where the range has negative numbers) up to what the field holds: a
    // number out of range is typed and shown rejected, the range is checked on the whole text
    // (typed_number).
    edit->setValidator(new QIntValidator(id == ids::MS_EDIT ? FIELD_LO : 0, FIELD_HI, edit));
}

void show_edit_verdict(QLineEdit* edit, int id, bool accepted) {
    QPalette palette = edit->parentWidget() ? edit->parentWidget()->palette() : QPalette();
    if (!accepted) {
        palette.setColor(QPalette::Base, QColor(REJECTED_BASE));
        palette.setColor(QPalette::Text, QColor(REJECTED_TEXT));
    }
    edit->setPalette(palette);
    edit->setProperty("rejected", !accepted);
    const EditRange r = edit_range(id);
    edit->setToolTip(accepted ? ui_text(res::PANEL, text_key::tooltip_of(id))
                              : ui_text(res::PANEL, text_key::REJECTED_NUMBER).arg(r.lo).arg(r.hi));
}
