#pragma once
// The settings dialog (116, "設定"): a page per topic (入出力 first), built from the sections in
// app/settings_sections.h. OK applies every section's values, キャンセル none.
#include <QDialog>

class SettingsForm;

class SettingsDialog : public QDialog {
  public:
    // toolbar_selection: the toolbar device combo's current index (-1 for none).
    SettingsDialog(QWidget* owner, int toolbar_selection);
    ~SettingsDialog() override;
    void accept() override; // applies, result 0
    void reject() override; // result -1

  private:
    SettingsForm* form_;
};

// Shows the dialog modally; 0 after OK, -1 after キャンセル.
int run_settings_dialog(QWidget* owner, int toolbar_device_selection);
