// The practice bar on real widgets: hidden at start (再生 plain, Shift and a click seek), shown
// by ツール → 練習; its speed and transposition reach the playback's request; a Shift-drag on the
// graph and the A and B keys set the loop, drawn as a band (screenshots); 再生 then loops the
// span on the private server; hidden again, everything is plain.
#include "app/control_ids.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/practice_bar.h"
#include "app/toolbar_panel.h"
#include "audio/practice_playback.h"
#include "display/draw_window.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/practice_loop.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using shell_test::process_events;

std::string make_tone_file() {
    const std::string path = test_support::output_dir() + "/practice_tone.wav";
    std::string out;
    EXPECT_EQ(test_support::run_command({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "aevalsrc=0.5*sin(2*PI*(330+110*gte(mod(t\\,2)\\,1))*t):"
                                         "s=44100:d=8",
                                         "-c:a", "pcm_s16le", path},
                                        &out, 60000),
              0)
        << out;
    return path;
}

// Whether column x of the graph is shaded against the same graph without a loop (its top rows,
// above the curve).
bool column_is_banded(const QImage& graph, const QImage& plain, int x) {
    const QRgb p = graph.pixel(x, graph.height() / 8), q = plain.pixel(x, plain.height() / 8);
    return qRed(p) > qRed(q) + 20 && qBlue(p) > qBlue(q) + 20;
}

class PracticeBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        ASSERT_NE(shell_test::server(), nullptr);
        shell_test::remove_settings();
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
        window->resize(900, 600);
        open_audio_path(QString::fromStdString(make_tone_file()));
        ASSERT_TRUE(shell_test::wait_until([] { return !import_running(); }, 30000));
        ASSERT_EQ(analysis.recorded_len.load(), 8u * 44100);
    }
    void TearDown() override {
        shell_test::stop_program();
        practice_request = PracticeRequest{};
        practice_loop_clear();
    }
    template <class W> W* find(int id) { return window->findChild<W*>(id_name(id)); }
    QPoint graph_point(double fraction) {
        const QSize area = window->draw()->graph_area_size();
        return QPoint(int(area.width() * fraction), area.height() / 2);
    }

    MainWnd* window = nullptr;
};

} // namespace

TEST_F(PracticeBarTest, HiddenUntilAskedAndThenPlainAgain) {
    PracticeBar* bar = window->practice_bar();
    EXPECT_FALSE(bar->isVisible());
    const int draw_top = window->draw()->y();
    // Hidden: Shift and a click seek as a plain click, and no loop is made.
    QTest::mouseClick(window->draw(), Qt::LeftButton, Qt::ShiftModifier, graph_point(0.8));
    EXPECT_GT(analysis.play_pos.load(), 0u);
    EXPECT_FALSE(practice_loop_is_set());
    QTest::keyClick(window, Qt::Key_A);
    EXPECT_FALSE(practice_loop_is_set());
    EXPECT_FALSE(practice_requested());

    window->action(ids::PRACTICE_BAR)->trigger();
    process_events(50);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(window->draw()->y(), draw_top);
    find<QDoubleSpinBox>(ids::PRACTICE_SPEED)->setValue(70);
    find<QSpinBox>(ids::PRACTICE_SEMITONES)->setValue(-2);
    find<QSpinBox>(ids::PRACTICE_CENTS)->setValue(25);
    EXPECT_DOUBLE_EQ(practice_request.stretch.speed, 0.7);
    EXPECT_DOUBLE_EQ(practice_request.stretch.semitones, -1.75);

    window->action(ids::PRACTICE_BAR)->trigger();
    process_events(50);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(window->draw()->y(), draw_top);
    EXPECT_FALSE(practice_requested());
}

TEST_F(PracticeBarTest, DragAndMarksSetTheLoopThatPlayLoops) {
    window->action(ids::PRACTICE_BAR)->trigger();
    process_events(50);
    DrawWnd* draw = window->draw();
    shell_test::save_screenshot("practice_bar_no_loop");
    const QImage plain = draw->grab().toImage();

    // Shift and a drag from 60% to 85% of the graph's width, over the recording.
    const QPoint from = graph_point(0.6), to = graph_point(0.85);
    ASSERT_GT(draw->frame_at(from.x()), 0u);
    QTest::mousePress(draw, Qt::LeftButton, Qt::ShiftModifier, from);
    QTest::mouseMove(draw, to);
    QTest::mouseRelease(draw, Qt::LeftButton, Qt::ShiftModifier, to);
    ASSERT_TRUE(practice_loop_is_set());
    EXPECT_EQ(practice_loop.begin.load(), draw->frame_at(from.x()));
    EXPECT_EQ(practice_loop.end.load(), draw->frame_at(to.x()));
    EXPECT_TRUE(practice_request.loop);
    EXPECT_EQ(practice_request.loop_begin, practice_loop.begin.load());
    EXPECT_EQ(find<QLabel>(ids::PRACTICE_SPAN)->text().indexOf("%"), -1); // both ends filled in
    find<QDoubleSpinBox>(ids::PRACTICE_SPEED)->setValue(60);
    shell_test::save_screenshot("practice_bar_loop_band");
    const QImage graph = draw->grab().toImage();
    EXPECT_TRUE(column_is_banded(graph, plain, (from.x() + to.x()) / 2));
    EXPECT_FALSE(column_is_banded(graph, plain, from.x() - 20));
    EXPECT_FALSE(column_is_banded(graph, plain, to.x() + 20));

    // The marks at the play line, snapped to the beats of the 120 BPM grid. A and B are the
    // window's shortcuts: it must be the active window (under ThreadSanitizer it was not yet).
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(shell_test::wait_until([&] { return window->isActiveWindow(); }, 10000));
    find<QCheckBox>(ids::PRACTICE_SNAP)->setChecked(true);
    analysis.play_pos = 44100 + 3000;
    QTest::keyClick(window, Qt::Key_A);
    analysis.play_pos = 3 * 44100 - 5000;
    QTest::keyClick(window, Qt::Key_B);
    EXPECT_EQ(practice_loop.begin.load(), 44100u);
    EXPECT_EQ(practice_loop.end.load(), 3u * 44100);

    // 再生 loops the 2-second span at 60%: after more than one pass it still plays, inside it.
    QPushButton* play = window->panel()->play_button();
    ASSERT_TRUE(play->isEnabled());
    play->click();
    process_events(4000);
    EXPECT_TRUE(analysis.playing.load());
    EXPECT_GE(analysis.play_pos.load(), 44100u);
    EXPECT_LT(analysis.play_pos.load(), 3u * 44100);
    play->click();
    EXPECT_FALSE(analysis.playing.load());

    find<QPushButton>(ids::PRACTICE_CLEAR_LOOP)->click();
    EXPECT_FALSE(practice_loop_is_set());
    EXPECT_FALSE(practice_request.loop);
    EXPECT_TRUE(shell_test::failures().empty());
}
