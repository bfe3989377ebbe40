#pragma once
// The take's notes in the window: segmented from the histories when a capture ends or a file
// has been analysed (while ツール → ノートを表示 is ticked), drawn over the curve, corrected by
// hand on the graph (click to select, drag up or down for the pitch, a context menu, Delete,
// Ctrl+Z / Ctrl+Y) and exported with ファイル → ノートを書き出す....
#include "engine/note.h"

class QWidget;

// Installs the graph's mouse and key handling on the main window. Once, after it exists.
void install_take_notes_ui();
// ノートを表示 ticked or not: notes segmented now, or the layer gone.
void take_notes_set_shown(bool shown);
bool take_notes_shown();
// After a capture (captured) or an import: the notes of the histories, unedited (when shown).
void take_notes_after_take(bool captured);
// At a capture start or a clear: no notes.
void take_notes_clear();
// The notes as they stand (edited), segmenting the histories first when none were made.
NoteList take_notes_current();
