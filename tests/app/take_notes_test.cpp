// The take's notes in the window: shown over the curve after a file is opened, selected and
// corrected with the mouse and keys, undone, and exported through the dialogs.
#include "app/control_ids.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/note_export_dialog.h"
#include "app/take_notes_ui.h"
#include "display/draw_window.h"
#include "display/graph_view_draw.h"
#include "display/note_bars.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using shell_test::process_events;

// A4, C5, then after a rest E5.
std::string make_melody() {
    const std::string path = test_support::output_dir() + "/take_notes_melody.wav";
    std::string out;
    const std::string expr =
        "aevalsrc=0.3*sin(2*PI*t*if(lt(t\\,0.7)\\,440\\,if(lt(t\\,1.4)\\,523.2511\\,659.2551)))*"
        "(between(t\\,0.2\\,1.2)+between(t\\,1.4\\,1.9)):s=44100:d=2.2";
    EXPECT_EQ(test_support::run_command({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         expr, "-c:a", "pcm_s16le", path},
                                        &out, 60000),
              0)
        << out;
    return path;
}

class TakeNotesTest : public ::testing::Test {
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
    QAction* action(int id) { return window->findChild<QAction*>(id_name(id)); }
    // The centre of note i's bar in the drawing window.
    QPoint bar_centre(size_t i) {
        const Note n = take_notes_current().at(i);
        const int32_t right = graph_view.view_hop.load();
        const int x =
            (graph_column_of_time(n.onset_s, right) + graph_column_of_time(n.offset_s, right)) / 2;
        return {x, graph_row_of_midi(n.midi)};
    }
    MainWnd* window = nullptr;
};

TEST_F(TakeNotesTest, ShownCorrectedUndoneAndExported) {
    action(ids::PRECISE_PITCH)->trigger();
    open_audio_path(QString::fromStdString(make_melody()));
    action(ids::SHOW_NOTES)->trigger();
    ASSERT_TRUE(take_notes_shown());
    NoteList notes = take_notes_current();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].midi_note(), 69);
    EXPECT_EQ(notes[1].midi_note(), 72);
    EXPECT_EQ(notes[2].midi_note(), 76);
    // The view starts at the file's first hop: move it so that the whole file shows.
    graph_view.view_hop.store(int32_t(analysis.hop_index.load()) - 1);
    redraw_graph();
    process_events(50);
    {
        std::lock_guard lock(graph_mutex);
        const QPoint c = bar_centre(0);
        EXPECT_EQ(graph_image.pixel(c.x(), c.y() - 2), qRgb(255, 128, 255));
    }
    shell_test::save_screenshot("take_notes");

    // The keys are the window's shortcuts: it must be the active window.
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(shell_test::wait_until([&] { return window->isActiveWindow(); }, 10000));
    DrawWnd* draw = window->draw();
    // A click on the second bar selects it; Delete removes it; Ctrl+Z brings it back.
    QTest::mouseClick(draw, Qt::LeftButton, {}, bar_centre(1));
    QTest::keyClick(window, Qt::Key_Delete);
    ASSERT_EQ(take_notes_current().size(), 2u);
    EXPECT_EQ(take_notes_current()[1].midi_note(), 76);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(take_notes_current().size(), 3u);
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(take_notes_current().size(), 2u);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);

    // A drag two semitones up moves the first note's pitch to B4, to the semitone.
    const QPoint from = bar_centre(0);
    const QPoint to(from.x(), graph_row_of_midi(71.2));
    QTest::mousePress(draw, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, draw->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(draw, &move);
    QTest::mouseRelease(draw, Qt::LeftButton, {}, to);
    EXPECT_EQ(take_notes_current()[0].midi, 71.0);
    shell_test::save_screenshot("take_notes_dragged");

    // Export as MusicXML through the two dialogs.
    const std::string out = test_support::output_dir() + "/take_notes_export.musicxml";
    std::remove(out.c_str());
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (modal->objectName() == "note_export_dialog") {
            modal->findChild<QComboBox*>("format")->setCurrentIndex(1);
            modal->findChild<QPushButton*>("1")->click();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            auto* name = files->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(out));
            QTest::keyClick(name, Qt::Key_Return);
        }
    });
    answer.start(20);
    run_note_export(window);
    answer.stop();
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<step>B</step><octave>4</octave>"), std::string::npos);
    EXPECT_NE(text.str().find("<step>E</step><octave>5</octave>"), std::string::npos);
    EXPECT_TRUE(shell_test::failures().empty());
}

} // namespace
