// チューニング on the pitch page: the reference A4 (a number with presets), the transposing
// instrument, the temperament, the cents readout and its colour bands.
#include "app/settings_sections.h"

#include "app/control_ids.h"
#include "app/scala_file.h"
#include "app/settings_store.h"
#include "app/tuning_display.h"
#include "app/ui_text.h"
#include "engine/current_tuning.h"
#include "engine/settings.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

using namespace ids::settings_ids;

// A preset's index in the combo box is its index here, so the list is filled from this array in
// order. Entries are shown without decimals; a fractional preset would be displayed rounded.
constexpr double REFERENCE_PRESETS[] = {440, 442, 443, 415, 432, 466};

// Instruments by their sounding interval below what they read.
struct NamedTranspose {
    // Signed distance from the written to the sounding note: -2 sounds two semitones lower, 3
    // sounds three higher.
    int semitones;
    const char* key; // UTF-8
};
// E♭ appears twice, for -9 and 3. The lookup goes by semitones, which must therefore be unique,
// and the signed number in the entry tells the two apart.
constexpr NamedTranspose NAMED_TRANSPOSES[] = {
    {-2, "B♭"}, {-3, "A"}, {-7, "F"}, {-9, "E♭"}, {3, "E♭"}};

QLabel* row_label(int id, QWidget* parent) {
    auto* label = new QLabel(ui_text(res::SETTINGS_DIALOG, text_key::label_of(id)), parent);
    label->setObjectName(QStringLiteral("label_%1").arg(id));
    return label;
}

// Three forms of entry: 0 takes its own text, an interval in NAMED_TRANSPOSES shows name and
// number (-2 gives B♭ and "-2"), and the rest show the signed number alone (1 gives "+1").
QString transpose_entry(int semitones) {
    if (semitones == 0) return ui_text(res::SETTINGS_DIALOG, text_key::TRANSPOSE_C);
    const QString number = QString::asprintf("%+d", semitones);
    for (const NamedTranspose& n : NAMED_TRANSPOSES)
        if (n.semitones == semitones)
            return ui_text(res::SETTINGS_DIALOG, text_key::TRANSPOSE_NAMED)
                .arg(QString::fromUtf8(n.key), number);
    return ui_text(res::SETTINGS_DIALOG, text_key::TRANSPOSE_SEMITONES).arg(number);
}

// A4's frequency in tenths of a hertz, with a preset list that sets it.
QDoubleSpinBox* add_reference(SettingsForm& form) {
    // Built by hand because the form's add_number makes whole-number boxes. It queues no apply of
    // its own: the returned box is read in the apply of add_tuning_section.
    QFormLayout* page = form.page(SettingsPage::pitch);
    QWidget* parent = page->parentWidget();
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QString::number(REFERENCE_HZ));
    // Range and decimals come before setValue, which clamps and rounds to what is set at that
    // moment.
    spin->setRange(REFERENCE_HZ_MIN, REFERENCE_HZ_MAX);
    spin->setDecimals(1);
    spin->setSingleStep(0.1);
    spin->setSuffix(QStringLiteral(" Hz"));
    spin->setValue(settings.reference_hz.load());
    auto* presets = new QComboBox(parent);
    presets->setObjectName(QString::number(REFERENCE_PRESET));
    for (double hz : REFERENCE_PRESETS)
        presets->addItem(QString::number(hz, 'f', 0));
    // Starts with no preset chosen, since the current reference need not be one of them.
    presets->setCurrentIndex(-1);
    // activated fires on the user's choice, even of the entry already shown, and not on
    // setCurrentIndex. So a preset can be picked again after the number was edited by hand.
    QObject::connect(presets, &QComboBox::activated, spin, [spin](int index) {
        if (index >= 0) spin->setValue(REFERENCE_PRESETS[index]);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(spin);
    row->addWidget(row_label(REFERENCE_PRESET, parent));
    row->addWidget(presets);
    page->addRow(row_label(REFERENCE_HZ, parent), row);
    return spin;
}

// The Scala file the dialog has chosen: its path and, once read, its scale.
struct ScalaChoice {
    // Can be set while scale is empty: that is a remembered file which could not be read this
    // time.
    QString path;
    std::optional<Temperament> scale;
};

QString file_caption(const QString& path) {
    return path.isEmpty() ? ui_text(res::SETTINGS_DIALOG, text_key::SCALA_NONE)
                          : QFileInfo(path).fileName();
}

// The file row under the temperament list: the chosen file's name and 参照..., which reads a
// new file at once and refuses a bad one with the reason (the choice stays as it was).
void add_scala_row(SettingsForm& form, QComboBox* temperament,
                   const std::shared_ptr<ScalaChoice>& scala) {
    QFormLayout* page = form.page(SettingsPage::pitch);
    QWidget* parent = page->parentWidget();
    auto* name = new QLineEdit(file_caption(scala->path), parent);
    name->setObjectName(QString::number(SCALA_FILE));
    name->setReadOnly(true);
    auto* choose = new QPushButton(ui_text(res::SETTINGS_DIALOG, SCALA_CHOOSE), parent);
    choose->setObjectName(QString::number(SCALA_CHOOSE));
    // The remembered file is read when the dialog is built, without a message on failure. Its name
    // stays in the row, but scale stays empty and OK will not take it.
    if (!scala->path.isEmpty()) scala->scale = read_scala_file(scala->path, nullptr);
    // The copied shared_ptr keeps the choice alive for as long as the connection exists, and
    // shares it with the apply added in add_tuning_section. The picker opens in the chosen file's
    // folder, or in last_folder when there is none.
    QObject::connect(choose, &QPushButton::clicked, parent, [=] {
        const QString path = QFileDialog::getOpenFileName(
            parent, ui_text(res::SETTINGS_DIALOG, text_key::label_of(SCALA_FILE)),
            scala->path.isEmpty() ? last_folder : QFileInfo(scala->path).absolutePath(),
            ui_text(res::SETTINGS_DIALOG, text_key::SCALA_FILTER));
        // An empty path means the picker was cancelled.
        if (path.isEmpty()) return;
        QString why;
        const std::optional<Temperament> read = read_scala_file(path, &why);
        if (!read) {
            QMessageBox::warning(parent, ui_text(res::SETTINGS_DIALOG, text_key::TITLE),
                                 ui_text(res::SETTINGS_DIALOG, text_key::SCALA_REFUSED).arg(why));
            return;
        }
        // Path and scale change together, and only after a successful read, so the name shown and
        // the scale applied belong to the same file.
        scala->path = path;
        scala->scale = read;
        name->setText(file_caption(path));
        // Choosing a file also selects the Scala entry, because the apply takes the file only
        // under that entry. Settings are still untouched here.
        temperament->setCurrentIndex(TEMPERAMENT_SCALA);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(name, 1);
    row->addWidget(choose);
    page->addRow(row_label(SCALA_FILE, parent), row);
}

} // namespace

// Shows the tuning values on the pitch page and stores them in one apply, because several depend
// on each other: the temperament on the file, amber on green.
void add_tuning_section(SettingsForm& form) {
    QDoubleSpinBox* reference = add_reference(form);
    QStringList transposes;
    // Entry index is semitones plus TRANSPOSE_LIMIT, so entry 0 is the lowest transposition and C
    // sits at index TRANSPOSE_LIMIT. The apply subtracts the same limit; the two must change
    // together.
    for (int s = -TRANSPOSE_LIMIT; s <= TRANSPOSE_LIMIT; ++s)
        transposes << transpose_entry(s);
    QComboBox* transpose = form.add_list(SettingsPage::pitch, TRANSPOSE, transposes,
                                         settings.transpose.load() + TRANSPOSE_LIMIT);
    QStringList temperaments;
    // The index is the stored temperament number itself, so the order of entries must not change
    // and TEMPERAMENT_SCALA has to stay last.
    for (int k = 0; k <= TEMPERAMENT_SCALA; ++k)
        temperaments << ui_text(res::SETTINGS_DIALOG, temperament_entry(k));
    QComboBox* temperament =
        form.add_list(SettingsPage::pitch, TEMPERAMENT, temperaments, settings.temperament.load());
    auto scala = std::make_shared<ScalaChoice>();
    scala->path = scala_file_path;
    add_scala_row(form, temperament, scala);
    form.add_check(SettingsPage::pitch, CENTS_READOUT, settings.cents_readout);
    const QString cents = QStringLiteral(" ¢");
    QSpinBox* green = form.add_number(SettingsPage::pitch, CENTS_GREEN, 1, CENTS_BAND_LIMIT,
                                      settings.cents_green.load(), cents);
    QSpinBox* amber = form.add_number(SettingsPage::pitch, CENTS_AMBER, 1, CENTS_BAND_LIMIT,
                                      settings.cents_amber.load(), cents);
    form.on_accept([reference, transpose, temperament, green, amber, scala] {
        // Tenths, as the store keeps them.
        settings.reference_hz.store(std::round(reference->value() * 10) / 10);
        if (transpose->currentIndex() >= 0)
            settings.transpose.store(transpose->currentIndex() - TRANSPOSE_LIMIT);
        const int chosen = temperament->currentIndex();
        // The path and scale are handed over before the temperament that names them. When another
        // temperament is chosen, a newly picked file is not remembered.
        if (chosen == TEMPERAMENT_SCALA) {
            // Only a file that parses is taken; without one the temperament stays as it was.
            if (scala->scale) {
                scala_file_path = scala->path;
                tuning_set_scala_scale(*scala->scale);
                settings.temperament.store(chosen);
            }
        } else if (chosen >= 0) {
            settings.temperament.store(chosen);
        }
        // Amber is never narrower than green.
        settings.cents_green.store(green->value());
        // Green 8 with amber 5 stores 8 for both. An amber below green would make
        // load_settings_from reset the pair to defaults.
        settings.cents_amber.store(std::max(green->value(), amber->value()));
        // Comes last so that it runs with all the new values in place.
        apply_tuning_change();
    });
}
