#pragma once
// The file menu's commands: open an audio file (decode, analyse, show it ready for playback
// and saving) and save the recording as a WAV file. User-interface thread; the open command is
// available only while neither capture nor playback runs.
#include <QString>

// "音声を開く...(&O)": asks for a file, then open_audio_path. Cancel changes nothing.
void open_audio_file();
// Imports path and shows it: scroll range over its hops with the first hop mid-graph, 録音
// ticked and disabled, 再生 and 音声を保存... enabled, play_pos 0, graph redrawn. A file that
// cannot be read (reported once) or holds no sound changes nothing.
void open_audio_path(const QString& path);
// The FILE given on the command line, as open_audio_path: one that cannot be read or holds no
// sound leaves the window as a normal start leaves it.
void open_command_line_file(const QString& path);

// True while an open is decoding: the main window then takes no input.
bool import_running();

// "音声を保存...(&S)": asks for a name (overwrite confirmed by the dialog), then writes it.
void save_recording();

// The view after an import, the file's start at the left edge: W * x_scale * 44100 / hop_size
// (the newest hop in view; the scroll bar stops at the last hop of a shorter file).
int32_t import_view_hop(int32_t graph_width, double x_scale, int32_t hop_size);
