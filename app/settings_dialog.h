#pragma once
// The device settings dialog (116, "設定"): the playback and recording device lists, an
// exclusive-mode checkbox and a sampling-rate list. It shows the current state and applies
// nothing: whichever button closes it, every choice made in it is discarded.
#include <QDialog>

class SettingsDialog : public QDialog {
  public:
    // toolbar_selection: the toolbar device combo's current index (-1 for none).
    SettingsDialog(QWidget* owner, int toolbar_selection);
    void accept() override; // result 0
    void reject() override; // result -1
};

// Shows the dialog modally; 0 after OK, -1 after キャンセル.
int run_settings_dialog(QWidget* owner, int toolbar_device_selection);
