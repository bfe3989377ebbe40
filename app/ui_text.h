#pragma once
// Every caption, title and message the program's windows show, from one table (ui_text.cpp),
// keyed by where the text sits: the resource (the menu, the toolbar panel, a dialog) and the
// control or command id in it. Texts without a control of their own get the keys below. Another
// interface language is another column of that one table.
#include <QString>

namespace res {
constexpr int PROGRAM = 0;         // the main window's title and the buttons every dialog shares
constexpr int FILE_DIALOG = 1;     // the open and save dialogs, keyed by their command
constexpr int FAILURE_BOX = 2;     // the failure message box
constexpr int IMPORT_PROGRESS = 3; // the progress dialog of a long file import
constexpr int PANEL = 101;         // the toolbar panel
constexpr int METRONOME_DIALOG = 107;
constexpr int TEMPO_DIALOG = 109;
constexpr int MENU = 110;
constexpr int ABOUT_DIALOG = 113;
constexpr int SETTINGS_DIALOG = 116;
constexpr int LATENCY_DIALOG = 117;
constexpr int SHORTCUTS_BOX = 4;        // ヘルプ → キーボードショートカット
constexpr int NOTE_MENU = 130;          // the context menu of a note on the graph
constexpr int NOTE_EXPORT_DIALOG = 131; // ファイル → ノートを書き出す...
constexpr int PRACTICE_BAR = 127;       // the practice bar under the panel
constexpr int GUIDE = 140;              // the guide's messages and part chooser
constexpr int GUIDE_RESULTS = 141;      // the results dialog after a capture with a guide
constexpr int RHYTHM_DIALOG = 132;      // ツール → リズム解析...
} // namespace res

namespace text_key {
constexpr int TITLE = 0;  // a window's or dialog's title
constexpr int OK = 1;     // the dialogs' OK button (control id 1)
constexpr int CANCEL = 2; // the dialogs' キャンセル button (control id 2)
// The static label in front of control id.
constexpr int label_of(int id) {
    return -id;
}
// The caption control id shows while what it started runs (停止 on 開始 and 再生).
constexpr int while_running(int id) {
    return 1000000 + id;
}
// The tooltip of control id.
constexpr int tooltip_of(int id) {
    return 2000000 + id;
}
// The menu's popups, left to right.
constexpr int FILE_MENU = -1;
constexpr int TOOL_MENU = -2;
constexpr int HELP_MENU = -3;
// The shortcuts box's list, a line per key: the key, a tab, what it does.
constexpr int SHORTCUT_LIST = -1;
// The toolbar's entry of a chosen input device that went away (%1: its name).
constexpr int DEVICE_GONE = -10;
// The tooltip of a number field whose typed value is out of range (%1 to %2).
constexpr int REJECTED_NUMBER = -11;
// The input-too-low hint in the pitch readout: two short lines, and the readout's tooltip then.
constexpr int QUIET_HINT_FIRST = -12;
constexpr int QUIET_HINT_SECOND = -13;
constexpr int QUIET_HINT_TOOLTIP = -14;
// The rhythm dialog's figures (%1 onsets, %2 the grid, %3 mean, %4 its verdict, %5 s.d., %6 the
// on band, %7 the share within it, %8 the drift), the grid (%1 BPM, %2 the subdivision), the
// verdicts, the drift (%1), no drift, no onsets, the histogram's axis.
constexpr int RHYTHM_SUMMARY = -1;
constexpr int RHYTHM_GRID = -2;
constexpr int RHYTHM_RUSHING = -3;
constexpr int RHYTHM_DRAGGING = -4;
constexpr int RHYTHM_STEADY = -5;
constexpr int RHYTHM_DRIFT = -6;
constexpr int RHYTHM_NO_DRIFT = -7;
constexpr int RHYTHM_NONE = -8;
constexpr int RHYTHM_AXIS = -9;
// Added to the meter's tooltip while its clip mark shows.
constexpr int CLIP_TOOLTIP = -15;
// The file dialogs' filters.
constexpr int AUDIO_FILES_FILTER = -3; // the open dialog's first filter
constexpr int WAVE_FILTER = -1;
constexpr int ALL_FILES_FILTER = -2;
constexpr int GUIDE_FILTER = -4; // the guide open dialog's filter
constexpr int CSV_FILTER = -5;   // the results save dialog's filter
// The guide's part chooser (%1 the part, %2 its notes) and its refusal (%1 the reason).
constexpr int GUIDE_PART_LABEL = -1;
constexpr int GUIDE_PART_ITEM = -2;
constexpr int GUIDE_NOT_READ = -3;
// The results dialog: the columns, the summary (%1 the overall figure, %2 the notes judged),
// the timeline line with compensation on and off, the game rule's line (%1 the points) and
// the buttons.
constexpr int RESULT_TIME = -1;
constexpr int RESULT_TARGET = -2;
constexpr int RESULT_LYRIC = -3;
constexpr int RESULT_MEDIAN = -4;
constexpr int RESULT_WITHIN = -5;
constexpr int RESULT_ONSET = -6;
constexpr int RESULT_VIBRATO = -7;
constexpr int RESULT_SCORE = -8;
constexpr int RESULT_SUMMARY = -9;
constexpr int RESULT_COMPENSATED = -10;
constexpr int RESULT_UNCOMPENSATED = -11;
constexpr int RESULT_ULTRASTAR = -12;
constexpr int RESULT_COPY = -13;
constexpr int RESULT_SAVE = -14;
constexpr int RESULT_CLOSE = -15;
// The import progress dialog's two stages.
constexpr int DECODING_LABEL = -1;
constexpr int ANALYSING_LABEL = -2;
// The about dialog's lines; the version line holds %1 for the version.
// The latency dialog's status while it listens, what its result means and its advice when no
// click was heard; what it says before it starts, its start button (and again after a
// measurement), what a result with nothing to add means, and the names of its three figures.
constexpr int LATENCY_LISTENING = -1;
constexpr int LATENCY_RESULT = -2;
constexpr int LATENCY_NO_CLICK = -3;
constexpr int LATENCY_INTRO = -4;
constexpr int LATENCY_START = -5;
constexpr int LATENCY_AGAIN = -6;
constexpr int LATENCY_NOTHING_TO_ADD = -7;
constexpr int LATENCY_ROUND_TRIP = -8;
constexpr int LATENCY_REPORTED = -9;
constexpr int LATENCY_EXTRA = -10;
// The practice bar's line without a loop and with one (%1 and %2 its ends in seconds).
constexpr int PRACTICE_NO_LOOP = -1;
constexpr int PRACTICE_LOOP_SPAN = -2;
// The units after the practice bar's two transposition values.
constexpr int PRACTICE_SEMITONE_UNIT = -3;
constexpr int PRACTICE_CENT_UNIT = -4;
constexpr int PRODUCT_LINE = -1;
constexpr int VERSION_LINE = -2;
constexpr int COPYRIGHT_LINE = -3;
constexpr int LICENSE_LINE = -4; // the licence under the notice
// The note context menu's commands.
constexpr int NOTE_SPLIT = -1;
constexpr int NOTE_MERGE = -2;
constexpr int NOTE_SNAP_SEMITONE = -3;
constexpr int NOTE_SNAP_MEDIAN = -4;
constexpr int NOTE_DELETE = -5;
// The note export dialog: its fields, the two formats, the note values, its file filters and
// the message when there is nothing to export.
constexpr int NOTE_FORMAT = -1;
constexpr int NOTE_FORMAT_MIDI = -2;
constexpr int NOTE_FORMAT_MUSICXML = -3;
constexpr int NOTE_QUANTISE = -4;
constexpr int NOTE_VALUE_4 = -5;
constexpr int NOTE_VALUE_8 = -6;
constexpr int NOTE_VALUE_16 = -7;
constexpr int NOTE_VALUE_32 = -8;
constexpr int NOTE_BEND = -9;
constexpr int NOTE_MIDI_FILTER = -10;
constexpr int NOTE_MUSICXML_FILTER = -11;
constexpr int NOTE_NONE = -12;
// The settings dialog's transposition entries: none, a number of semitones (%1), and an
// instrument's key with its semitones (%1 the key, %2 the semitones).
constexpr int TRANSPOSE_C = -100;
constexpr int TRANSPOSE_SEMITONES = -101;
constexpr int TRANSPOSE_NAMED = -102;
// The Scala file row: the file dialog's filter, the reasons a file is refused (%1 the parser's
// reason) and the row's text while no file is chosen.
constexpr int SCALA_FILTER = -104;
constexpr int SCALA_UNREADABLE = -105;
constexpr int SCALA_REFUSED = -106;
constexpr int SCALA_NONE = -107;
// The drone note list's first entries: the key's tonic, the guide's note.
constexpr int DRONE_TONIC_ENTRY = -108;
constexpr int DRONE_GUIDE_ENTRY = -109;
// The toolbar's tuning line: the reference (%1) and the transposition (%1 its semitones).
constexpr int TUNING_CAPTION = -100;
constexpr int TUNING_TRANSPOSED = -101;
} // namespace text_key

// The text at (resource, key) in the interface language. A key the table lacks is a programming
// error: it asserts in debug builds and gives "?" otherwise, so it shows rather than hides.
QString ui_text(int resource, int key);
// Whether the table has a text at (resource, key).
bool ui_text_exists(int resource, int key);
