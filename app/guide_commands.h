#pragma once
// The guide in the window: ファイル → ガイドを開く... (also a dropped guide file and
// `sorvana --guide FILE`), ガイドを閉じる, its tempo and meter taken into BPM and 拍子, its bars
// placed on the take's timeline, judged note by note during a capture and the results shown at
// 停止. User-interface thread, while neither capture nor playback runs (the capture thread only
// follows the judgement, through guide_live_redraw).
#include <QString>
#include <functional>

#include "engine/guide.h"

// Asks for a file, then open_guide_path(path, true). Cancel changes nothing.
void open_guide_file();
// Reads path; when it offers several parts with notes and choose is true, asks which (the one
// with the most notes offered first). A file that cannot be read is refused with a message
// naming it and the guide shown before stays. True when the guide was replaced.
bool open_guide_path(const QString& path, bool choose);
// ガイドを閉じる: no guide.
void close_guide();
bool guide_loaded();
const Guide& guide_current();

// Where the guide's first beat lies on the take's timeline, in seconds: after an open or a
// capture start, the bar line one bar after the take's first hop (a bar of count-in); after an
// import, the file's 0.
double guide_anchor_s();
// The guide placed again (the tempo changed, a file was imported: import true).
void guide_place_again(bool import);

// Capture start (before the capture thread runs) and stop (after it ended): the judgement
// starts from the capture's first hop and, at the stop, the results dialog opens.
void guide_capture_started();
void guide_capture_stopped();
// The capture thread's frame: the judgement follows the new hops, then the live redraw.
void guide_live_redraw();

// Shows a message about a guide file (a box; tests put their own in).
extern std::function<void(const QString& message)> guide_message;
// Opens the results after a capture (tests put their own in; default: the results dialog).
extern std::function<void()> guide_show_results;
