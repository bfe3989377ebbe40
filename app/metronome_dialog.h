#pragma once
// The metronome pattern dialog (107, "メトロノーム設定"): five radio buttons, one per
// (metronome_beat, metronome_style) pair, read from and written to the shared settings.
#include <QDialog>

class QRadioButton;

class MetronomeDialog : public QDialog {
  public:
    explicit MetronomeDialog(QWidget* owner);
    // OK: the first checked button in asking order sets both values; none checked keeps them.
    void accept() override;
    // キャンセル, Esc and the close box: result -1, nothing changes.
    void reject() override;
    QRadioButton* pattern_button(int id) const;

  private:
    void fit_columns_to_text();
};

// Shows the dialog modally; 0 after OK, -1 after キャンセル.
int run_metronome_dialog(QWidget* owner);
