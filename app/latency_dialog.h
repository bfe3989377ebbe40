#pragma once
// The latency measurement dialog (ツール → レイテンシ測定...): plays eight clicks on the output,
// finds them in the capture entry chosen in the toolbar and shows the round trip, the part the
// sound system reports and the extra it cannot see. OK stores the extra (latency_ms) and turns
// the compensation on; キャンセル keeps what was stored. The measurement runs in the command-line
// analyser as a process of its own, so the program's recording and histories stay untouched and
// the window stays responsive while it listens.
#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QProcess;
class QProgressBar;
class QPushButton;

class LatencyDialog : public QDialog {
  public:
    // analyzer: the sorvana-analyze program that measures.
    LatencyDialog(QWidget* owner, int capture_entry, const QString& analyzer);
    ~LatencyDialog() override;
    void accept() override; // stores the measured extra; result 0
    void reject() override; // Esc, キャンセル and the close box: result -1
    // The measured extra in milliseconds once a measurement succeeded.
    std::optional<int> extra_ms() const { return extra_ms_; }

  private:
    void measurement_finished();
    void show_failure();

    QProcess* process_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* ok_ = nullptr;
    std::optional<int> extra_ms_;
};

// The analyser beside the program (installed) or in the build tree's tools folder.
QString analyzer_beside_program();
// Shows the dialog modally for capture_entry; 0 after OK, -1 otherwise.
int run_latency_dialog(QWidget* owner, int capture_entry);
