// The guide in the window: opened from a file (tempo and meter into BPM and 拍子, bars on the
// graph, ガイドを閉じる enabled), a bad file refused with a message and the guide kept, a capture
// judged note by note with the results offered at 停止, the results dialog, closed again.
// Screenshots in Japanese and English.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cmath>

#include "app/control_ids.h"
#include "app/guide_commands.h"
#include "app/guide_results_dialog.h"
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "display/graph_view_draw.h"
#include "display/guide_bars.h"
#include "engine/analysis_state.h"
#include "engine/guide_live.h"
#include "tests/app/shell_fixture.h"
#include "tests/files/guide_test_files.h"
#include "tests/support/test_support.h"

#include <fstream>

namespace {

using shell_test::process_events;

// The temporary stream is destroyed at the end of its statement, so the file is flushed and closed
// before the path goes back and a reader finds it whole. Binary mode keeps the MIDI bytes
// unchanged.
std::string write_file(const std::string& name, const std::string& bytes) {
    const std::string path = test_support::output_dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Eight notes at 240 BPM in 3/4, a melody with lyrics and a bass line with fewer notes.
std::string guide_file() {
    // The conductor track holds tempo and meter alone. 250000 µs per quarter note is 60000000 /
    // 250000 = 240 BPM, and the meter bytes 3 and 2 mean 3 over 2², that is 3/4.
    SmfTrack conductor, melody, bass;
    conductor.tempo(0, 250000).meta(0, 0x58, std::string("\x03\x02\x18\x08", 4));
    melody.meta(0, 0x03, "Melody");
    const int pitches[] = {67, 69, 71, 72, 74, 72, 71, 69};
    const char* words[] = {"ド", "レ", "ミ", "ファ", "ソ", "ファ", "ミ", "レ"};
    // Times are steps from the event before, so on at 0 and off at 480 puts the notes end to end.
    // With 480 ticks to the quarter each lasts 0.25 s, the eight together 2 s.
    for (int i = 0; i < 8; ++i)
        melody.meta(0, 0x05, words[i]).on(0, 0, pitches[i]).off(480, 0, pitches[i]);
    // A single note over four beats, so that a count of eight notes later on shows that the melody
    // was taken and not the bass.
    bass.on(0, 1, 48).off(1920, 1, 48);
    return write_file("guide_ui.mid", smf_file(1, 480, {conductor, melody, bass}));
}

// Counts the graph's pixels that have exactly the colour of a waiting note. The alpha bits are set
// on the expected colour because QImage::pixel gives an opaque pixel with them. The lock is held
// for the whole scan, so the count comes from one state of the image.
int waiting_pixels() {
    std::lock_guard lock(graph_mutex);
    int n = 0;
    for (int y = 0; y < graph_image.height(); ++y)
        for (int x = 0; x < graph_image.width(); ++x)
            n += graph_image.pixel(x, y) == (guide_mark_rgb(GUIDE_WAITING) | 0xff000000u);
    return n;
}

class GuideUiTest : public ::testing::TestWithParam<UiLanguage> {
  protected:
    void SetUp() override {
        shell_test::init_app();
        ASSERT_NE(shell_test::server(), nullptr) << "private audio server did not start";
        shell_test::remove_settings();
        window = shell_test::start_program_for_test(GetParam());
        ASSERT_NE(window, nullptr);
        window->show();
        process_events(50);
        // From here messages are collected and results counted in the fixture, so a test can check
        // them and no box waits for an answer.
        guide_message = [this](const QString& m) { messages << m; };
        guide_show_results = [this] { ++results_shown; };
    }
    // The guide is closed while the program still runs, also when an assertion ended the test
    // early, so the next language starts without one.
    void TearDown() override {
        close_guide();
        shell_test::stop_program();
    }
    std::string lang() const { return GetParam() == UiLanguage::ja ? "ja" : "en"; }

    MainWnd* window = nullptr;
    QStringList messages;
    int results_shown = 0;
};

TEST_P(GuideUiTest, OpenedDrawnJudgedAndClosed) {
    ASSERT_TRUE(open_guide_path(QString::fromStdString(guide_file()), false));
    EXPECT_EQ(window->panel()->bpm_edit()->text(), "240");
    EXPECT_EQ(window->panel()->beat_edit()->text(), "3");
    EXPECT_TRUE(window->action(ids::CLOSE_GUIDE)->isEnabled());
    EXPECT_EQ(guide_current().notes.size(), 8u);
    // One bar of count-in at 240 BPM in 3/4: the first note at 0.75 s.
    EXPECT_NEAR(guide_anchor_s(), 0.75, 1e-9);
    // Turns of the event loop give the graph time to be drawn before its pixels are counted.
    process_events(50);
    EXPECT_GT(waiting_pixels(), 100);
    shell_test::save_screenshot("guide_" + lang());

    // A bad file: refused with its name, the guide kept.
    const std::string bad = write_file("broken.mid", "MThd\x00\x00\x00\x06\x00\x02");
    EXPECT_FALSE(open_guide_path(QString::fromStdString(bad), false));
    // Fatal on purpose: the next line reads messages[0], which must exist.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("broken.mid")) << messages[0].toStdString();
    EXPECT_EQ(guide_current().notes.size(), 8u);
    EXPECT_GT(waiting_pixels(), 100);

    // A capture of silence past the guide's end: every note judged, missed; results at 停止.
    window->panel()->start_button()->click();
    ASSERT_TRUE(analysis.capturing.load());
    // The first note starts at 0.75 s and the eight last 2 s, so the guide ends at 2.75 s. 3.6 s
    // of capture leaves 0.85 s for the last note to be judged.
    process_events(3600);
    window->panel()->start_button()->click();
    ASSERT_FALSE(analysis.capturing.load());
    // The results may be offered a little after the click on 停止, so the test waits up to 2 s for
    // them.
    EXPECT_TRUE(shell_test::wait_until([&] { return results_shown == 1; }, 2000));
    const GuideScoring& s = guide_live_scoring();
    ASSERT_EQ(s.results.size(), 8u);
    for (const NoteScore& r : s.results) {
        EXPECT_TRUE(r.done);
        EXPECT_EQ(guide_grade(r), GuideGrade::MISSED);
    }
    process_events(50);
    shell_test::save_screenshot("guide_judged_" + lang());

    close_guide();
    EXPECT_FALSE(window->action(ids::CLOSE_GUIDE)->isEnabled());
    process_events(50);
    EXPECT_EQ(waiting_pixels(), 0);
}

// Scores a made-up performance without any capture, so the figures in the dialog do not depend on
// sound or timing.
TEST_P(GuideUiTest, ResultsDialogTableSummaryAndCopy) {
    Guide g;
    g.notes = {{0.5, 1.0, 67, "ド", 0}, {1.0, 1.5, 69.25, "レ", 0}, {1.5, 2.5, 71, "ミ", 0}};
    g.tempo = {{0, 120}};
    GuideScoring s;
    guide_scoring_start(s, g, {});
    // One reading every 10 ms. The first note is sung 0.3 semitones sharp and starts only after
    // 0.58 s, though due at 0.5; the second is exact at 69.25; the third swings half a semitone
    // either way 5.5 times a second.
    for (double t = 0.005; t < 2.6; t += 0.01) {
        double midi = t < 1.0 ? 67.3 : t < 1.5 ? 69.25 : 71 + 0.5 * std::sin(2 * M_PI * 5.5 * t);
        if (t < 0.58) midi = 0;
        // MIDI 69 is 440 Hz and 12 steps double it, so 67.3 gives about 398.8 Hz. A midi of 0
        // stands for silence here and must become 0 Hz, since the formula would give about 8 Hz.
        const double hz = midi > 0 ? 440 * std::exp2((midi - 69) / 12) : 0;
        guide_scoring_add(s, t, hz, t, hz > 0 ? 20000 : 0);
    }
    guide_scoring_finish(s);
    QDialog* dialog = make_guide_results_dialog(window, s, false);
    auto* table = dialog->findChild<QTableWidget*>("table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_TRUE(table->isSortingEnabled());
    auto* summary = dialog->findChild<QLabel*>("summary");
    EXPECT_TRUE(summary->text().contains("100 ×")) << summary->text().toStdString();
    table->sortByColumn(7, Qt::AscendingOrder); // by score: the sharp first note lowest
    EXPECT_EQ(table->item(0, 0)->text(), "0.50");
    dialog->findChild<QPushButton*>("copy")->click();
    const QString copied = QApplication::clipboard()->text();
    // Four line ends fit one heading line and a line for each of the three notes.
    EXPECT_EQ(copied.count('\n'), 4);
    EXPECT_TRUE(guide_results_csv(s).startsWith("onset_s,offset_s,midi,lyric,voiced_pct"));
    dialog->show();
    process_events(50);
    const QString path =
        QString::fromStdString(test_support::output_dir() + "/guide_results_" + lang() + ".png");
    EXPECT_TRUE(dialog->grab().save(path));
    // The dialog was shown without exec and is the test's to delete, which it does before TearDown
    // stops the program and its window.
    delete dialog;
}

// Runs both tests once per language. The suffix function names the runs, and GetParam hands the
// language to the program's start and to the screenshot names.
INSTANTIATE_TEST_SUITE_P(Languages, GuideUiTest, ::testing::Values(UiLanguage::ja, UiLanguage::en),
                         [](const auto& info) {
                             return info.param == UiLanguage::ja ? "ja" : "en";
                         });

} // namespace
