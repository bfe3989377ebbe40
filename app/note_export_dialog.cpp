/*
 * Exports the current notes in one pass: fetch them, ask for format and options, ask for a path,
 * build the whole file in memory, then save it. An empty note list or a cancel in either dialog
 * ends the run before any bytes are built. The tempo, bar length and key come from the shared
 * toolbar settings and are read only after both dialogs have closed.
 */
#include "app/note_export_dialog.h"

#include "app/dialog_start_folder.h"
#include "app/settings_store.h"
#include "app/take_notes_ui.h"
#include "app/ui_text.h"
#include "engine/graph_view.h"
#include "engine/settings.h"
#include "files/export_file.h"
#include "files/midi_writer.h"
#include "files/musicxml_writer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <cmath>

namespace {

// What the first dialog hands to the export. steps_per_beat is used for MusicXML alone and bend
// for MIDI alone, so the field that does not belong to the chosen format is carried along but
// ignored.
struct ExportChoice {
    bool musicxml = false;
    int32_t steps_per_beat = 4;
    bool bend = false;
};

QString text(int key) {
    return ui_text(res::NOTE_EXPORT_DIALOG, key);
}

// Fills choice only when the dialog is accepted; after a cancel it returns false and choice keeps
// its old values. The controls belong to the local dialog, so they have to be read before this
// function returns.
bool ask_choice(QWidget* parent, ExportChoice& choice) {
    QDialog dialog(parent);
    dialog.setObjectName("note_export_dialog");
    dialog.setWindowTitle(text(text_key::TITLE));
    auto* form = new QFormLayout(&dialog);
    auto* format = new QComboBox(&dialog);
    format->setObjectName("format");
    format->addItem(text(text_key::NOTE_FORMAT_MIDI));
    format->addItem(text(text_key::NOTE_FORMAT_MUSICXML));
    auto* value = new QComboBox(&dialog);
    value->setObjectName("quantise");
    // The order of the entries matters: the index becomes the exponent of steps_per_beat below.
    // The preselected index 2 gives 1 << 2 = 4 steps a quarter, the same as the default in
    // ExportChoice.
    for (int key : {text_key::NOTE_VALUE_4, text_key::NOTE_VALUE_8, text_key::NOTE_VALUE_16,
                    text_key::NOTE_VALUE_32})
        value->addItem(text(key));
    value->setCurrentIndex(2);
    auto* bend = new QCheckBox(text(text_key::NOTE_BEND), &dialog);
    bend->setObjectName("bend");
    form->addRow(text(text_key::NOTE_FORMAT), format);
    form->addRow(text(text_key::NOTE_QUANTISE), value);
    form->addRow(bend);
    // Enables the note value for MusicXML (index 1) and the bend box for MIDI (index 0). It is
    // also called once by hand, since the signal comes only with a later change of the format. A
    // disabled control keeps its value.
    const auto follow = [&] {
        value->setEnabled(format->currentIndex() == 1);
        bend->setEnabled(format->currentIndex() == 0);
    };
    QObject::connect(format, &QComboBox::currentIndexChanged, &dialog, follow);
    follow();
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(ui_text(res::PROGRAM, text_key::OK), &dialog);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(ui_text(res::PROGRAM, text_key::CANCEL), &dialog);
    cancel->setObjectName("2");
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    form->addRow(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    choice.musicxml = format->currentIndex() == 1;
    choice.steps_per_beat = 1 << value->currentIndex(); // 1, 2, 4 or 8 steps a quarter
    choice.bend = bend->isChecked();
    return true;
}

// The key signature of the toolbar's key: its tonic's semitones above C as fifths (-6..5).
int32_t key_fifths() {
    // The inner sum brings negative offsets into 0..11, and a semitone step is seven fifths modulo
    // 12. Offset 2 gives 14 % 12 = 2 sharps; offset 5 gives 35 % 12 = 11, which becomes -1, one
    // flat; offset 6 gives 6, which becomes -6.
    const int32_t offset = graph_view.key_offset.load(std::memory_order_relaxed);
    const int32_t fifths = ((offset % 12 + 12) % 12) * 7 % 12;
    return fifths > 5 ? fifths - 12 : fifths;
}

// The toolbar's grid: its first beat line at or before 0 s.
ScoreGrid toolbar_grid() {
    ScoreGrid g;
    // At least 1, because the beat length below divides by it.
    g.bpm = std::max(1, settings.rhythm_bpm.load());
    g.beats_per_bar = std::clamp(settings.rhythm_beat.load(), 1, 16);
    g.key_fifths = key_fifths();
    const double beat = 60.0 / g.bpm;
    // fmod keeps the sign of the offset, so only a positive remainder has to go back one beat. At
    // 120 BPM a beat is 0.5 s: 700 ms leaves 0.2 and becomes -0.3, while -200 ms stays -0.2.
    double first = std::fmod(settings.rhythm_ms.load() / 1000.0, beat);
    if (first > 0) first -= beat;
    g.first_beat_s = first;
    return g;
}

// Returns an empty string when the user cancels, which the caller takes as the end of the export.
QString ask_path(QWidget* parent, bool musicxml) {
    QFileDialog dialog(parent, text(text_key::TITLE));
    dialog.setObjectName("note_export_file");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(
        text(musicxml ? text_key::NOTE_MUSICXML_FILTER : text_key::NOTE_MIDI_FILTER));
    // Added by Qt only to a name typed without a suffix.
    dialog.setDefaultSuffix(musicxml ? "musicxml" : "mid");
    if (const QString start = dialog_start_folder(); !start.isEmpty()) dialog.setDirectory(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString path = dialog.selectedFiles().first();
    // Remembered as soon as a file is chosen, so it changes even if the save fails later.
    last_folder = QFileInfo(path).absolutePath();
    return path;
}

} // namespace

void run_note_export(QWidget* parent) {
    const NoteList notes = take_notes_current();
    if (notes.empty()) {
        QMessageBox box(QMessageBox::Information, text(text_key::TITLE), text(text_key::NOTE_NONE),
                        QMessageBox::Ok, parent);
        box.setObjectName("note_export_none");
        box.exec();
        return;
    }
    ExportChoice choice;
    if (!ask_choice(parent, choice)) return;
    const QString path = ask_path(parent, choice.musicxml);
    if (path.isEmpty()) return;
    ScoreGrid grid = toolbar_grid();
    std::string bytes;
    if (choice.musicxml) {
        // Only the score needs the step and a title. The title is the chosen file name without its
        // last suffix: "a.b.musicxml" gives "a.b".
        grid.steps_per_beat = choice.steps_per_beat;
        grid.title = QFileInfo(path).completeBaseName().toStdString();
        bytes = musicxml_bytes(notes, grid);
    } else {
        // The note value is not passed on here, which is why the dialog disables it for MIDI.
        MidiExportOptions o;
        o.bpm = grid.bpm;
        o.beats_per_bar = grid.beats_per_bar;
        o.key_fifths = grid.key_fifths;
        o.pitch_bend = choice.bend;
        bytes = midi_file_bytes(notes, o);
    }
    save_export_file(path.toUtf8().toStdString(), bytes); // a failure is reported in a box
}
