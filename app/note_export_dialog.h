#pragma once
// ファイル → ノートを書き出す...: the take's notes as a MIDI file or a MusicXML score on the
// toolbar's grid (BPM, 拍子, ms) in the chosen key, saved through the replacement path.
class QWidget;

void run_note_export(QWidget* parent);
