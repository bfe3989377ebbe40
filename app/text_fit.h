#pragma once
// How wide a control must be for its caption to show whole in its font: the captions come
// from the text table in the interface language, and the dialog-unit boxes were drawn for
// the Japanese ones.
#include <QWidget>

// The width w needs for its text: a label's, check box's or radio button's size hint; a push
// button's text inside its frame with a pixel to spare on each side (its size hint has a style
// minimum far wider than the small panel buttons, whose symbols fit them). 0 for any other
// widget.
int text_width_needed(const QWidget* w);
// Widens w to text_width_needed when it is narrower; returns by how much it grew.
int widen_to_text(QWidget* w);
