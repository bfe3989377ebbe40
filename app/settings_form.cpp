/*
 * Builds the rows of the settings dialog and holds back their effects until OK. A section calls an
 * add_ helper, which gets its page from page(), creates the control there and shows the current
 * value. The overloads that take an atomic, and on_accept directly, queue a closure in applies_,
 * and apply() later runs that queue. Until then a change lives in the widget alone, so dropping
 * the form without apply() discards it.
 */
#include "app/settings_form.h"

#include "app/text_fit.h"
#include "app/ui_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>

namespace {

QString caption(int key) {
    return ui_text(res::SETTINGS_DIALOG, key);
}

// The label of the row holding control id.
QLabel* make_label(int id, QWidget* parent) {
    auto* label = new QLabel(caption(text_key::label_of(id)), parent);
    label->setObjectName(QStringLiteral("label_%1").arg(id));
    return label;
}

} // namespace

SettingsForm::SettingsForm(QTabWidget* pages, int toolbar_device)
    : pages_(pages), toolbar_device_(toolbar_device) {}

QFormLayout* SettingsForm::page(SettingsPage which) {
    const int n = static_cast<int>(which);
    // A page already made is returned as it is, so several sections can add rows to one page;
    // their rows follow the order of the calls.
    if (forms_[n]) return forms_[n];
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("settings_page_%1").arg(n));
    forms_[n] = new QFormLayout(widget);
    forms_[n]->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // In page order: after every page made so far that comes before this one.
    int at = 0;
    // Counts the made pages before n, because pages may be asked for out of order. With io (0) and
    // rhythm (2) already there, pitch (1) counts one and goes in at tab 1, between them.
    for (int k = 0; k < n; ++k)
        at += forms_[k] != nullptr;
    pages_->insertTab(at, widget, caption(settings_page_key(which)));
    return forms_[n];
}

void SettingsForm::on_accept(std::function<void()> apply) {
    applies_.push_back(std::move(apply));
}

void SettingsForm::apply() const {
    for (const auto& apply : applies_)
        apply();
}

QCheckBox* SettingsForm::add_check(SettingsPage which, int id, bool checked) {
    QFormLayout* form = page(which);
    auto* box = new QCheckBox(caption(id), form->parentWidget());
    box->setObjectName(QString::number(id));
    box->setChecked(checked);
    form->addRow(box);
    return box;
}

QCheckBox* SettingsForm::add_check(SettingsPage which, int id, std::atomic<bool>& value) {
    QCheckBox* box = add_check(which, id, value.load());
    // The closure keeps the address of value and the box pointer, so both have to be alive when
    // apply() runs.
    on_accept([box, &value] { value.store(box->isChecked()); });
    return box;
}

QComboBox* SettingsForm::add_list(SettingsPage which, int id, const QStringList& names,
                                  int selected) {
    QFormLayout* form = page(which);
    auto* combo = new QComboBox(form->parentWidget());
    combo->setObjectName(QString::number(id));
    // Long device names are elided in the closed list rather than widening the dialog.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(28);
    combo->addItems(names);
    // Any index outside the list becomes -1, which shows no choice; an apply reading
    // currentIndex() has to expect -1.
    combo->setCurrentIndex(selected >= 0 && selected < combo->count() ? selected : -1);
    form->addRow(make_label(id, form->parentWidget()), combo);
    return combo;
}

QComboBox* SettingsForm::add_list(SettingsPage which, int id, const std::vector<std::string>& names,
                                  int selected) {
    QStringList texts;
    for (const std::string& name : names)
        texts << QString::fromStdString(name);
    return add_list(which, id, texts, selected);
}

QSpinBox* SettingsForm::add_number(SettingsPage which, int id, int lo, int hi, int value,
                                   const QString& suffix) {
    QFormLayout* form = page(which);
    auto* spin = new QSpinBox(form->parentWidget());
    spin->setObjectName(QString::number(id));
    // The range is set before the value: QSpinBox clamps to its present range, 0 to 99 by default,
    // so a value of 300 set first would be cut to 99.
    spin->setRange(lo, hi);
    spin->setSuffix(suffix);
    spin->setValue(value);
    form->addRow(make_label(id, form->parentWidget()), spin);
    return spin;
}

QSpinBox* SettingsForm::add_number(SettingsPage which, int id, int lo, int hi,
                                   std::atomic<int32_t>& value, const QString& suffix) {
    QSpinBox* spin = add_number(which, id, lo, hi, value.load(), suffix);
    on_accept([spin, &value] { value.store(spin->value()); });
    return spin;
}
