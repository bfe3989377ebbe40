#pragma once
// The latency measurement dialog (ツール → レイテンシ測定...): says what it does and what to set
// up, and on 開始 plays eight clicks on the output, finds them in the capture entry chosen in the
// toolbar and shows the round trip, the part the sound system reports and the extra it cannot
// see. OK stores the extra (latency_ms) and turns the compensation on; キャンセル keeps what was
// stored. A round trip no longer than the reported part (a monitor of the output hears the
// clicks as they are sent) has nothing to add: it is explained, and OK stores an extra of 0
// and leaves the compensation switch as it was, so clicks are never placed after the grid.
// The measurement runs in the command-line analyser as a process of its own, so the program's
// recording and histories stay untouched and the window stays responsive while it listens.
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
    // The extra to store once a measurement succeeded (never negative).
    std::optional<int> extra_ms() const { return extra_ms_; }

  private:
    void start_measurement();
    void measurement_finished();
    void show_status(const QString& text);
    void show_figures(double round_trip, double reported, std::optional<double> extra);

    QString analyzer_;
    int capture_entry_;
    QProcess* process_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* figures_ = nullptr;
    QLabel* figure_names_[3] = {};
    QLabel* figure_values_[3] = {};
    QProgressBar* busy_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* ok_ = nullptr;
    std::optional<int> extra_ms_;
    bool nothing_to_add_ = false;
};

// The analyser beside the program (installed) or in the build tree's tools folder.
QString analyzer_beside_program();
// Shows the dialog modally for capture_entry; 0 after OK, -1 otherwise.
int run_latency_dialog(QWidget* owner, int capture_entry);
