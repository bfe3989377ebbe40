#pragma once
// What the window shows of the tuning besides the graph: the key list's names (written notes
// under a transposition), the cents readout's caption line, and the redraws after a change.
#include <QString>

class QComboBox;

// "A4 = 442.0 Hz", with the temperament and the transposition when they are not the default.
QString tuning_caption();

// The key list's entries renamed for the current transposition (the entry of sounding key k
// shows the written key); the selection stays.
void name_key_combo(QComboBox* combo);

// The drone's tone from the settings and the tuning: the chosen note's line, or the key's tonic
// in the octave below middle C; silence while the drone is off.
void update_drone();

// After a change of the stored tuning values: rebuilds the tuning, renames the key list, sets
// the readout's caption and draws the graph, the pitch text and the cents readout again.
void apply_tuning_change();
