/*
 * Builds a dialog's button block: each button is a child of the dialog, which therefore deletes
 * it, and the returned pointers are only for further set-up.
 */
#include "app/dialog_buttons.h"

#include "app/dialog_units.h"
#include "app/text_fit.h"
#include "app/ui_text.h"

DialogButtons add_dialog_buttons(QDialog* dialog, QRect ok_rect, QRect cancel_rect) {
    auto* ok = new QPushButton(ui_text(res::PROGRAM, text_key::OK), dialog);
    place_control(ok, text_key::OK, ok_rect);
    widen_to_text(ok);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // A default-constructed QRect is null, so omitting the argument ends here.
    if (cancel_rect.isNull()) return {ok, nullptr};
    auto* cancel = new QPushButton(ui_text(res::PROGRAM, text_key::CANCEL), dialog);
    place_control(cancel, text_key::CANCEL, cancel_rect);
    widen_to_text(cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QWidget::setTabOrder(ok, cancel);
    return {ok, cancel};
}
