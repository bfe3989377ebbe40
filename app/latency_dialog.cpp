/*
 * Runs the command-line analyser as a child process to measure the audio latency, then lets the
 * user store the result. Starting a measurement clears the previous result and disables OK. Both a
 * finished process and one that could not start lead to the same handler, which parses the output
 * and either shows the figures and enables OK or asks for another try. The settings are written
 * only on acceptance, from the result held in the dialog, so cancelling or a failed run leaves
 * them as they were.
 */
#include "app/latency_dialog.h"

#include "app/dialog_buttons.h"
#include "app/dialog_units.h"
#include "app/ui_text.h"
#include "engine/settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The text's width in dialog units; the height follows the text, so every line shows in either
// language and at any font size.
constexpr int LATENCY_TEXT_W = 230;

// "name<TAB>ms" lines of the analyser's answer.
std::map<QString, double> parse_lines(const QByteArray& out) {
    // Lines without exactly two fields, such as the empty piece after a final newline, or with a
    // value that is not a number are skipped. A repeated name keeps its last value.
    std::map<QString, double> values;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        bool ok = false;
        if (fields.size() == 2) {
            const double ms = fields[1].toDouble(&ok);
            if (ok) values[QString::fromUtf8(fields[0])] = ms;
        }
    }
    return values;
}

QString ms_text(double ms) {
    return QStringLiteral("%1 ms").arg(ms, 0, 'f', 1);
}

} // namespace

// The figures stand in labels of their own beside their names: a number that follows Japanese
// text in one label is drawn in the Japanese fallback font.
void LatencyDialog::show_figures(double round_trip, double reported, std::optional<double> extra) {
    // The 0 for a missing extra is only a filler: the third row is hidden in that case.
    const double shown[] = {round_trip, reported, extra.value_or(0)};
    for (int i = 0; i < 3; ++i) {
        figure_values_[i]->setText(ms_text(shown[i]));
        figure_values_[i]->setVisible(i < 2 || extra);
        figure_names_[i]->setVisible(i < 2 || extra);
    }
    figures_->show();
}

// The first executable candidate wins. If neither exists the installed path is still returned, so
// that starting it fails and the dialog reports this like any other failed measurement.
QString analyzer_beside_program() {
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + "/sorvana-analyze", dir + "/../tools/sorvana-analyze"})
        if (QFileInfo(candidate).isExecutable()) return QFileInfo(candidate).canonicalFilePath();
    return dir + "/sorvana-analyze";
}

LatencyDialog::LatencyDialog(QWidget* owner, int capture_entry, const QString& analyzer)
    : QDialog(owner), analyzer_(analyzer), capture_entry_(capture_entry) {
    set_dialog_frame(this);
    setWindowTitle(ui_text(res::LATENCY_DIALOG, text_key::TITLE));
    setFont(dialog_font());
    // The rectangles are placeholders, since the row layout below positions the buttons; their
    // size is kept by the minimum sizes.
    const DialogButtons buttons =
        add_dialog_buttons(this, du_rect(0, 0, 50, 14), du_rect(0, 0, 50, 14));
    ok_ = buttons.ok;
    ok_->setEnabled(false);
    ok_->setMinimumSize(du_size(50, 14));
    buttons.cancel->setMinimumSize(du_size(50, 14));
    start_ = new QPushButton(ui_text(res::LATENCY_DIALOG, text_key::LATENCY_START), this);
    start_->setObjectName("start");
    start_->setMinimumSize(du_size(50, 14));
    // Return starts a measurement until a successful one makes OK the default.
    start_->setDefault(true);
    ok_->setDefault(false);
    connect(start_, &QPushButton::clicked, this, [this] { start_measurement(); });

    status_ = new QLabel(ui_text(res::LATENCY_DIALOG, text_key::LATENCY_INTRO), this);
    status_->setObjectName("status");
    status_->setWordWrap(true);
    status_->setFixedWidth(du_x(LATENCY_TEXT_W));
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    figures_ = new QWidget(this);
    figures_->setObjectName("figures");
    auto* grid = new QGridLayout(figures_);
    grid->setContentsMargins(0, 0, 0, 0);
    const int names[] = {text_key::LATENCY_ROUND_TRIP, text_key::LATENCY_REPORTED,
                         text_key::LATENCY_EXTRA};
    for (int i = 0; i < 3; ++i) {
        figure_names_[i] = new QLabel(ui_text(res::LATENCY_DIALOG, names[i]), figures_);
        figure_values_[i] = new QLabel(figures_);
        figure_values_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(figure_names_[i], i, 0);
        grid->addWidget(figure_values_[i], i, 1);
    }
    // The empty third column takes the spare width, which keeps the values next to their names.
    grid->setColumnStretch(2, 1);
    figures_->hide();
    busy_ = new QProgressBar(this);
    busy_->setRange(0, 0); // busy: the measurement takes about four seconds
    busy_->setFixedHeight(du_y(10));
    busy_->hide();

    auto* row = new QHBoxLayout;
    row->addWidget(start_);
    row->addStretch(1);
    row->addWidget(ok_);
    row->addWidget(buttons.cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du_x(7), du_y(7), du_x(7), du_y(7));
    layout->addWidget(figures_);
    layout->addWidget(status_);
    layout->addWidget(busy_);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize); // the dialog follows its text

    process_ = new QProcess(this);
    connect(process_, &QProcess::finished, this, [this] { measurement_finished(); });
    // QProcess does not emit finished when the program fails to start. Other errors are ignored
    // here because a crash emits finished as well and would be handled twice.
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) measurement_finished();
    });
}

LatencyDialog::~LatencyDialog() {
    // Closing the dialog does not end a running measurement by itself, so the process is killed
    // here, with up to two seconds for it to go.
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(2000);
        QApplication::restoreOverrideCursor();
    }
}

void LatencyDialog::show_status(const QString& text) {
    status_->setText(text);
}

void LatencyDialog::start_measurement() {
    if (process_->state() != QProcess::NotRunning) return;
    // Forgetting the earlier result first means that a failed repeat leaves nothing to accept.
    extra_ms_.reset();
    ok_->setEnabled(false);
    start_->setEnabled(false);
    busy_->show();
    figures_->hide();
    show_status(ui_text(res::LATENCY_DIALOG, text_key::LATENCY_LISTENING));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Only the entry number goes to the analyser, as an argument of its own (no shell).
    process_->start(analyzer_,
                    {"--calibrate-latency", "--device", QString::number(capture_entry_)});
}

void LatencyDialog::measurement_finished() {
    QApplication::restoreOverrideCursor();
    busy_->hide();
    start_->setEnabled(true);
    start_->setText(ui_text(res::LATENCY_DIALOG, text_key::LATENCY_AGAIN));
    const std::map<QString, double> v = parse_lines(process_->readAllStandardOutput());
    // After a failed start the output is empty, so the names are missing and the run counts as
    // incomplete. This must be tested before the at() calls, which throw on a missing name.
    const bool complete = process_->exitStatus() == QProcess::NormalExit &&
                          process_->exitCode() == 0 && v.count("round_trip") &&
                          v.count("reported") && v.count("extra");
    if (!complete || std::fabs(v.at("extra")) > LATENCY_MS_LIMIT) {
        show_status(ui_text(res::LATENCY_DIALOG, text_key::LATENCY_NO_CLICK));
        return;
    }
    // A negative extra would place the clicks later than the grid: there is nothing to add.
    const long extra = std::lround(v.at("extra"));
    // The sign is tested after rounding: an extra of -0.4 becomes 0 and is still an ordinary
    // result, while -16.8 becomes -17, so 0 is kept and the extra's row is hidden.
    nothing_to_add_ = extra < 0 || v.at("round_trip") <= 0;
    extra_ms_ = nothing_to_add_ ? 0 : static_cast<int>(extra);
    // A round trip measured below zero is the monitor hearing a click as soon as it is sent.
    if (nothing_to_add_)
        show_figures(std::max(0.0, v.at("round_trip")), v.at("reported"), std::nullopt);
    else
        show_figures(v.at("round_trip"), v.at("reported"), v.at("extra"));
    show_status(ui_text(res::LATENCY_DIALOG, nothing_to_add_ ? text_key::LATENCY_NOTHING_TO_ADD
                                                             : text_key::LATENCY_RESULT));
    ok_->setEnabled(true);
    ok_->setDefault(true);
    ok_->setFocus();
}

void LatencyDialog::accept() {
    // OK is disabled without a result, but accept() is public and can be called without the
    // button.
    if (!extra_ms_) return; // nothing measured: nothing to store
    settings.latency_ms.store(*extra_ms_);
    if (!nothing_to_add_) settings.latency_compensation.store(true);
    // The result 0 means stored, although it equals QDialog::Rejected: callers must compare with 0
    // and -1, not with Qt's names.
    done(0);
}
void LatencyDialog::reject() {
    done(-1);
}

int run_latency_dialog(QWidget* owner, int capture_entry) {
    // The dialog lives only for this call, so cancelling during a measurement runs the destructor,
    // which ends the analyser before control returns to the caller.
    LatencyDialog dialog(owner, capture_entry, analyzer_beside_program());
    return dialog.exec();
}
