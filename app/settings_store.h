#pragma once
// The per-user settings store: the eight 32-bit values, the language and the pitch method in
// $XDG_CONFIG_HOME/Brenholt/sorvana.conf (~/.config/...), plain-text name=value lines, on Linux;
// in the registry under HKCU\Software\Brenholt\sorvana on Windows (app/stored_values.h).
// Loaded once at start-up, saved once when the main window is closed.
#include "app/ui_language.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string>

// The folder the open and save dialogs start in: the one last chosen in either, stored as
// "last_folder". Empty, or a folder that no longer exists: the dialog's own choice.
extern QString last_folder;

// The Scala file of temperament 4 (TEMPERAMENT_SCALA), stored as "temperament_file" as it is;
// app/scala_file reads the scale from it.
extern QString scala_file_path;
// The output device chosen in the settings dialog by its server id, stored as "output_device";
// empty for the default sink. Kept as stored while the device is not there, so that it is used
// again once it is (start-up takes the default then).
extern QString output_device;
// The language stored as "language": the one loaded, or chosen in the settings dialog (for the
// next start). A --lang of one run changes ui_language only, so it is not kept.
extern UiLanguage stored_language;

// The view as it was left: the key list's entry ("key"), the two zoom steps ("zoom_x",
// "zoom_y") and the window's place and size ("window_geometry", "x,y,width,height" with ",max"
// when maximised). Each loads as unset (-1 / an empty rectangle) when missing or out of range,
// and start-up then keeps its own start state.
struct StoredView {
    int32_t key = -1;
    int32_t zoom_x = 0, zoom_y = 0;
    bool zoom_stored = false;
    QRect geometry;
    bool maximized = false;
};
extern StoredView stored_view;
// The open and save dialogs' size as last left ("file_dialog_size", "widthxheight", each 300 to
// 10000); empty when none is stored (the dialogs then open at FILE_DIALOG_SIZE).
extern QSize file_dialog_size;

// Fills settings and analysis.vol_threshold from the store. A missing value, one that is not
// a whole number, or one outside its 32-bit type's range gives the default; so does a tempo or
// beats-per-bar value below 1. Only a stored 1 turns the metronome on. The language is "ja"
// unless "en" is stored; analysis.pitch_method is the precise method only for a stored 1. The file
// dialogs' folder (last_folder) is read as it is stored.
void load_settings();
// The same from the settings file at path, read as plain text (a file given by hand).
void load_settings_file(const std::string& path);

// Writes all eight values, the language and the pitch method, and no other name. device is the
// device combo box's selection (-1 when none), stored as its unsigned 32-bit pattern; metronome is
// stored as 1 or 0.
void save_settings(int32_t device, bool metronome);
