/*
 * Measures latency by running the analyser as a child process while the dialog stays responsive.
 * The constructor starts the process, and its end or a failed start leads to measurement_finished,
 * which parses the output. Only a complete result within the limit sets extra_ms_ and enables OK;
 * accept then writes it to the shared settings.
 */
#include "app/latency_dialog.h"

#include "app/dialog_buttons.h"
#include "app/dialog_units.h"
#include "app/ui_text.h"
#include "engine/settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>
#include <map>

namespace {

// In dialog units: 200 x 92 becomes 300 x 150 pixels.
constexpr int LATENCY_DIALOG_W = 200, LATENCY_DIALOG_H = 92;

// "name<TAB>ms" lines of the analyser's answer.
std::map<QString, double> parse_lines(const QByteArray& out) {
    std::map<QString, double> values;
    for (const QByteArray& line : out.split('\n')) {
        // A line without exactly one tab, or whose second field is no number, is skipped, as is
        // the empty piece after a final newline. A repeated name keeps its last value.
        const QList<QByteArray> fields = line.split('\t');
        bool ok = false;
        if (fields.size() == 2) {
            const double ms = fields[1].toDouble(&ok);
            if (ok) values[QString::fromUtf8(fields[0])] = ms;
        }
    }
    return values;
}

// at() throws on a missing name, so all three must have been checked before the call.
QString result_text(const std::map<QString, double>& v) {
    using namespace text_key;
    return ui_text(res::LATENCY_DIALOG, LATENCY_RESULT)
        .arg(v.at("round_trip"), 0, 'f', 1)
        .arg(v.at("reported"), 0, 'f', 1)
        .arg(v.at("extra"), 0, 'f', 1);
}

} // namespace

// The program's own folder is tried before the sibling tools folder. If neither holds an
// executable, the returned path fails to start, and the dialog shows that as a failed measurement.
QString analyzer_beside_program() {
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + "/sorvana-analyze", dir + "/../tools/sorvana-analyze"})
        if (QFileInfo(candidate).isExecutable()) return QFileInfo(candidate).canonicalFilePath();
    return dir + "/sorvana-analyze";
}

LatencyDialog::LatencyDialog(QWidget* owner, int capture_entry, const QString& analyzer)
    : QDialog(owner) {
    set_dialog_frame(this);
    setWindowTitle(ui_text(res::LATENCY_DIALOG, text_key::TITLE));
    setFont(dialog_font());
    setFixedSize(du_size(LATENCY_DIALOG_W, LATENCY_DIALOG_H));
    const DialogButtons buttons =
        add_dialog_buttons(this, du_rect(85, 71, 50, 14), du_rect(143, 71, 50, 14));
    ok_ = buttons.ok;
    // Stays off until a usable result has arrived.
    ok_->setEnabled(false);

    status_ = new QLabel(ui_text(res::LATENCY_DIALOG, text_key::LATENCY_LISTENING), this);
    status_->setObjectName("status");
    status_->setWordWrap(true);
    status_->setGeometry(du_rect(7, 7, 186, 44));
    busy_ = new QProgressBar(this);
    busy_->setRange(0, 0); // busy: the measurement takes about four seconds
    busy_->setGeometry(du_rect(7, 54, 186, 10));

    process_ = new QProcess(this);
    connect(process_, &QProcess::finished, this, [this] { measurement_finished(); });
    // QProcess emits no finished signal when the program could not start, so that case is routed
    // here. A crash does emit finished, and handling it here as well would run the end step twice.
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) measurement_finished();
    });
    // Override cursors form an application-wide stack; measurement_finished takes this one off
    // again.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Only the entry number goes to the analyser, as an argument of its own (no shell).
    process_->start(analyzer, {"--calibrate-latency", "--device", QString::number(capture_entry)});
}

LatencyDialog::~LatencyDialog() {
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(2000);
        QApplication::restoreOverrideCursor();
    }
}

void LatencyDialog::measurement_finished() {
    QApplication::restoreOverrideCursor();
    busy_->hide();
    const std::map<QString, double> v = parse_lines(process_->readAllStandardOutput());
    // After a failed start the output is empty, so the missing names make the result incomplete.
    const bool complete = process_->exitStatus() == QProcess::NormalExit &&
                          process_->exitCode() == 0 && v.count("round_trip") &&
                          v.count("reported") && v.count("extra");
    // The order matters: at("extra") is reached only once the name is known to exist. The limit
    // applies to either sign.
    if (!complete || std::fabs(v.at("extra")) > LATENCY_MS_LIMIT) {
        show_failure();
        return;
    }
    // The stored value is whole milliseconds, halves rounding away from zero (12.5 gives 13, -12.5
    // gives -13), while the text shows one decimal.
    extra_ms_ = static_cast<int>(std::lround(v.at("extra")));
    status_->setText(result_text(v));
    ok_->setEnabled(true);
}

// OK stays disabled and extra_ms_ empty, so the dialog can then only be cancelled.
void LatencyDialog::show_failure() {
    status_->setText(ui_text(res::LATENCY_DIALOG, text_key::LATENCY_NO_CLICK));
}

void LatencyDialog::accept() {
    if (!extra_ms_) return; // nothing measured: nothing to store
    // Confirming also switches compensation on; cancelling leaves both settings as they were.
    settings.latency_ms.store(*extra_ms_);
    settings.latency_compensation.store(true);
    done(0);
}

void LatencyDialog::reject() {
    done(-1);
}

// Blocks until the dialog closes: 0 means the latency was stored, -1 that nothing changed.
int run_latency_dialog(QWidget* owner, int capture_entry) {
    LatencyDialog dialog(owner, capture_entry, analyzer_beside_program());
    return dialog.exec();
}
