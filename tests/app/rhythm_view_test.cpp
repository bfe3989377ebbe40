// Onsets in the window: after a file is opened, the marks on the level strip in the colours of
// their offsets from the grid (only while onset_marks is on) and the rhythm analysis dialog's
// figures and histogram; both saved as screenshots.
#include "app/control_ids.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/rhythm_dialog.h"
#include "app/settings_dialog.h"
#include "app/settings_store.h"
#include "display/graph_style.h"
#include "display/graph_view_draw.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"
#include "engine/take_onsets.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <set>

namespace {

using shell_test::process_events;

// Clicks on a 120 BPM grid from 0.5 s: on, on, 45 ms late, 50 ms early, 120 ms late, on.
const double CLICKS[] = {0.5, 1.0, 1.545, 1.95, 2.62, 3.0};

std::string make_clicks() {
    const std::string path = test_support::output_dir() + "/rhythm_view_clicks.wav";
    std::string expr = "aevalsrc=0.6*sin(2*PI*2000*t)*(0";
    for (double t : CLICKS)
        expr += "+between(t\\," + std::to_string(t) + "\\," + std::to_string(t + 0.012) + ")";
    expr += "):s=44100:d=3.6";
    std::string out;
    EXPECT_EQ(test_support::run_command({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         expr, "-c:a", "pcm_s16le", path},
                                        &out, 60000),
              0)
        << out;
    return path;
}

// The colours found on the middle row of the graph.
std::set<QRgb> strip_colours() {
    std::lock_guard lock(graph_mutex);
    std::set<QRgb> found;
    const int middle = graph_image.height() / 2;
    for (int x = 0; x < graph_image.width(); ++x)
        found.insert(graph_image.pixel(x, middle) | 0xff000000u);
    return found;
}

class RhythmViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        ASSERT_NE(shell_test::server(), nullptr);
        shell_test::remove_settings();
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (window) shell_test::stop_program();
    }
    MainWnd* window = nullptr;
};

TEST_F(RhythmViewTest, MarksAndDialogAfterAFile) {
    open_audio_path(QString::fromStdString(make_clicks()));
    ASSERT_EQ(live_onset_count(), std::size(CLICKS));
    for (uint32_t i = 0; i < live_onset_count(); ++i)
        EXPECT_NEAR(live_onset(i).time_s, CLICKS[i], 0.002) << i;
    graph_set_zoom_x(-3);
    graph_view.view_hop.store(280); // 2.8 s at the right edge: the last five clicks in view // a
                                    // closer view, where the offsets are written
    redraw_graph();
    const QRgb marks[] = {ONSET_ON_RGB, ONSET_LATE_RGB, ONSET_EARLY_RGB, ONSET_VERY_LATE_RGB};
    // Off by default: the strip as it always was.
    for (QRgb c : marks)
        EXPECT_EQ(strip_colours().count(c | 0xff000000u), 0u);
    settings.onset_marks.store(true);
    redraw_graph();
    process_events(50);
    const std::set<QRgb> found = strip_colours();
    for (QRgb c : marks)
        EXPECT_EQ(found.count(c | 0xff000000u), 1u) << std::hex << c;
    shell_test::save_screenshot("rhythm_marks");

    RhythmDialog dialog(window);
    dialog.show();
    process_events(50);
    const QString text = dialog.summary()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("オンセット 6 個"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("+"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("±30 ms 以内：50 %"))) << text.toStdString();
    dialog.grab().save(QString::fromStdString(test_support::output_dir() + "/rhythm_dialog.png"));
    settings.onset_marks.store(false);
}

// The リズム page shows the stored values; OK stores the controls' (an off band narrower than
// the on band as wide as it), and the store keeps them; unusable stored values load as defaults.
TEST_F(RhythmViewTest, RhythmPageAndItsStoredValues) {
    {
        SettingsDialog dialog(window, 0);
        auto* marks = dialog.findChild<QCheckBox*>(id_name(ids::settings_ids::ONSET_MARKS));
        auto* grid = dialog.findChild<QComboBox*>(id_name(ids::settings_ids::RHYTHM_SUBDIVISION));
        auto* on = dialog.findChild<QSpinBox*>(id_name(ids::settings_ids::RHYTHM_ON_MS));
        auto* off = dialog.findChild<QSpinBox*>(id_name(ids::settings_ids::RHYTHM_OFF_MS));
        ASSERT_TRUE(marks && grid && on && off);
        EXPECT_FALSE(marks->isChecked());
        EXPECT_EQ(grid->currentIndex(), 0);
        EXPECT_EQ(on->value(), 30);
        EXPECT_EQ(off->value(), 80);
        auto* pages = dialog.findChild<QTabWidget*>("settings_pages");
        ASSERT_NE(pages, nullptr);
        pages->setCurrentIndex(pages->count() - 1);
        EXPECT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("リズム"));
        dialog.show();
        process_events(20);
        dialog.grab().save(
            QString::fromStdString(test_support::output_dir() + "/settings_rhythm.png"));
        marks->setChecked(true);
        grid->setCurrentIndex(2);
        on->setValue(20);
        off->setValue(10);
        dialog.findChild<QAbstractButton*>("1")->click();
        EXPECT_TRUE(settings.onset_marks.load());
        EXPECT_EQ(settings.rhythm_subdivision.load(), 12);
        EXPECT_EQ(settings.rhythm_on_ms.load(), 20);
        EXPECT_EQ(settings.rhythm_off_ms.load(), 20);
    }
    save_settings(0, false);
    shell_test::stop_program();
    std::map<std::string, std::string> stored = shell_test::read_settings();
    EXPECT_EQ(stored["onset_marks"], "1");
    EXPECT_EQ(stored["rhythm_subdivision"], "12");
    EXPECT_EQ(stored["rhythm_on_ms"], "20");

    struct Row {
        std::map<std::string, std::string> values;
        int32_t subdivision, on_ms, off_ms;
    };
    const Row rows[] = {
        {{{"rhythm_subdivision", "6"}, {"rhythm_on_ms", "40"}, {"rhythm_off_ms", "90"}}, 4, 40, 90},
        {{{"rhythm_subdivision", "16"}, {"rhythm_on_ms", "50"}, {"rhythm_off_ms", "20"}},
         16,
         30,
         80},
        {{{"rhythm_on_ms", "0"}, {"rhythm_off_ms", "301"}, {"onset_marks", "2"}}, 4, 30, 80},
    };
    for (const Row& r : rows) {
        shell_test::write_settings(r.values);
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(settings.onset_marks.load());
        EXPECT_EQ(settings.rhythm_subdivision.load(), r.subdivision);
        EXPECT_EQ(settings.rhythm_on_ms.load(), r.on_ms);
        EXPECT_EQ(settings.rhythm_off_ms.load(), r.off_ms);
        shell_test::stop_program();
    }
    window = nullptr;
}

} // namespace
