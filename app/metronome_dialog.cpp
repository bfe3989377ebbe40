// The metronome pattern dialog: radio buttons checked from the current pair on opening, the
// pair of the first checked button (asked in table order) written on OK.
#include "app/metronome_dialog.h"

#include "app/dialog_buttons.h"
#include "app/dialog_units.h"
#include "app/text_fit.h"
#include "app/ui_text.h"
#include "engine/settings.h"

#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

namespace {

// The title bar's icon and close button beside the title, in pixels.
constexpr int TITLE_BAR_EXTRA = 90;

struct Pattern {
    int id; // also the key of its caption
    int32_t beat;
    int32_t style;
    QRect rect;
};

// In the order OK asks them.
const Pattern PATTERNS[] = {
    {40007, 1, 0, du_rect(10, 10, 28, 8)}, {40009, 1, 1, du_rect(10, 25, 52, 8)},
    {40010, 1, 2, du_rect(10, 40, 52, 8)}, {40011, 2, 0, du_rect(70, 10, 28, 8)},
    {40012, 2, 2, du_rect(70, 25, 44, 8)},
};

// Template order of the radio buttons, which is also their tab order after the two buttons.
const int TEMPLATE_ORDER[] = {40009, 40010, 40012, 40007, 40011};

} // namespace

MetronomeDialog::MetronomeDialog(QWidget* owner) : QDialog(owner) {
    set_dialog_frame(this);
    setWindowTitle(ui_text(res::METRONOME_DIALOG, text_key::TITLE));
    setFont(dialog_font());
    setFixedSize(du_size(130, 81));

    const DialogButtons buttons =
        add_dialog_buttons(this, du_rect(10, 60, 50, 14), du_rect(70, 60, 50, 14));

    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    const int32_t beat = settings.metronome_beat.load(std::memory_order_relaxed);
    const int32_t style = settings.metronome_style.load(std::memory_order_relaxed);
    for (int id : TEMPLATE_ORDER) {
        for (const Pattern& p : PATTERNS) {
            if (p.id != id) continue;
            auto* radio = new QRadioButton(ui_text(res::METRONOME_DIALOG, p.id), this);
            place_control(radio, p.id, p.rect);
            group->addButton(radio, p.id);
            if (p.beat == beat && p.style == style) radio->setChecked(true);
        }
    }

    fit_columns_to_text();

    QWidget* previous = buttons.cancel;
    for (int id : TEMPLATE_ORDER) {
        setTabOrder(previous, pattern_button(id));
        previous = pattern_button(id);
    }
}

// Radio captions wider than their boxes widen them; the right column moves right by the left
// column's growth and the dialog grows to hold both. Captions that fit change nothing.
void MetronomeDialog::fit_columns_to_text() {
    const int right_column = du_x(70);
    int shift = 0;
    for (const Pattern& p : PATTERNS)
        if (p.rect.x() < right_column) shift = std::max(shift, widen_to_text(pattern_button(p.id)));
    int right = width() - du_x(10);
    for (const Pattern& p : PATTERNS) {
        QRadioButton* radio = pattern_button(p.id);
        if (p.rect.x() >= right_column) {
            radio->move(radio->x() + shift, radio->y());
            widen_to_text(radio);
        }
        right = std::max(right, radio->geometry().right() + 1);
    }
    // Wide enough for the title too, in the title bar's larger font beside its buttons.
    const int title = fontMetrics().horizontalAdvance(windowTitle()) * 3 / 2 + TITLE_BAR_EXTRA;
    setFixedSize(std::max(right + du_x(10), title), height());
}

QRadioButton* MetronomeDialog::pattern_button(int id) const {
    return findChild<QRadioButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void MetronomeDialog::accept() {
    for (const Pattern& p : PATTERNS) {
        if (!pattern_button(p.id)->isChecked()) continue;
        settings.metronome_beat.store(p.beat, std::memory_order_relaxed);
        settings.metronome_style.store(p.style, std::memory_order_relaxed);
        break;
    }
    done(0);
}

void MetronomeDialog::reject() {
    done(-1);
}

int run_metronome_dialog(QWidget* owner) {
    MetronomeDialog dialog(owner);
    return dialog.exec();
}
