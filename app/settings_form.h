#pragma once
// What a section of the settings dialog builds on: the dialog's pages (made at their first use,
// shown in the order of SettingsPage), one row helper per kind of control, and the applies that
// OK runs in the order they were added. A section shows its values when it adds its rows and
// writes them only in its apply, so キャンセル leaves every value as it was.
//
// Captions come from the text table under res::SETTINGS_DIALOG: a page's title under
// settings_page_key(page), a check box's caption under its id, a list's or a number's label
// under label_of(id). Every control carries its id as objectName.
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QSpinBox;
class QTabWidget;
class QWidget;

enum class SettingsPage { io, pitch, rhythm, count };

// The text table's key of a page's title.
constexpr int settings_page_key(SettingsPage page) {
    return -1 - static_cast<int>(page);
}

class SettingsForm {
  public:
    // pages: the dialog's tab widget. toolbar_device: the toolbar's capture selection (-1: none).
    SettingsForm(QTabWidget* pages, int toolbar_device);

    // The page's form (label and control per row), made and put in order at its first use.
    QFormLayout* page(SettingsPage page);
    // The capture device selection the dialog was opened with.
    int toolbar_device() const { return toolbar_device_; }

    // Runs at OK, after the applies added before it.
    void on_accept(std::function<void()> apply);
    void apply() const;

    // A check box showing checked.
    QCheckBox* add_check(SettingsPage page, int id, bool checked);
    // The same, showing value and storing it at OK.
    QCheckBox* add_check(SettingsPage page, int id, std::atomic<bool>& value);
    // A drop-down list of names with selected chosen (-1 or an index it lacks: none).
    QComboBox* add_list(SettingsPage page, int id, const std::vector<std::string>& names,
                        int selected);
    QComboBox* add_list(SettingsPage page, int id, const QStringList& names, int selected);
    // A whole number in [lo, hi] (suffix after it, e.g. " Hz"), showing value.
    QSpinBox* add_number(SettingsPage page, int id, int lo, int hi, int value,
                         const QString& suffix = {});
    // The same, showing value and storing it at OK.
    QSpinBox* add_number(SettingsPage page, int id, int lo, int hi, std::atomic<int32_t>& value,
                         const QString& suffix = {});

  private:
    QTabWidget* pages_;
    int toolbar_device_;
    QFormLayout* forms_[static_cast<int>(SettingsPage::count)] = {};
    std::vector<std::function<void()>> applies_;
};
