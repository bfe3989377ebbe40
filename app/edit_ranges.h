#pragma once
// What the toolbar's three number fields take when typed: BPM 1 to 400, 拍子 1 to 16, ms within
// one beat of the current tempo either way (and within the field's 4 characters). A validator
// keeps other characters out as they are typed (a space goes to 開始 / 停止 instead); a number
// out of its range stays in the field, marked red with a tooltip that gives the range, and is
// not applied; one in range is applied when the typing ends (Enter, the focus leaving, 開始).
// Text the program writes (stored values, the tempo analysis) is read as before.
#include <QString>
#include <optional>

class QLineEdit;

struct EditRange {
    int lo, hi;
};

// The range of edit id (ids::BPM_EDIT, BEAT_EDIT, MS_EDIT) at the current tempo.
EditRange edit_range(int id);
// The typed text as a number within range: the whole text, digits with an optional minus.
std::optional<int> typed_number(const QString& text, EditRange range);
// Puts the validator of id's characters on edit.
void set_edit_validator(QLineEdit* edit, int id);
// Shows the edit as accepted (its own look and tooltip) or rejected (red, the range told).
void show_edit_verdict(QLineEdit* edit, int id, bool accepted);
