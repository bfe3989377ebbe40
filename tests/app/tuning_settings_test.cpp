// The tuning in the program: stored values shown at start (the key list transposed, the cents
// readout and its caption on the toolbar), and the settings dialog's ピッチ page, whose OK
// applies a new reference, transposition and temperament at once and whose キャンセル nothing.
#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "app/toolbar_panel.h"
#include "display/cents_readout.h"
#include "engine/current_tuning.h"
#include "engine/settings.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

class TuningSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        ASSERT_NE(shell_test::server(), nullptr) << "private audio server did not start";
        shell_test::remove_settings();
    }
    void TearDown() override {
        if (window) shell_test::stop_program();
        window = nullptr;
    }
    void start(const std::map<std::string, std::string>& stored = {}) {
        if (!stored.empty()) shell_test::write_settings(stored);
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
    }
    QStringList key_names() const {
        QStringList names;
        QComboBox* keys = window->panel()->key_combo();
        for (int i = 0; i < keys->count(); ++i)
            names << keys->itemText(i);
        return names;
    }
    MainWnd* window = nullptr;
};

void press(QWidget* dialog, const char* id) {
    auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

TEST_F(TuningSettings, DefaultStartShowsNoCentsReadoutAndTheKeysAsTheyWere) {
    start();
    EXPECT_TRUE(window->panel()->cents_rect().isEmpty());
    EXPECT_EQ(key_names(),
              QStringList({"C", "G", "D", "A", "E", "B", "F", "B♭", "E♭", "A♭", "D♭", "G♭/F#"}));
    EXPECT_TRUE(current_tuning().equal);
    EXPECT_EQ(current_tuning().reference_hz, 440.0);
}

TEST_F(TuningSettings, StoredTuningShowsAtStartAndTheDialogAppliesOnlyAtOk) {
    start({{"reference_hz", "442.0"}, {"transpose", "-2"}, {"cents_readout", "1"}});
    // A B-flat instrument: the sounding key C is its written D.
    EXPECT_EQ(key_names().mid(0, 4), QStringList({"D", "A", "E", "B"}));
    const QRect cents = window->panel()->cents_rect();
    ASSERT_FALSE(cents.isEmpty());
    draw_cents_readout({true, 69, 8.0});
    window->resize(std::max(window->width(), cents.right() + 20), window->height());
    shell_test::process_events(50);
    const QImage shot = shell_test::save_screenshot("main_window_cents_readout");
    EXPECT_FALSE(shot.isNull());

    for (const char* button : {"2", "1"}) {
        SCOPED_TRACE(button);
        SettingsDialog dialog(window, 0);
        auto* reference = dialog.findChild<QDoubleSpinBox*>("40240");
        auto* transpose = dialog.findChild<QComboBox*>("40242");
        auto* temperament = dialog.findChild<QComboBox*>("40243");
        auto* readout = dialog.findChild<QCheckBox*>("40244");
        auto* green = dialog.findChild<QSpinBox*>("40245");
        auto* amber = dialog.findChild<QSpinBox*>("40246");
        ASSERT_TRUE(reference && transpose && temperament && readout && green && amber);
        EXPECT_EQ(reference->value(), 442.0);
        EXPECT_EQ(transpose->currentIndex(), 10); // -2 of -12..12
        EXPECT_EQ(temperament->currentIndex(), 0);
        EXPECT_TRUE(readout->isChecked());
        EXPECT_EQ(green->value(), 5);
        EXPECT_EQ(amber->value(), 15);
        if (std::string(button) == "1") {
            auto* pages = dialog.findChild<QTabWidget*>("settings_pages");
            ASSERT_NE(pages, nullptr);
            pages->setCurrentIndex(pages->count() - 1);
            dialog.show();
            shell_test::process_events(20);
            EXPECT_TRUE(dialog.grab().save(QString::fromStdString(test_support::output_dir() +
                                                                  "/settings_dialog_tuning.png")));
        }
        reference->setValue(415.0);
        transpose->setCurrentIndex(12);
        temperament->setCurrentIndex(3);
        green->setValue(20);
        amber->setValue(10); // narrower than green: stored as wide as green
        press(&dialog, button);
        const bool ok = std::string(button) == "1";
        EXPECT_EQ(settings.reference_hz.load(), ok ? 415.0 : 442.0);
        EXPECT_EQ(current_tuning().reference_hz, ok ? 415.0 : 442.0);
        EXPECT_EQ(current_tuning().transpose, ok ? 0 : -2);
        EXPECT_EQ(current_tuning().equal, !ok);
        EXPECT_EQ(settings.cents_green.load(), ok ? 20 : 5);
        EXPECT_EQ(settings.cents_amber.load(), ok ? 20 : 15);
        EXPECT_EQ(key_names().front(), ok ? "C" : "D");
    }
}

} // namespace
