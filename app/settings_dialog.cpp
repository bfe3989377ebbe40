// The device settings dialog: fills the render list (entry 0 selected) and the capture list
// (the toolbar's entry selected) from the device lists; the checkbox and rate list stay unset.
#include "app/settings_dialog.h"

#include "app/dialog_buttons.h"
#include "app/dialog_units.h"
#include "app/ui_text.h"
#include "audio/device_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

// A static label and the drop-down list to its right. The label takes the width its text needs
// in the font at hand; the list then starts after it, keeping its right edge.
QComboBox* add_labelled_list(QWidget* parent, QRect label_rect, int id, QRect list_rect,
                             const std::vector<std::string>& names) {
    auto* label = new QLabel(ui_text(res::SETTINGS_DIALOG, text_key::label_of(id)), parent);
    label->setGeometry(label_rect.x(), label_rect.y(),
                       std::max(label_rect.width(), label->sizeHint().width()),
                       label_rect.height());
    const int left = std::max(list_rect.left(), label->geometry().right() + 4);
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::number(id));
    combo->setGeometry(left, list_rect.y(), list_rect.right() + 1 - left,
                       combo->sizeHint().height());
    for (const std::string& name : names)
        combo->addItem(QString::fromStdString(name));
    return combo;
}

} // namespace

SettingsDialog::SettingsDialog(QWidget* owner, int toolbar_selection) : QDialog(owner) {
    set_dialog_frame(this);
    setWindowTitle(ui_text(res::SETTINGS_DIALOG, text_key::TITLE));
    setFont(dialog_font());
    setFixedSize(du_size(254, 132));

    const DialogButtons buttons =
        add_dialog_buttons(this, du_rect(135, 110, 50, 14), du_rect(190, 110, 50, 14));

    // Controls in template order, which is also the tab order.
    QComboBox* capture = add_labelled_list(this, du_rect(15, 37, 46, 8), 1006,
                                           du_rect(65, 35, 175, 50), capture_device_names);
    auto* exclusive = new QCheckBox(ui_text(res::SETTINGS_DIALOG, 40013), this);
    place_control(exclusive, 40013, du_rect(15, 60, 85, 8));
    exclusive->adjustSize();
    QComboBox* rates =
        add_labelled_list(this, du_rect(15, 82, 64, 8), 40015, du_rect(85, 80, 70, 40), {});
    QComboBox* render = add_labelled_list(this, du_rect(15, 12, 46, 8), 1007,
                                          du_rect(65, 10, 175, 50), render_device_names);

    render->setCurrentIndex(render->count() > 0 ? 0 : -1);
    // An index the list does not hold selects nothing.
    capture->setCurrentIndex(
        toolbar_selection >= 0 && toolbar_selection < capture->count() ? toolbar_selection : -1);

    setTabOrder(buttons.cancel, capture);
    setTabOrder(capture, exclusive);
    setTabOrder(exclusive, rates);
    setTabOrder(rates, render);
}

void SettingsDialog::accept() {
    done(0);
}

void SettingsDialog::reject() {
    done(-1);
}

int run_settings_dialog(QWidget* owner, int toolbar_device_selection) {
    SettingsDialog dialog(owner, toolbar_device_selection);
    return dialog.exec();
}
