#pragma once
// The sections of the settings dialog, one topic each in its own settings_section_<topic>.cpp:
// a function that adds its rows to the form (app/settings_form.h) and what OK applies. The
// dialog builds them in the order of settings_sections(); a new section is a file, a
// declaration here and an entry there.
#include "app/settings_form.h"

#include <span>

using SettingsSection = void (*)(SettingsForm&);

// 入出力: the output device (the render stream moves to it), the input device (the toolbar's
// list follows), 入力を平均する.
void add_io_section(SettingsForm& form);

// ピッチ: the tuning (reference A4, transposing instrument, temperament) and the cents readout
// with its colour bands.
void add_tuning_section(SettingsForm& form);

// ピッチ: the drone, its volume and its note.
void add_drone_section(SettingsForm& form);
// リズム: the onset marks on the level strip, the grid's subdivision they are judged on, and
// the on-the-beat and slightly-off bands.
void add_rhythm_section(SettingsForm& form);

// Every section in dialog order.
std::span<const SettingsSection> settings_sections();
