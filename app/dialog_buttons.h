#pragma once
// The OK / キャンセル block of the modal dialogs: OK is control 1 and the default button,
// キャンセル control 2 and next in the tab order; clicked, they call the dialog's accept and
// reject (which each dialog overrides for its result).
#include <QDialog>
#include <QPushButton>
#include <QRect>

struct DialogButtons {
    QPushButton* ok;
    QPushButton* cancel; // null for a dialog with OK alone
};

// The buttons at rectangles in pixels (du_rect); an empty cancel_rect gives OK alone.
DialogButtons add_dialog_buttons(QDialog* dialog, QRect ok_rect, QRect cancel_rect = {});
