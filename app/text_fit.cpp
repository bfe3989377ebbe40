/*
 * Measures the width a control's caption needs and widens the control to it; ToolbarPanel moves
 * the rest of the row by the returned growth.
 */
#include "app/text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

int text_width_needed(const QWidget* w) {
    if (qobject_cast<const QLabel*>(w) || qobject_cast<const QCheckBox*>(w) ||
        qobject_cast<const QRadioButton*>(w))
        return w->sizeHint().width();
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        const int text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
        const QStyle* style = button->style();
        // With a 2-pixel frame, a 30-pixel text needs 30 + 2 * (2 + 1) = 36.
        return text + 2 * (style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) + 1);
    }
    return 0;
}

int widen_to_text(QWidget* w) {
    const int grow = text_width_needed(w) - w->width();
    // Controls with room to spare, and kinds measured as 0, are never shrunk.
    if (grow <= 0) return 0;
    w->resize(w->width() + grow, w->height());
    return grow;
}
