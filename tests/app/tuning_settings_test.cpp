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
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Runs the program against a private audio server and checks how a tuning travels from the stored
// settings to the toolbar, the settings dialog and current_tuning(). A test calls start() with the
// values to store, reads the results through the window's panel and the global settings, and may
// open a SettingsDialog on the same window to change them. Values have to be written before the
// program starts, because that is when they are read. SetUp removes the settings so that one
// test's values do not reach the next, and TearDown stops the program only while window is set.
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
    // An empty map writes nothing, so the program comes up with its defaults. The return type is
    // void because ASSERT_NE leaves the function with a plain return.
    void start(const std::map<std::string, std::string>& stored = {}) {
        if (!stored.empty()) shell_test::write_settings(stored);
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
    }
    // The names come in item order, so the tests can compare by position: the first entry is the
    // sounding key C, whatever name it is written under.
    QStringList key_names() const {
        QStringList names;
        QComboBox* keys = window->panel()->key_combo();
        for (int i = 0; i < keys->count(); ++i)
            names << keys->itemText(i);
        return names;
    }
    MainWnd* window = nullptr;
};

// Buttons are found by object name, which is the control id in decimal: "1" is OK and "2" is
// キャンセル.
void press(QWidget* dialog, const char* id) {
    auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

TEST_F(TuningSettings, DefaultStartShowsNoCentsReadoutAndTheKeysAsTheyWere) {
    start();
    EXPECT_TRUE(window->panel()->cents_rect().isEmpty());
    // Sharp keys first, a fifth up each time from C, then the flat keys a fifth down each time
    // from F.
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
    // Widens the window, never narrows it, until the readout's right edge is inside with 20 px to
    // spare, so the screenshot holds all of it.
    window->resize(std::max(window->width(), cents.right() + 20), window->height());
    shell_test::process_events(50);
    const QImage shot = shell_test::save_screenshot("main_window_cents_readout");
    EXPECT_FALSE(shot.isNull());

    // キャンセル has to come first: it leaves 442 Hz and -2 in place, so the same opening checks hold
    // for the dialog of the OK pass.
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
        // The two limits were not stored by this test, so 5 and 15 are the defaults.
        EXPECT_EQ(green->value(), 5);
        EXPECT_EQ(amber->value(), 15);
        if (std::string(button) == "1") {
            auto* pages = dialog.findChild<QTabWidget*>("settings_pages");
            ASSERT_NE(pages, nullptr);
            for (int k = 0; k < pages->count(); ++k)
                if (pages->tabText(k) == QStringLiteral("ピッチ")) pages->setCurrentIndex(k);
            dialog.show();
            shell_test::process_events(20);
            EXPECT_TRUE(dialog.grab().save(QString::fromStdString(test_support::output_dir() +
                                                                  "/settings_dialog_tuning.png")));
        }
        reference->setValue(415.0);
        // Index 12 is no transposition: 12 - 12 = 0.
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

// A stored Scala temperament is read at start; a file that is gone or does not parse leaves
// equal temperament, and the dialog shows the file's name beside its 参照... button.
TEST_F(TuningSettings, StoredScalaFileIsReadAtStartAndABadOneIsEqualTemperament) {
    const std::string good = test_support::output_dir() + "/tuning_settings_just.scl";
    const std::string bad = test_support::output_dir() + "/tuning_settings_bad.scl";
    {
        // Each temporary stream closes at the end of its statement, so both files are complete
        // before the program reads them. The second is a scale of seven notes instead of twelve,
        // and is expected to be refused.
        std::ofstream(good) << "just\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n"
                               "9/5\n15/8\n2/1\n";
        std::ofstream(bad) << "just\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";
    }
    struct Case {
        std::string file;
        bool scala;
    } cases[] = {{good, true}, {bad, false}, {good + ".missing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        start({{"temperament", "4"}, {"temperament_file", c.file}});
        EXPECT_EQ(settings.temperament.load(), c.scala ? TEMPERAMENT_SCALA : 0);
        EXPECT_EQ(current_tuning().equal, !c.scala);
        if (c.scala) {
            // Just on C with A held: E is a pure third above C.
            const Tuning t = current_tuning();
            // E is four semitones above C and takes the fourth ratio, 5/4: 1200 * log2(1.25) =
            // 386.314 cents, where equal temperament would give 400.
            EXPECT_NEAR(1200 * std::log2(tuning_note_hz(t, 64) / tuning_note_hz(t, 60)), 386.314,
                        1e-3);
            // The dialog is local to this block, so it is destroyed before stop_program() ends the
            // program its parent window belongs to.
            SettingsDialog dialog(window, 0);
            auto* name = dialog.findChild<QLineEdit*>("40247");
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text(), "tuning_settings_just.scl");
            EXPECT_EQ(dialog.findChild<QComboBox*>("40243")->currentIndex(), TEMPERAMENT_SCALA);
        }
        shell_test::stop_program();
        // Tells TearDown that this case's program has already been stopped.
        window = nullptr;
    }
}

} // namespace
