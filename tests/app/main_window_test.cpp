// The program's windows at start-up and the user's direct controls: start-up contents, the
// menu, saved settings shown in the toolbar, close versus 終了, edit parsing, zoom limits, the
// threshold click, the key list, wheel forwarding and the minimum size. Real widgets
// (offscreen) against the private audio server.
#include "app/control_ids.h"
#include "app/edit_ranges.h"
#include "app/key_list.h"
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "audio/device_list.h"
#include "display/draw_window.h"
#include "display/graph_view_draw.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/pitch_method.h"
#include "engine/settings.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

namespace {

using shell_test::process_events;

// Each test calls start itself, so it can choose what is stored before the program reads it. A
// test that needs a second run stops the program, sets window to null and calls start again.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        ASSERT_NE(shell_test::server(), nullptr) << "private audio server did not start";
        shell_test::remove_settings();
    }
    void TearDown() override {
        // Window is null when no program runs, so a program that the test already stopped, or
        // never started, is not stopped again.
        if (window) shell_test::stop_program();
        window = nullptr;
    }
    // Stored values are written before the program starts, because it reads them at start-up. An
    // empty map writes nothing and leaves the settings as they are, so start() after a close shows
    // what that close saved.
    void start(const std::map<std::string, std::string>& stored = {}) {
        if (!stored.empty()) shell_test::write_settings(stored);
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
        // The panel belongs to this run's window, so the pointer is fetched anew at each start.
        panel = window->panel();
    }

    MainWnd* window = nullptr;
    ToolbarPanel* panel = nullptr;
};

TEST_F(MainWindowTest, FirstStartShowsTheDefaults) {
    start();
    EXPECT_EQ(window->windowTitle(), "Sorvana");
    EXPECT_EQ(panel->bpm_edit()->text(), "120");
    EXPECT_EQ(panel->beat_edit()->text(), "4");
    EXPECT_EQ(panel->ms_edit()->text(), "0");
    EXPECT_FALSE(panel->metronome_check()->isChecked());
    EXPECT_FALSE(panel->record_check()->isChecked());
    EXPECT_EQ(panel->key_combo()->currentText(), "C");
    EXPECT_EQ(panel->device_combo()->currentIndex(), 0);
    EXPECT_EQ(panel->device_combo()->itemText(0), "Default Multimedia Device");
    EXPECT_EQ(panel->device_combo()->count(), static_cast<int>(capture_device_names.size()));
    EXPECT_FALSE(panel->play_button()->isEnabled());
    EXPECT_EQ(window->draw()->vertical_pos(), 2772);
    EXPECT_FALSE(window->draw()->horizontal_bar()->isEnabled());
    EXPECT_EQ(settings.rhythm_bpm.load(), 120);
    EXPECT_TRUE(shell_test::failures().empty());
    // The readouts are drawn at 0 and painted into their areas.
    EXPECT_EQ(panel->meter_rect().size(), QSize(METER_WIDTH, METER_HEIGHT));
    EXPECT_EQ(panel->readout_rect().size(), QSize(PITCH_TEXT_WIDTH, PITCH_TEXT_HEIGHT));
    const QImage shot = shell_test::save_screenshot("startup_defaults");
    // The mark for 7000 lies at trunc(7000 * 75 / 32768) = 16 pixels from the meter's left edge.
    // The meter's area is in panel coordinates and the screenshot in window coordinates, hence
    // mapTo.
    const QPoint mark = panel->mapTo(window, panel->meter_rect().topLeft()) + QPoint(16, 5);
    EXPECT_EQ(shot.pixelColor(mark), QColor(255, 255, 0)) << "threshold mark at 7000";
    const QPoint text = panel->mapTo(window, panel->readout_rect().topLeft()) + QPoint(60, 12);
    EXPECT_EQ(shot.pixelColor(text), QColor(Qt::white));
}

TEST_F(MainWindowTest, MenuCaptionsIdsAndStartStates) {
    start();
    struct Row {
        int id;
        bool enabled;
    };
    // Saving starts disabled because nothing is recorded yet, and closing a guide because none is
    // open.
    const Row rows[] = {
        {ids::OPEN_AUDIO, true},
        {ids::SAVE_AUDIO, false},
        {ids::EXIT, true},
        {ids::TEMPO_ANALYSIS, true},
        {ids::SETTINGS_DIALOG, true},
        {ids::ABOUT, true},
        {ids::PRECISE_PITCH, true},
        {ids::AUTO_LEVEL_GATE, true},
        {ids::LATENCY_MEASURE, true},
        {ids::LATENCY_COMPENSATION, true},
        {ids::SHOW_NOTES, true},
        {ids::EXPORT_NOTES, true},
        {ids::PRACTICE_BAR, true},
        {ids::OPEN_GUIDE, true},
        {ids::CLOSE_GUIDE, false},
    };
    // Captions are compared with the text table and not with fixed words, so a reworded caption
    // needs no change here.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        QAction* a = window->action(r.id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), ui_text(res::MENU, r.id));
        EXPECT_EQ(a->isEnabled(), r.enabled);
    }
    QStringList popups;
    for (QAction* a : window->menuBar()->actions())
        popups << a->text();
    EXPECT_EQ(popups, QStringList({ui_text(res::MENU, text_key::FILE_MENU),
                                   ui_text(res::MENU, text_key::TOOL_MENU),
                                   ui_text(res::MENU, text_key::HELP_MENU)}));
    // Separators sit after ノートを書き出す, after ガイドを閉じる and after リズム解析....
    const QList<QAction*> file = window->menuBar()->actions()[0]->menu()->actions();
    // The size is checked fatally before entries are read by index. Separators count as entries,
    // so a new item moves the index of everything below it, here and in the tools menu.
    ASSERT_EQ(file.size(), 8);
    EXPECT_TRUE(file[3]->isSeparator());
    EXPECT_EQ(file[4], window->action(ids::OPEN_GUIDE));
    EXPECT_EQ(file[5], window->action(ids::CLOSE_GUIDE));
    EXPECT_TRUE(file[6]->isSeparator());
    const QList<QAction*> tools = window->menuBar()->actions()[1]->menu()->actions();
    ASSERT_EQ(tools.size(), 10);
    EXPECT_EQ(tools[1], window->action(ids::PRECISE_PITCH));
    EXPECT_TRUE(tools[1]->isCheckable());
    EXPECT_FALSE(tools[1]->isChecked());
    // The automatic level gate is offered right beneath the precise method.
    EXPECT_EQ(tools[2], window->action(ids::AUTO_LEVEL_GATE));
    EXPECT_TRUE(tools[2]->isCheckable());
    EXPECT_FALSE(tools[2]->isChecked());
    EXPECT_EQ(tools[3], window->action(ids::LATENCY_MEASURE));
    EXPECT_EQ(tools[4], window->action(ids::LATENCY_COMPENSATION));
    EXPECT_TRUE(tools[4]->isCheckable());
    EXPECT_FALSE(tools[4]->isChecked()) << "compensation is off until turned on";
    EXPECT_TRUE(tools[5]->isCheckable());
    EXPECT_FALSE(tools[5]->isChecked()) << "notes are off until turned on";
    EXPECT_EQ(tools[6], window->action(ids::PRACTICE_BAR));
    EXPECT_TRUE(tools[6]->isCheckable());
    EXPECT_FALSE(tools[6]->isChecked()) << "the practice bar is hidden until asked for";
    EXPECT_EQ(tools[7], window->action(ids::RHYTHM_ANALYSIS));
    EXPECT_TRUE(tools[8]->isSeparator());
}

// The cut counts characters, the minus sign included: 12345 becomes 1234 and -1500 becomes -150.
// The setting follows the text shown. 1234 is kept although typing takes no more than 400 BPM, so
// stored values do not pass the check for typed ones.
TEST_F(MainWindowTest, StoredSettingsAreShownCutToFourCharacters) {
    start({{"rhythm_bpm", "12345"},
           {"rhythm_beat", "3"},
           {"rhythm_ms", "-1500"},
           {"metronome", "1"},
           {"device", "1"}});
    EXPECT_EQ(panel->bpm_edit()->text(), "1234");
    EXPECT_EQ(settings.rhythm_bpm.load(), 1234);
    EXPECT_EQ(panel->beat_edit()->text(), "3");
    EXPECT_EQ(panel->ms_edit()->text(), "-150");
    EXPECT_EQ(settings.rhythm_ms.load(), -150);
    EXPECT_TRUE(panel->metronome_check()->isChecked());
    EXPECT_TRUE(settings.metronome.load());
    // Index 1 can be chosen only if the list holds a device besides the default.
    ASSERT_GT(panel->device_combo()->count(), 1);
    EXPECT_EQ(panel->device_combo()->currentIndex(), 1);
}

TEST_F(MainWindowTest, MetronomeStoredAsTwoStaysOffAndAnUnknownDeviceIsNotApplied) {
    shell_test::init_app();
    // Only a stored 1 turns the metronome on; a 2 is not taken as true. The device index lies well
    // past the end of the list, so the default entry stays selected.
    start({{"metronome", "2"}, {"device", std::to_string(capture_device_names.size() + 5)}});
    EXPECT_FALSE(panel->metronome_check()->isChecked());
    EXPECT_FALSE(settings.metronome.load());
    EXPECT_EQ(panel->device_combo()->currentIndex(), 0);
    shell_test::stop_program();
    window = nullptr;
    // The list's own length (a device removed since the last run) is outside it too.
    start({{"device", std::to_string(capture_device_names.size())}});
    EXPECT_EQ(panel->device_combo()->currentIndex(), 0);
}

// Runs the program's event loop until something ends it (or 5 s pass: exit code 99).
int run_event_loop_with(const std::function<void()>& action) {
    // The action waits in a zero timer until exec is running. Called before it, a request to end
    // the loop would be lost, because there would be no loop to end.
    QTimer::singleShot(0, action);
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    return QApplication::exec();
}

// Both ways out end the loop with code 0, and only closing the window writes the settings. The
// program stays up after the first loop ends, so the same window serves for the second half.
TEST_F(MainWindowTest, ClosingSavesTheSettingsAndExitDoesNot) {
    start();
    panel->bpm_edit()->setText("90");
    panel->metronome_check()->setChecked(true);
    EXPECT_EQ(run_event_loop_with([&] { window->command(ids::EXIT); }), 0) << "終了 ends the loop";
    // The BPM and metronome changes made above must not reach the file, which SetUp removed.
    EXPECT_TRUE(shell_test::read_settings().empty()) << "終了 must not write the settings";

    ASSERT_GT(panel->device_combo()->count(), 1);
    panel->device_combo()->setCurrentIndex(1);
    EXPECT_EQ(run_event_loop_with([&] { window->close(); }), 0) << "closing ends the loop";
    auto stored = shell_test::read_settings();
    EXPECT_EQ(stored["rhythm_bpm"], "90");
    EXPECT_EQ(stored["metronome"], "1");
    EXPECT_EQ(stored["device"], "1");
    EXPECT_EQ(stored["language"], "ja");
    EXPECT_EQ(stored["pitch_method"], "0");
    EXPECT_EQ(stored["latency_ms"], "0");
    EXPECT_EQ(stored["latency_compensation"], "0");
    EXPECT_EQ(stored["reference_hz"], "440.0");
    EXPECT_EQ(stored["output_device"], "");
    EXPECT_EQ(stored["input_average"], "0");
    EXPECT_EQ(stored["threshold_mode"], "0");
    EXPECT_EQ(stored["key"], "0");
    EXPECT_EQ(stored["zoom_x"], "0");
    EXPECT_EQ(stored["zoom_y"], "0");
    // The geometry depends on the window's place and size, so only its presence is checked.
    EXPECT_EQ(stored.count("window_geometry"), 1u);
    EXPECT_EQ(stored["meter_db"], "0");
    // Every stored key counts, those not checked one by one above included. Adding or dropping a
    // setting changes this number and the list in the message.
    EXPECT_EQ(stored.size(), 33u) << "the eight values, the language, the pitch method, the two "
                                     "latency values, the six of the tuning, the two of the "
                                     "input and output, the threshold mode, the drone's three, "
                                     "the four of the rhythm marks, the four of the view and "
                                     "the meter's scale";
    shell_test::stop_program();
    window = nullptr;

    start(); // the next start shows what was saved
    EXPECT_EQ(panel->bpm_edit()->text(), "90");
    EXPECT_TRUE(panel->metronome_check()->isChecked());
    EXPECT_EQ(panel->device_combo()->currentIndex(), 1);
}

TEST_F(MainWindowTest, PrecisePitchItemShowsSwitchesAndSavesTheMethod) {
    start({{"pitch_method", "1"}});
    QAction* item = window->action(ids::PRECISE_PITCH);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked()) << "a stored 1 is shown checked";
    EXPECT_EQ(analysis.pitch_method.load(), PITCH_METHOD_PRECISE);
    QMenu* tools = window->menuBar()->actions()[1]->menu();
    // popup returns at once, where exec would wait for a choice. One round of events lets the menu
    // appear before it is grabbed.
    tools->popup(QPoint(0, 0));
    QApplication::processEvents();
    EXPECT_TRUE(tools->grab().save(
        QString::fromStdString(test_support::output_dir() + "/main_window_tools_menu.png")));
    tools->hide();
    // Each trigger flips the check mark and the method at once: from the stored precise method to
    // the default and back. The close below therefore saves 1 again.
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(analysis.pitch_method.load(), PITCH_METHOD_DEFAULT);
    item->trigger();
    EXPECT_EQ(analysis.pitch_method.load(), PITCH_METHOD_PRECISE);
    EXPECT_EQ(run_event_loop_with([&] { window->close(); }), 0);
    EXPECT_EQ(shell_test::read_settings()["pitch_method"], "1");
    shell_test::stop_program();
    window = nullptr;
    // The analysis state outlives the program's stop, so the method is set back for the tests that
    // follow.
    analysis.pitch_method = PITCH_METHOD_DEFAULT;
}

// Typed text is taken only as a whole number within the field's range, and only when the typing
// ends: other characters never enter the field, a number out of range stays in it, marked red
// with the range in its tooltip, and the value in use stays; a good entry clears the mark.
TEST_F(MainWindowTest, TypedNumbersAreCheckedAgainstTheirRanges) {
    start();
    // Rows build on each other: a refused entry leaves the value of the last accepted row for that
    // field. In the BPM field the minus of "-5" never enters, so 5 is taken, and "abc" leaves it
    // empty, which is refused. The last BPM row must leave 120, because the ms rows rely on a beat
    // of 60000 / 120 = 500 ms: -499 is taken and -500 is not.
    struct Case {
        int id;
        const char* typed;
        const char* shown; // the field's text afterwards
        bool rejected;     // marked
        int32_t expected;  // the field afterwards
    } cases[] = {
        {ids::BPM_EDIT, "90", "90", false, 90},      {ids::BPM_EDIT, "0", "0", true, 90},
        {ids::BPM_EDIT, "999", "999", true, 90},     {ids::BPM_EDIT, "abc", "", true, 90},
        {ids::BPM_EDIT, "-5", "5", false, 5},        {ids::BPM_EDIT, "7x", "7", false, 7},
        {ids::BPM_EDIT, "120", "120", false, 120},   {ids::BPM_EDIT, "400", "400", false, 400},
        {ids::BPM_EDIT, "401", "401", true, 400},    {ids::BPM_EDIT, "120", "120", false, 120},
        {ids::BEAT_EDIT, "3", "3", false, 3},        {ids::BEAT_EDIT, "0", "0", true, 3},
        {ids::BEAT_EDIT, "17", "17", true, 3},       {ids::BEAT_EDIT, "16", "16", false, 16},
        {ids::MS_EDIT, "-5", "-5", false, -5},       {ids::MS_EDIT, "-", "-", true, -5},
        {ids::MS_EDIT, "-499", "-499", false, -499}, // within a beat at 120 BPM
        {ids::MS_EDIT, "-500", "-500", true, -499},  {ids::MS_EDIT, "250", "250", false, 250},
        {ids::MS_EDIT, "0", "0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " into " + std::to_string(c.id));
        auto* edit = static_cast<QLineEdit*>(panel->control(c.id));
        // The sum of the three settings is compared before and after typing, so a value applied
        // too early to any of the three fields shows up.
        const int32_t before_sum =
            settings.rhythm_bpm.load() + settings.rhythm_beat.load() + settings.rhythm_ms.load();
        edit->setFocus();
        // The old text is cleared with a key, as a user would do it, and the new one goes in key
        // by key, so the field can turn away single characters. setText would go round that.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        for (QChar ch : QString::fromUtf8(c.typed)) // a space would be 開始: typed as text only
            QTest::keyClick(edit, ch.toLatin1());
        EXPECT_EQ(settings.rhythm_bpm.load() + settings.rhythm_beat.load() +
                      settings.rhythm_ms.load(),
                  before_sum)
            << "nothing applied while typing";
        // Return ends the typing. Only now is the text checked and either applied or marked.
        QTest::keyClick(edit, Qt::Key_Return);
        const int32_t field = c.id == ids::BPM_EDIT    ? settings.rhythm_bpm.load()
                              : c.id == ids::BEAT_EDIT ? settings.rhythm_beat.load()
                                                       : settings.rhythm_ms.load();
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(field, c.expected);
        EXPECT_EQ(edit->property("rejected").toBool(), c.rejected);
        // The tooltip must hold the refusal with the range's two limits exactly when the entry is
        // refused, so a good entry has to remove it again.
        EXPECT_EQ(edit->toolTip().contains(ui_text(res::PANEL, text_key::REJECTED_NUMBER)
                                               .arg(edit_range(c.id).lo)
                                               .arg(edit_range(c.id).hi)),
                  c.rejected)
            << edit->toolTip().toStdString();
        if (c.rejected && c.id == ids::BPM_EDIT && std::string(c.typed) == "999")
            shell_test::save_screenshot(std::string("rejected_bpm_") + language_name(ui_language));
    }
    // None of the keys typed above, Return included, may have started a capture.
    EXPECT_FALSE(analysis.capturing.load());
}

// Changes whenever the graph image is drawn into.
qint64 graph_key() {
    // Under the lock the key is not read halfway through a drawing that holds it too. Two equal
    // keys mean that nothing was drawn in between.
    std::lock_guard lock(graph_mutex);
    return graph_image.cacheKey();
}

TEST_F(MainWindowTest, ZoomButtonsStopAtTheirLimits) {
    start();
    struct Case {
        int id;
        int presses;
        int32_t x_step, y_step;
    };
    // Each row continues from the previous one's state. A press below the limit redraws.
    const qint64 start_key = graph_key();
    QTest::mouseClick(panel->control(ids::ZOOM_X_IN), Qt::LeftButton);
    EXPECT_NE(graph_key(), start_key);
    // The X step stands at -1 after the press above. Four of the 7 presses reach -5 and three do
    // nothing; of the next 12, ten go from -5 to 5. Y goes from 0 to 4 in four of 6 presses, then
    // to -1 in five of 9. Zooming in lowers the X step but raises the Y step.
    const Case cases[] = {
        {ids::ZOOM_X_IN, 7, -5, 0},
        {ids::ZOOM_X_OUT, 12, 5, 0},
        {ids::ZOOM_Y_IN, 6, 5, 4},
        {ids::ZOOM_Y_OUT, 9, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* button = static_cast<QPushButton*>(panel->control(c.id));
        for (int i = 0; i < c.presses; ++i)
            QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(graph_view.zoom_x_step.load(), c.x_step);
        EXPECT_EQ(graph_view.zoom_y_step.load(), c.y_step);
        // The scales must follow from the step alone, so presses beyond the limit leave no trace
        // in them.
        EXPECT_DOUBLE_EQ(graph_view.x_scale.load(), zoom_power(c.x_step) / 120);
        EXPECT_DOUBLE_EQ(graph_view.y_scale.load(), zoom_power(c.y_step) * INITIAL_Y_SCALE);
        // One more press at the limit neither changes nor redraws anything.
        process_events(10);
        // The key is read after pending events have run, so a redraw left over from the earlier
        // presses is not blamed on the extra one.
        const qint64 before = graph_key();
        QTest::mouseClick(button, Qt::LeftButton);
        process_events(10);
        EXPECT_EQ(graph_key(), before) << "no redraw at the limit";
    }
    shell_test::save_screenshot("zoom_limits");
}

TEST_F(MainWindowTest, ClickInTheMeterSetsTheThreshold) {
    start();
    const QRect meter = panel->meter_rect();
    struct Case {
        QPoint at;
        int32_t threshold;
    };
    // 75 pixels stand for 32768, with the fraction dropped: 16 * 32768 / 75 = 6990. The meter is
    // wider than that, and its last pixel, 81, gives 35389 without being held at 32768. The two
    // points outside come last because they must leave that value alone.
    const Case cases[] = {
        {meter.topLeft(), 0},
        {meter.topLeft() + QPoint(16, 3), 6990},
        {meter.topLeft() + QPoint(75, 3), 32768},
        {meter.bottomRight(), 35389},            // 81 px
        {meter.topLeft() - QPoint(1, 0), 35389}, // outside: unchanged
        {meter.topLeft() + QPoint(meter.width(), 0), 35389},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        // The meter is an area of the panel and not a widget of its own, so the click goes to the
        // panel in the panel's coordinates.
        QTest::mouseClick(panel, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(analysis.vol_threshold.load(), c.threshold);
    }
    QTest::mouseClick(panel, Qt::LeftButton, {}, meter.topLeft() + QPoint(30, 3));
    process_events(30);
    const QImage shot = shell_test::save_screenshot("threshold_click");
    const QPoint origin = panel->mapTo(window, meter.topLeft());
    // 30 px sets 13107, whose mark lands at trunc(13107 * 75 / 32768) = 29.
    EXPECT_EQ(shot.pixelColor(origin + QPoint(29, 10)), QColor(255, 255, 0)) << "mark moved";
    // Column 16 is where the start-up threshold of 7000 had its mark.
    EXPECT_EQ(shot.pixelColor(origin + QPoint(16, 10)), QColor(Qt::black)) << "old mark gone";
}

TEST_F(MainWindowTest, ToolbarControlsExplainThemselvesAndTheMeterTellsItsThreshold) {
    start();
    for (int id : {ids::DEVICE, ids::BPM_EDIT, ids::BEAT_EDIT, ids::MS_EDIT, ids::METRONOME,
                   ids::METRONOME_SETTINGS, ids::ZOOM_X_OUT, ids::ZOOM_X_IN, ids::ZOOM_Y_IN,
                   ids::ZOOM_Y_OUT, ids::KEY, ids::RECORD, ids::START, ids::PLAY, ids::CLEAR}) {
        const QString tip = panel->findChild<QWidget*>(id_name(id))->toolTip();
        EXPECT_FALSE(tip.isEmpty()) << id;
        // The tooltip's text is looked up by the control's own id, so a text given to the wrong
        // control fails too.
        EXPECT_EQ(tip, ui_text(res::PANEL, text_key::tooltip_of(id))) << id;
    }
    window->show();
    for (int32_t threshold : {7000, 1234}) {
        // The threshold is stored directly, without a click on the meter, so the tip has to be
        // made from the current value when it is asked for. A text fixed earlier would fail at the
        // second number.
        analysis.vol_threshold.store(threshold);
        const QPoint at = panel->meter_rect().center();
        // sendEvent returns after the panel has handled the request, so the tip can be read on the
        // next line without hovering or waiting.
        QHelpEvent help(QEvent::ToolTip, at, panel->mapToGlobal(at));
        QApplication::sendEvent(panel, &help);
        EXPECT_TRUE(QToolTip::text().contains(QString::number(threshold)))
            << QToolTip::text().toStdString();
    }
    EXPECT_EQ(window->action(ids::OPEN_AUDIO)->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(window->action(ids::SAVE_AUDIO)->shortcut(), QKeySequence(QKeySequence::Save));
}

TEST_F(MainWindowTest, SpaceStartsAndStopsACaptureAlsoFromANumberField) {
    start();
    window->show();
    // Keyboard focus in Qt belongs to the active window, so the window is shown and made active
    // before keys are sent.
    QApplication::setActiveWindow(window);
    process_events(30);
    QTest::keyClick(window, Qt::Key_Space);
    process_events(30);
    EXPECT_TRUE(analysis.capturing.load());
    // The button's caption changes with the capture and must return to 開始 when Space ends it.
    EXPECT_EQ(panel->start_button()->text(),
              ui_text(res::PANEL, text_key::while_running(ids::START)));
    QTest::keyClick(window, Qt::Key_Space);
    process_events(30);
    EXPECT_FALSE(analysis.capturing.load());
    EXPECT_EQ(panel->start_button()->text(), ui_text(res::PANEL, ids::START));

    // In a focused number field too: the field keeps its text ("120" never becomes "12 0").
    for (QLineEdit* edit : {panel->bpm_edit(), panel->beat_edit(), panel->ms_edit()}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        edit->setFocus();
        const QString before = edit->text();
        // With the cursor behind the first character, a space that got into the field would turn
        // "120" into "1 20".
        edit->setCursorPosition(1);
        // Space is sent to the field itself. It has to start the capture, and the second press has
        // to stop it, without either reaching the text.
        QTest::keyClick(edit, Qt::Key_Space);
        process_events(30);
        EXPECT_TRUE(analysis.capturing.load());
        EXPECT_EQ(edit->text(), before);
        QTest::keyClick(edit, Qt::Key_Space);
        process_events(30);
        EXPECT_FALSE(analysis.capturing.load());
    }
    EXPECT_EQ(settings.rhythm_bpm.load(), 120);

    // Space follows the button's state: with 開始 disabled it must not start a capture. Focus leaves
    // the number field first, so the key is tried on the window.
    panel->ms_edit()->clearFocus();
    panel->start_button()->setEnabled(false);
    QTest::keyClick(window, Qt::Key_Space);
    process_events(30);
    EXPECT_FALSE(analysis.capturing.load());
}

TEST_F(MainWindowTest, KeyListSetsTheTonicOffset) {
    start();
    QComboBox* key = panel->key_combo();
    ASSERT_EQ(key->count(), 12);
    // Runs from the last entry down because the list starts at 0. Choosing 0 first would change
    // nothing, and a combo box reports only changes of its index.
    for (int i = key->count() - 1; i >= 0; --i) {
        key->setCurrentIndex(i);
        EXPECT_EQ(key->itemText(i), QString::fromUtf8(KEY_LIST[i].name));
        EXPECT_EQ(graph_view.key_offset.load(), KEY_LIST[i].offset) << i;
    }
    key->setCurrentIndex(3);
    // The list is not in semitone order: A is entry 3, and its offset is nine semitones above C.
    EXPECT_EQ(graph_view.key_offset.load(), 9); // "A"
    shell_test::save_screenshot("key_a");
}

// Delivers one wheel turn to the middle of the given widget. 120 is one notch of a common wheel.
// The event goes straight to that widget, so whether it reaches the graph depends on the program's
// forwarding.
void send_wheel(QWidget* target, int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    process_events(10);
}

TEST_F(MainWindowTest, WheelAnywhereInTheWindowScrollsTheGraph) {
    start();
    DrawWnd* draw = window->draw();
    // A horizontal range to scroll in.
    analysis.hop_index.store(1000);
    // 1000 hops give the positions 0 to 999, and starting at 500 leaves room to scroll both ways.
    draw->set_horizontal_range(999, 500);
    draw->set_horizontal_enabled(true);
    struct Case {
        QWidget* target;
        int delta;
        Qt::KeyboardModifiers modifiers;
        int32_t vertical, horizontal; // positions afterwards
    };
    // Positions carry over from row to row. A turn moves 57 vertically or 8 horizontally, and only
    // its direction counts: 360 moves as far as 120, and 0 moves nothing. Shift alone makes it
    // horizontal, 500 to 492 and back; with Ctrl added it is vertical again.
    const Case cases[] = {
        {draw, 120, Qt::NoModifier, 2772 - 57, 500}, // away: higher notes
        {draw, -120, Qt::NoModifier, 2772, 500},
        {panel->bpm_edit(), 360, Qt::NoModifier, 2772 - 57, 500},   // one step whatever the size
        {panel->key_combo(), 120, Qt::NoModifier, 2772 - 114, 500}, // not the key list
        {panel, 120, Qt::ShiftModifier, 2772 - 114, 492},           // Shift alone: earlier hops
        {draw, -120, Qt::ShiftModifier, 2772 - 114, 500},
        {draw, -120, Qt::ShiftModifier | Qt::ControlModifier, 2772 - 57, 500},
        {draw, 0, Qt::NoModifier, 2772 - 57, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        send_wheel(c.target, c.delta, c.modifiers);
        EXPECT_EQ(draw->vertical_pos(), c.vertical);
        EXPECT_EQ(draw->horizontal_pos(), c.horizontal);
    }
    // The wheel was turned over the key list, which must have scrolled the graph and not changed
    // the key.
    EXPECT_EQ(panel->key_combo()->currentIndex(), 0);
    // The view has to follow the bar. Positions count downwards in thousandths, so the smaller
    // position after scrolling up gives a higher lower edge.
    EXPECT_NEAR(graph_view.view_log_bottom.load(), (VSCROLL_RANGE - (2772 - 57)) / 1000.0 + LN_C1,
                1e-9);
    EXPECT_EQ(graph_view.view_hop.load(), 500);
    // The hop count is shared by all tests and is set back to none, since no recording stands
    // behind it.
    analysis.hop_index.store(0);
}

TEST_F(MainWindowTest, WindowKeepsItsStartUpSizeAsMinimumAndFollowsResizes) {
    start();
    const QSize startup = window->size();
    EXPECT_EQ(startup.width(), panel->width());
    EXPECT_EQ(window->minimumSize(), startup);
    // A size below the minimum is asked for, and the window must stay at its start-up size.
    window->resize(100, 100);
    process_events(20);
    EXPECT_EQ(window->size(), startup);
    window->resize(startup.width() + 300, startup.height() + 200);
    process_events(20);
    EXPECT_EQ(panel->width(), window->centralWidget()->width());
    EXPECT_EQ(panel->height(), 65) << "the panel keeps its own height";
    // The drawing area takes all that the panel leaves: it begins right below the panel's 65
    // pixels and ends at the bottom of the central widget, with no gap or overlap.
    EXPECT_EQ(window->draw()->width(), window->centralWidget()->width());
    EXPECT_EQ(window->draw()->y(), panel->height());
    EXPECT_EQ(window->draw()->y() + window->draw()->height(), window->centralWidget()->height());
    const QSize area = window->draw()->graph_area_size();
    // The graph's own width and height must follow the resize.
    EXPECT_EQ(graph_view.width.load(), area.width());
    EXPECT_EQ(graph_view.height.load(), area.height());
    shell_test::save_screenshot("resized");
}

} // namespace

namespace {

// The key, the zoom and the window's size are as they were left; the first start, with nothing
// stored, keeps the start state.
TEST_F(MainWindowTest, KeyZoomAndWindowSizeAreKeptForTheNextStart) {
    start();
    const QSize first = window->size();
    EXPECT_EQ(panel->key_combo()->currentIndex(), 0);
    EXPECT_EQ(graph_view.zoom_x_step.load(), 0);
    panel->key_combo()->setCurrentIndex(3);
    // The handler is called directly, once for each direction, which gives the steps -1 and 1
    // expected in the file below.
    panel->zoom_clicked(ids::ZOOM_X_IN);
    panel->zoom_clicked(ids::ZOOM_Y_IN);
    window->resize(first + QSize(200, 150));
    process_events(30);
    EXPECT_EQ(run_event_loop_with([&] { window->close(); }), 0);
    // The map is const and read with at, so a key that was not saved fails the test and is not
    // added as an empty entry.
    const auto stored = shell_test::read_settings();
    EXPECT_EQ(stored.at("key"), "3");
    EXPECT_EQ(stored.at("zoom_x"), "-1");
    EXPECT_EQ(stored.at("zoom_y"), "1");
    shell_test::stop_program();
    window = nullptr;

    // The saved map is written back as it is, so this start reads just what the close stored.
    start(stored);
    EXPECT_EQ(panel->key_combo()->currentIndex(), 3);
    EXPECT_EQ(graph_view.key_offset.load(), KEY_LIST[3].offset);
    EXPECT_EQ(graph_view.zoom_x_step.load(), -1);
    EXPECT_EQ(graph_view.zoom_y_step.load(), 1);
    EXPECT_EQ(window->size(), first + QSize(200, 150));

    // Values out of range are as if none were stored.
    shell_test::stop_program();
    window = nullptr;
    // Key 12 is one past the last of twelve entries, zoom 9 is beyond the limit of 5, and a window
    // of 50 by 50 is smaller than the minimum. Each falls back to its start value; the zoom_y of 0
    // is valid.
    start({{"key", "12"}, {"zoom_x", "9"}, {"zoom_y", "0"}, {"window_geometry", "0,0,50,50"}});
    EXPECT_EQ(panel->key_combo()->currentIndex(), 0);
    EXPECT_EQ(graph_view.zoom_x_step.load(), 0);
    EXPECT_EQ(window->size(), first);
}

} // namespace

namespace {

// ヘルプ → キーボードショートカット lists the keys in the interface language.
TEST_F(MainWindowTest, HelpListsTheKeyboardShortcuts) {
    start();
    QString text;
    // The box is modal and holds up trigger until it is closed, so the timer must be set first. It
    // fires inside the box's own event loop, reads and saves the box there and accepts it.
    QTimer::singleShot(100, [&] {
        // If no message box is up, text stays empty and the checks at the end fail.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->grab().save(
                QString::fromStdString(test_support::output_dir() + "/shortcuts_box_ja.png"));
            box->accept();
        }
    });
    window->action(ids::SHORTCUTS)->trigger();
    EXPECT_TRUE(text.contains("Space")) << text.toStdString();
    EXPECT_TRUE(text.contains("Ctrl+O"));
    // 開始 in the text shows that the list is in the interface language, Japanese here.
    EXPECT_TRUE(text.contains(QString::fromUtf8("開始")));
}

} // namespace
