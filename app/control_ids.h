#pragma once
// Resource ids of the toolbar panel's controls and the menu commands. Widgets and actions carry
// their id as objectName ("1005", "40004", ...), which is how code and tests find them.
#include <QString>

namespace ids {
// Toolbar panel controls.
constexpr int METRONOME_SETTINGS = 1001;
constexpr int PLAY = 1004;
constexpr int START = 1005;
constexpr int PITCH_READOUT = 1007;
constexpr int LEVEL_METER = 1008;
constexpr int BPM_EDIT = 1013;
constexpr int BEAT_EDIT = 1014;
constexpr int MS_EDIT = 1015;
constexpr int CLEAR = 1017;
constexpr int RECORD = 1018;
constexpr int METRONOME = 1021;
constexpr int KEY = 1026;
constexpr int DEVICE = 1027;
constexpr int ZOOM_X_OUT = 1028;
constexpr int ZOOM_X_IN = 1029;
constexpr int ZOOM_Y_IN = 1030;
constexpr int ZOOM_Y_OUT = 1031;
// Menu 110 commands.
constexpr int SETTINGS_DIALOG = 40000;
constexpr int ABOUT = 40002;
constexpr int EXIT = 40003;
constexpr int OPEN_AUDIO = 40004;
constexpr int SAVE_AUDIO = 40005;
constexpr int TEMPO_ANALYSIS = 40007;
constexpr int PRECISE_PITCH = 40020;        // checkable: the precise pitch method
constexpr int LATENCY_MEASURE = 40021;      // the latency measurement dialog
constexpr int LATENCY_COMPENSATION = 40022; // checkable: clicks placed ahead by the round trip
constexpr int AUTO_LEVEL_GATE = 40023;      // checkable: the automatic level gate
constexpr int SHOW_NOTES = 40060;           // checkable: the take's notes over the curve
constexpr int EXPORT_NOTES = 40061;         // the note export dialog
constexpr int OPEN_GUIDE = 40080;           // a guide melody from a MIDI, MusicXML or song file
constexpr int CLOSE_GUIDE = 40081;          // the guide gone
// The practice bar (app/practice_bar.h) and its menu switch.
constexpr int PRACTICE_SPEED = 1270;
constexpr int PRACTICE_SEMITONES = 1271;
constexpr int PRACTICE_CENTS = 1272;
constexpr int PRACTICE_LOOP = 1273; // check box: 再生 loops the span
constexpr int PRACTICE_SNAP = 1274; // check box: the loop's ends snap to the beats
constexpr int PRACTICE_CLEAR_LOOP = 1275;
constexpr int PRACTICE_SPAN = 1276;    // the line naming the loop's span
constexpr int PRACTICE_BAR = 40270;    // checkable: the practice bar shown
constexpr int RHYTHM_ANALYSIS = 40280; // the rhythm analysis dialog
constexpr int SHORTCUTS = 40090;       // ヘルプ → キーボードショートカット
// Settings dialog controls (resource 116); a section adds its own here.
namespace settings_ids {
constexpr int INPUT_DEVICE = 1006;
constexpr int OUTPUT_DEVICE = 1007;
constexpr int INPUT_AVERAGE = 40030; // check box: the two channels averaged
constexpr int LANGUAGE = 40031;      // list: the language of the next start
constexpr int METER_DB = 40032;      // check box: the level meter on a dB scale
constexpr int LEVEL_GATE = 40031;    // check box: the automatic level gate
// The tuning: A4's frequency (a number with a list of presets beside it), the transposition,
// the temperament, the cents readout switch and its two colour bands.
constexpr int REFERENCE_HZ = 40240;
constexpr int REFERENCE_PRESET = 40241;
constexpr int TRANSPOSE = 40242;
constexpr int TEMPERAMENT = 40243;
constexpr int CENTS_READOUT = 40244;
constexpr int CENTS_GREEN = 40245;
constexpr int CENTS_AMBER = 40246;
constexpr int SCALA_FILE = 40247; // the chosen file's name, with its 参照... button
constexpr int SCALA_CHOOSE = 40248;
// The drone: its switch, volume and note.
constexpr int DRONE = 40250;
constexpr int DRONE_VOLUME = 40251;
constexpr int DRONE_NOTE = 40252;
// The rhythm page: the onset marks switch, the grid's subdivision and the two bands.
constexpr int ONSET_MARKS = 40281;
constexpr int RHYTHM_SUBDIVISION = 40282;
constexpr int RHYTHM_ON_MS = 40283;
constexpr int RHYTHM_OFF_MS = 40284;
// The text keys of the subdivision list's entries (beats, eighths, triplets, sixteenths).
constexpr int subdivision_entry(int k) {
    return RHYTHM_SUBDIVISION * 100 + k;
}
// The text keys of the temperament list's entries.
constexpr int temperament_entry(int k) {
    return TEMPERAMENT * 100 + k;
}
} // namespace settings_ids
} // namespace ids

inline QString id_name(int id) {
    return QString::number(id);
}
