#pragma once
// The results of a capture against the guide: a table per note (time, target, lyric, median
// cents, share within +-25 cents, onset, vibrato, score), sortable by any column, the summary
// with its formula, the timeline the times are on and the game rule's points; コピー puts the
// table on the clipboard as tab-separated text, CSV で保存... writes the CLI's CSV through the
// file replacement.
#include <QString>

class QWidget;
struct GuideScoring;

// The CSV of the command line's --guide for a judgement.
QString guide_results_csv(const GuideScoring& s);
// The table as tab-separated lines with a header, for the clipboard.
QString guide_results_text(const GuideScoring& s);

// Modal, over parent, for the last capture's judgement.
void run_guide_results_dialog(QWidget* parent);
// The dialog without running it (for screenshots and tests); the caller owns it.
class QDialog;
QDialog* make_guide_results_dialog(QWidget* parent, const GuideScoring& s, bool compensated);
