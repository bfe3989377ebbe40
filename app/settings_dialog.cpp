// The settings dialog: its pages over the OK / キャンセル row, filled by the sections.
#include "app/settings_dialog.h"

#include "app/dialog_buttons.h"
#include "app/dialog_units.h"
#include "app/settings_sections.h"
#include "app/ui_text.h"

#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(QWidget* owner, int toolbar_selection) : QDialog(owner) {
    set_dialog_frame(this);
    setWindowTitle(ui_text(res::SETTINGS_DIALOG, text_key::TITLE));
    setFont(dialog_font());

    auto* pages = new QTabWidget(this);
    pages->setObjectName("settings_pages");
    form_ = new SettingsForm(pages, toolbar_selection);
    for (SettingsSection section : settings_sections())
        section(*form_);
    pages->setCurrentIndex(0);

    const DialogButtons buttons =
        add_dialog_buttons(this, du_rect(0, 0, 50, 14), du_rect(0, 0, 50, 14));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(buttons.ok);
    row->addWidget(buttons.cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(row);
    // At least the old dialog's size, so that the device names have their room.
    setMinimumSize(du_size(254, 132));
    adjustSize();
    layout->setGeometry(rect()); // the children's places before the first show (tests)
}

SettingsDialog::~SettingsDialog() {
    delete form_;
}

void SettingsDialog::accept() {
    form_->apply();
    done(0);
}

void SettingsDialog::reject() {
    done(-1);
}

int run_settings_dialog(QWidget* owner, int toolbar_device_selection) {
    SettingsDialog dialog(owner, toolbar_device_selection);
    return dialog.exec();
}
