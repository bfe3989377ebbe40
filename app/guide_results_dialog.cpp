/*
 * Presents the scoring of a take against a guide in three forms: a sortable table in a dialog,
 * tab-separated text for the clipboard and CSV for a file. The table and the clipboard text get
 * their cells from cell(), so wording and rounding agree between them, while the CSV formats its
 * own fields, for example times to three decimals instead of two. Notes and results are paired by
 * index throughout, so s.results needs an entry for each entry of s.notes. A NaN measurement means
 * there is no value and becomes an empty field in all three forms.
 */
#include "app/guide_results_dialog.h"

#include "app/ui_text.h"
#include "engine/guide_live.h"
#include "engine/note_names.h"
#include "engine/settings.h"
#include "files/file_replacement.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

namespace {

// The order is that of the table's columns and of the copied text, and HEADER_KEYS has to follow
// it. COLUMNS stays last because it serves as the count.
enum Column { TIME, TARGET, LYRIC, MEDIAN, WITHIN, ONSET, VIBRATO, SCORE, COLUMNS };
constexpr int HEADER_KEYS[COLUMNS] = {text_key::RESULT_TIME,    text_key::RESULT_TARGET,
                                      text_key::RESULT_LYRIC,   text_key::RESULT_MEDIAN,
                                      text_key::RESULT_WITHIN,  text_key::RESULT_ONSET,
                                      text_key::RESULT_VIBRATO, text_key::RESULT_SCORE};

QString number(double v, int decimals) {
    if (std::isnan(v)) return {};
    // The limit is half a unit of the last decimal shown. With one decimal it is 0.05: -0.04
    // becomes 0 and prints as "0.0", while -0.06 is kept and prints as "-0.1".
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) v = 0; // no "-0.0"
    return QString::number(v, 'f', decimals);
}

// Splits a fractional MIDI number into the nearest semitone and a signed rest in cents: 69.3 gives
// the name for 69 and "+30¢", 68.7 the same name and "-30¢". The name is looked up by a frequency
// with 69 fixed at 440 Hz, so the tuning in use does not shift it.
QString target_name(double midi) {
    const int32_t m = static_cast<int32_t>(std::lround(midi));
    const double cents = (midi - m) * 100;
    QString name = QString::fromStdString(note_name_unpadded(440.0 * std::exp2((m - 69) / 12.0)));
    // A rest below half a cent would print as 0¢, so it is left off.
    if (std::fabs(cents) >= 0.5)
        name += QString(" %1%2¢").arg(cents > 0 ? "+" : "").arg(cents, 0, 'f', 0);
    return name;
}

QString vibrato_text(const NoteScore& r) {
    if (std::isnan(r.vibrato_hz)) return {};
    return QString("%1 Hz ±%2¢").arg(r.vibrato_hz, 0, 'f', 1).arg(r.vibrato_cents, 0, 'f', 0);
}

// The cells of note i: its text and, for sorting, its number.
struct Cell {
    QString text;
    double value;
};
// The number beside the text is what the column sorts by: a target sorts by pitch rather than by
// its name, a vibrato by its rate and not its depth. The lyric's 0 is a filler, since the table
// gives that column plain text items. SCORE is handled by the default case.
Cell cell(const GuideScoring& s, size_t i, int column) {
    const Note& n = s.notes[i];
    const NoteScore& r = s.results[i];
    switch (column) {
    case TIME:
        return {number(n.onset_s, 2), n.onset_s};
    case TARGET:
        return {target_name(n.midi), n.midi};
    case LYRIC:
        return {QString::fromStdString(n.lyric), 0};
    case MEDIAN:
        return {number(r.median_cents, 1), r.median_cents};
    case WITHIN:
        return {number(r.within_pct(r.within25), 0), r.within_pct(r.within25)};
    case ONSET:
        return {number(r.onset_ms, 0), r.onset_ms};
    case VIBRATO:
        return {vibrato_text(r), r.vibrato_hz};
    default:
        return {number(r.score, 0), r.score};
    }
}

// An item that sorts by its number (empty cells last).
class NumberItem : public QTableWidgetItem {
  public:
    NumberItem(const QString& text, double value) : QTableWidgetItem(text), value_(value) {}
    bool operator<(const QTableWidgetItem& other) const override {
        const auto* o = dynamic_cast<const NumberItem*>(&other);
        if (!o) return QTableWidgetItem::operator<(other);
        // NaN counts as greater than any number and equal to another NaN. A bare < would make it
        // tie with everything, which is not a consistent order for the sort.
        if (std::isnan(value_)) return false;
        if (std::isnan(o->value_)) return true;
        return value_ < o->value_;
    }

  private:
    double value_;
};

void save_csv(QWidget* parent, const GuideScoring& s) {
    const QString path =
        QFileDialog::getSaveFileName(parent, ui_text(res::FILE_DIALOG, res::GUIDE_RESULTS),
                                     QString(), ui_text(res::FILE_DIALOG, text_key::CSV_FILTER));
    if (path.isEmpty()) return;
    const QByteArray bytes = guide_results_csv(s).toUtf8();
    FileReplacement file;
    // Each step runs only while error is still 0, so commit is reached only after the bytes were
    // written and finished, and the message below tells the first error.
    int error = file.create(path.toUtf8().toStdString());
    if (!error) error = file.write_all(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (!error) error = file.finish();
    if (!error) error = file.commit();
    if (error)
        QMessageBox::warning(
            parent, ui_text(res::GUIDE_RESULTS, text_key::TITLE),
            QString("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

// Writes a row for each note, judged or not. The headings are fixed rather than taken from the
// text table, so they stay the same in any interface language.
QString guide_results_csv(const GuideScoring& s) {
    QString out = "onset_s,offset_s,midi,lyric,voiced_pct,within_10c_pct,within_25c_pct,"
                  "within_50c_pct,median_cents,onset_ms,held_pct,vibrato_hz,vibrato_cents,score\n";
    for (size_t i = 0; i < s.notes.size(); ++i) {
        const Note& n = s.notes[i];
        const NoteScore& r = s.results[i];
        QString lyric = QString::fromStdString(n.lyric);
        // Only the lyric is free text, so only it may need quoting: a, "b" becomes "a, ""b""". The
        // numbers are printed with a decimal point whatever the locale, so they bring no extra
        // commas.
        if (lyric.contains(',') || lyric.contains('"') || lyric.contains('\n'))
            lyric = '"' + lyric.replace("\"", "\"\"") + '"';
        // The fields must keep the order of the heading line. An empty string for a missing value
        // still gets its comma, which keeps later fields in their columns.
        out += QStringList{number(n.onset_s, 3),
                           number(n.offset_s, 3),
                           number(n.midi, 2),
                           lyric,
                           number(r.voiced_pct(), 1),
                           number(r.within_pct(r.within10), 1),
                           number(r.within_pct(r.within25), 1),
                           number(r.within_pct(r.within50), 1),
                           number(r.median_cents, 1),
                           number(r.onset_ms, 0),
                           number(r.held_pct(), 1),
                           number(r.vibrato_hz, 2),
                           number(r.vibrato_cents, 1),
                           number(r.score, 1)}
                   .join(',') +
               '\n';
    }
    return out;
}

// Rows come in the scoring's own order, whatever sorting the user has chosen in the table.
QString guide_results_text(const GuideScoring& s) {
    QStringList header;
    for (int c = 0; c < COLUMNS; ++c)
        header << ui_text(res::GUIDE_RESULTS, HEADER_KEYS[c]);
    QString out = header.join('\t') + '\n';
    for (size_t i = 0; i < s.notes.size(); ++i) {
        QStringList row;
        for (int c = 0; c < COLUMNS; ++c)
            row << cell(s, i, c).text;
        out += row.join('\t') + '\n';
    }
    return out;
}

// Builds the dialog without showing it; the caller runs and deletes it. compensated only selects
// the sentence about the timeline and changes no figures.
QDialog* make_guide_results_dialog(QWidget* parent, const GuideScoring& s, bool compensated) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("guide_results");
    dialog->setWindowTitle(ui_text(res::GUIDE_RESULTS, text_key::TITLE));
    auto* layout = new QVBoxLayout(dialog);
    int judged = 0;
    // Adds 1 for a note that is both done and judged, so notes the take never reached are not in
    // the summary's count.
    for (const NoteScore& r : s.results)
        judged += r.done && r.judged;
    auto* summary = new QLabel(ui_text(res::GUIDE_RESULTS, text_key::RESULT_SUMMARY)
                                   .arg(number(guide_overall_score(s), 1))
                                   .arg(judged));
    summary->setObjectName("summary");
    summary->setWordWrap(true);
    layout->addWidget(summary);
    auto* timeline =
        new QLabel(ui_text(res::GUIDE_RESULTS, compensated ? text_key::RESULT_COMPENSATED
                                                           : text_key::RESULT_UNCOMPENSATED));
    timeline->setWordWrap(true);
    layout->addWidget(timeline);
    layout->addWidget(new QLabel(ui_text(res::GUIDE_RESULTS, text_key::RESULT_ULTRASTAR)
                                     .arg(guide_ultrastar_points(s, UltraStarLevel::MEDIUM))));
    auto* table = new QTableWidget(static_cast<int>(s.notes.size()), COLUMNS, dialog);
    table->setObjectName("table");
    QStringList header;
    for (int c = 0; c < COLUMNS; ++c)
        header << ui_text(res::GUIDE_RESULTS, HEADER_KEYS[c]);
    table->setHorizontalHeaderLabels(header);
    for (size_t i = 0; i < s.notes.size(); ++i)
        for (int c = 0; c < COLUMNS; ++c) {
            const Cell v = cell(s, i, c);
            auto* item =
                c == LYRIC ? new QTableWidgetItem(v.text) : new NumberItem(v.text, v.value);
            // Leaving out the editable flag lets cells be selected but not changed.
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (c != LYRIC && c != TARGET)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(static_cast<int>(i), c, item);
        }
    // Switched on only after filling: with sorting active, setItem could move a row at once, and
    // the remaining cells of note i would land in another note's row.
    table->setSortingEnabled(true);
    table->verticalHeader()->setVisible(false);
    table->resizeColumnsToContents();
    // Read after the columns are fitted, as length() is the sum of their widths. Columns totalling
    // 600 give a table at least 640 wide and, below, a dialog of 660.
    table->setMinimumWidth(table->horizontalHeader()->length() + 40);
    layout->addWidget(table);
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(ui_text(res::GUIDE_RESULTS, text_key::RESULT_COPY));
    copy->setObjectName("copy");
    auto* save = new QPushButton(ui_text(res::GUIDE_RESULTS, text_key::RESULT_SAVE));
    save->setObjectName("save");
    auto* close = new QPushButton(ui_text(res::GUIDE_RESULTS, text_key::RESULT_CLOSE));
    close->setObjectName("close");
    buttons->addWidget(copy);
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The buttons read the scoring when clicked, through this pointer and not a copy, so s must
    // outlive the dialog.
    const GuideScoring* scoring = &s;
    QObject::connect(copy, &QPushButton::clicked, dialog, [scoring] {
        QApplication::clipboard()->setText(guide_results_text(*scoring));
    });
    QObject::connect(save, &QPushButton::clicked, dialog,
                     [dialog, scoring] { save_csv(dialog, *scoring); });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->resize(table->minimumWidth() + 20, 460);
    return dialog;
}

// exec blocks until the dialog is closed. The explicit delete matters because the parent would
// otherwise keep each closed dialog until its own end.
void run_guide_results_dialog(QWidget* parent) {
    QDialog* dialog = make_guide_results_dialog(parent, guide_live_scoring(),
                                                settings.latency_compensation.load());
    dialog->exec();
    delete dialog;
}
