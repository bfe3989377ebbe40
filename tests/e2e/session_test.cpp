// Whole sessions of the real program against the private audio server: capture of a tone from
// the null sink's monitor with recording, clear during capture, stop, playback heard in the
// monitor and ending by itself, save through the dialog, opening files (dialog and drop), and
// the enabled states of the controls and menu items after each command.
#include "app/control_ids.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/settings_store.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "audio/device_list.h"
#include "audio/render_session.h"
#include "display/draw_window.h"
#include "display/graph_view_draw.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "engine/settings.h"
#include "engine/wav_header.h"
#include "tests/app/shell_fixture.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace {

using shell_test::process_events;
using shell_test::wait_until;

// Drives the running program through its buttons, menu commands and dialogs, then checks the
// outcome in the state the program shares: analysis, graph_view, settings and the drawn images.
// The fixture starts a fresh program without saved settings for each test, and its window and
// panel pointers hold only until that program is stopped. Sound goes in a loop: pacat plays into
// the null sink, the program captures the sink's monitor, and parec later listens to the same
// monitor during playback. Commands that open a modal dialog block until it closes, so the helper
// that answers it has to be armed first.
class Session : public ::testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but GoogleTest still calls TearDown, which
    // therefore has to cope with a null window.
    void SetUp() override {
        shell_test::init_app();
        server = shell_test::server();
        ASSERT_NE(server, nullptr) << "private audio server did not start";
        shell_test::remove_settings();
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
        panel = window->panel();
    }
    void TearDown() override {
        tone.stop();
        // Null after a failed start, and also when a test has stopped the program itself and
        // cleared the pointer.
        if (window) shell_test::stop_program();
        // Any report the program made during the test fails it here. The streamed message is
        // evaluated only on failure, so front() is not called on an empty list.
        EXPECT_TRUE(shell_test::failures().empty())
            << "unexpected report: " << shell_test::failures().front();
    }

    // Sends a real mouse click rather than calling a slot, so a disabled control ignores it just
    // as it would for a user.
    void click(int id) { QTest::mouseClick(panel->control(id), Qt::LeftButton); }
    void select_monitor() {
        const int entry = e2e::capture_entry_of(server->monitor_name());
        // Entry 0 is the default device, so only a higher index proves the monitor itself was
        // found. A failed ASSERT leaves this helper alone; the calling test carries on with the
        // device unchanged.
        ASSERT_GT(entry, 0) << "monitor source not listed";
        panel->device_combo()->setCurrentIndex(entry);
    }
    void play_tone(double hz, double seconds) {
        const std::string raw = e2e::write_stereo_sine("tone.raw", hz, seconds, 44100, 6000);
        ASSERT_TRUE(tone.spawn({"pacat", "--playback", "--device=" + server->sink_name(),
                                "--format=s16le", "--rate=44100", "--channels=2", "--raw", raw}));
    }
    // hop_index counts finished hops, so the newest one is a step lower. With no hop yet the
    // unsigned subtraction wraps to 4294967295, so the result means something only once capture
    // has produced a hop.
    uint32_t newest_hop() const { return analysis.hop_index.load(std::memory_order_acquire) - 1; }
    // The history is a ring: with a history_len of 1000, for example, hop 1003 is read from slot
    // 3. The modulo also keeps the index in bounds whatever newest_hop() returns.
    double newest_pitch() const {
        return analysis.pitch_history[newest_hop() % analysis.history_len];
    }

    // Borrowed from the shell fixture and not released here.
    test_support::PulseServer* server = nullptr;
    test_support::ChildProcess tone;
    // Null means that no program is running. A test that calls stop_program() must reset it, or
    // TearDown would stop the program a second time.
    MainWnd* window = nullptr;
    ToolbarPanel* panel = nullptr;
};

// Yellow pixels of the pitch curve within 3 rows of note index n (0 = C1).
int curve_pixels_near_note(const QImage& graph, double log_bottom, double y_scale, int n) {
    // The vertical axis is logarithmic and image rows count from the top, hence the subtraction
    // from the height. A note 0.5 log units above the view's bottom at 400 pixels per unit lies
    // 200 rows up, which is row 300 of a 500-row image.
    const int row =
        graph.height() - static_cast<int>((n * LN_SEMITONE + LN_C1 - log_bottom) * y_scale);
    int count = 0;
    // Both ends are clamped to the image. For a note outside the view the range comes out empty
    // and the count is 0, so no pixel is read out of bounds.
    for (int y = std::max(0, row - 3); y <= std::min(graph.height() - 1, row + 3); ++y)
        for (int x = 0; x < graph.width(); ++x)
            if (graph.pixel(x, y) == qRgb(255, 255, 0)) ++count;
    return count;
}

// The stages build on each other: the take recorded after the clear is the one played, saved,
// compared and reopened.
TEST_F(Session, CaptureRecordClearStopPlaySaveAndReopen) {
    select_monitor();
    // Recording has to be chosen before the start, because the check box is disabled while capture
    // runs.
    QTest::mouseClick(panel->record_check(), Qt::LeftButton);
    ASSERT_TRUE(analysis.recording_enabled.load());
    play_tone(440.0, 12.0);
    click(ids::START);
    ASSERT_TRUE(analysis.capturing.load());
    EXPECT_EQ(panel->start_button()->text(),
              ui_text(res::PANEL, text_key::while_running(ids::START)));

    // The tone's pitch reaches the readout and the graph. The estimator resolves 440 Hz to
    // within about a hertz (its lag is whole samples, refined), so 2 Hz is the bound here.
    ASSERT_TRUE(wait_until(
        [&] { return analysis.hop_index.load() > 50 && std::fabs(newest_pitch() - 440.0) < 2.0; },
        8000))
        << "newest pitch " << newest_pitch();
    // Gives the window time to repaint with the pitch that has just been reached.
    process_events(300);
    const QString text = pitch_text(newest_pitch());
    EXPECT_TRUE(text.endsWith("Hz A 4")) << text.toStdString();
    EXPECT_NEAR(text.left(text.indexOf("Hz")).toDouble(), 440.0, 2.0);
    QImage graph;
    double bottom = 0, scale = 0;
    {
        // The image and the view's bottom and scale are taken under one lock so that they belong
        // together; a scroll in between would shift the computed row. The deep copy lets the lock
        // go before the slow pixel scan.
        std::lock_guard lock(graph_mutex);
        graph = graph_image.copy();
        bottom = graph_view.view_log_bottom.load();
        scale = graph_view.y_scale.load();
    }
    // Index 45 is three octaves (36 semitones) plus 9 above C1, which is A4.
    EXPECT_GT(curve_pixels_near_note(graph, bottom, scale, 45), 40) << "curve on the A4 row";
    {
        std::lock_guard lock(readout_mutex);
        int dark = 0; // the readout's text
        for (int y = 0; y < pitch_text_image.height(); ++y)
            for (int x = 0; x < pitch_text_image.width(); ++x)
                dark += qGray(pitch_text_image.pixel(x, y)) < 128;
        EXPECT_GT(dark, 30);
    }
    shell_test::save_screenshot("session_capture_440");

    // Clear during capture: the capture goes on from hop 0, the controls stay as they are.
    const uint32_t before_clear = analysis.hop_index.load();
    click(ids::CLEAR);
    ASSERT_TRUE(wait_until([&] { return analysis.hop_index.load() < before_clear; }, 2000));
    EXPECT_TRUE(analysis.capturing.load());
    EXPECT_FALSE(panel->record_check()->isEnabled());
    EXPECT_FALSE(panel->play_button()->isEnabled());
    // New material has to build up after the clear, since everything recorded before it is gone
    // and the rest of the test works on this take.
    ASSERT_TRUE(wait_until([&] { return analysis.hop_index.load() > 150; }, 5000));
    shell_test::save_screenshot("session_after_clear");

    click(ids::START); // stop
    tone.stop();
    EXPECT_FALSE(analysis.capturing.load());
    EXPECT_EQ(panel->start_button()->text(), ui_text(res::PANEL, ids::START));
    EXPECT_TRUE(panel->play_button()->isEnabled());
    EXPECT_TRUE(window->action(ids::SAVE_AUDIO)->isEnabled());
    EXPECT_TRUE(window->action(ids::OPEN_AUDIO)->isEnabled());
    // Read after the stop, when the count no longer grows. The recording must match it exactly:
    // 160 hops of 441 samples would be 70560 samples.
    const uint32_t hops = analysis.hop_index.load();
    EXPECT_EQ(analysis.recorded_len.load(), hops * analysis.hop_size) << "whole hops only";
    QScrollBar* hbar = window->draw()->horizontal_bar();
    EXPECT_TRUE(hbar->isEnabled());
    EXPECT_EQ(hbar->maximum(), static_cast<int>(hops) - 1);
    // The view rests on the newest hop after a stop, and hops count from 0, so the last position
    // is one below the count.
    EXPECT_EQ(hbar->value(), static_cast<int>(hops) - 1);
    EXPECT_EQ(window->draw()->vertical_pos(),
              vscroll_from_view_bottom(graph_view.view_log_bottom.load()));
    // A copy, because opening a file later replaces the contents of the analysis state and the
    // saved file still has to be compared with this take.
    const std::vector<int16_t> recording(analysis.recording,
                                         analysis.recording + analysis.recorded_len.load());
    EXPECT_GT(e2e::peak(recording), 8000) << "the tone was recorded";

    // Playback is heard in the monitor and ends by itself at play_pos 0.
    const std::string heard = test_support::output_dir() + "/heard.raw";
    test_support::ChildProcess listener;
    // The listener starts before playback and gets 300 ms to connect, so that the beginning is not
    // missed.
    ASSERT_TRUE(listener.spawn({"parec", "--device=" + server->monitor_name(), "--format=s16le",
                                "--rate=44100", "--channels=2", "--raw"},
                               heard));
    process_events(300);
    click(ids::PLAY);
    EXPECT_EQ(panel->play_button()->text(),
              ui_text(res::PANEL, text_key::while_running(ids::PLAY)));
    EXPECT_TRUE(analysis.playing.load());
    // No click here: the button's text has to change back by itself when the recording runs out.
    ASSERT_TRUE(wait_until(
        [&] { return panel->play_button()->text() == ui_text(res::PANEL, ids::PLAY); }, 15000));
    EXPECT_FALSE(analysis.playing.load());
    EXPECT_EQ(analysis.play_pos.load(), 0u);
    // Lets audio still on its way through the server reach the listener before it is stopped.
    process_events(300);
    listener.stop();
    const std::vector<int16_t> monitor = e2e::read_raw(heard);
    EXPECT_GT(e2e::peak(monitor), 8000) << "playback reached the sink";
    // The band is 440 give or take 396, so 44 to 836 crossings a second pass. The capture also
    // holds silence before and after the playback, which pulls the average down.
    EXPECT_NEAR(e2e::crossings_per_second(monitor, 44100), 2 * 440.0 * 0.5, 2 * 440.0 * 0.45)
        << "mostly the recorded tone";

    // Save through the dialog: a name without an extension gets ".wav".
    const std::string base = test_support::output_dir() + "/session_take";
    // A file left by an earlier run could otherwise satisfy the read below even if nothing was
    // saved.
    std::filesystem::remove(base + ".wav");
    e2e::answer_file_dialog(QString::fromStdString(base));
    window->command(ids::SAVE_AUDIO);
    std::vector<int16_t> saved;
    uint32_t rate = 0;
    ASSERT_TRUE(e2e::read_wav_samples(base + ".wav", saved, rate));
    // Sample for sample: saving must neither scale nor resample the take.
    EXPECT_EQ(saved, recording);

    // Reopen it through the open dialog.
    e2e::answer_file_dialog(QString::fromStdString(base + ".wav"));
    window->command(ids::OPEN_AUDIO);
    EXPECT_EQ(analysis.recorded_len.load(), recording.size());
    EXPECT_EQ(analysis.hop_index.load(), recording.size() / 441);
    EXPECT_EQ(hbar->maximum(), static_cast<int>(analysis.hop_index.load()) - 1);
    // An opened file counts as a recording, so the box is ticked, and it is locked until a clear.
    EXPECT_TRUE(panel->record_check()->isChecked());
    EXPECT_FALSE(panel->record_check()->isEnabled());
    shell_test::save_screenshot("session_reopened");
}

TEST_F(Session, OpeningAFileShowsItReadyToPlayAndSave) {
    // The file is at 48000 Hz on purpose of the length check below: decoding has to convert it to
    // 44100 Hz.
    const std::string wav = e2e::ffmpeg_sine_wav("open_330.wav", 330.0, 3.0, 48000);
    e2e::answer_file_dialog({}); // cancel changes nothing
    window->command(ids::OPEN_AUDIO);
    EXPECT_EQ(analysis.recorded_len.load(), 0u);
    EXPECT_FALSE(panel->play_button()->isEnabled());

    e2e::answer_file_dialog(QString::fromStdString(wav));
    window->command(ids::OPEN_AUDIO);
    // 3 s at 44100 Hz is 132300 samples, and at 441 samples a hop that gives the 300 hops expected
    // below.
    EXPECT_EQ(analysis.recorded_len.load(), 3u * 44100);
    const auto hops = static_cast<int>(analysis.hop_index.load());
    EXPECT_EQ(hops, 300);
    QScrollBar* hbar = window->draw()->horizontal_bar();
    EXPECT_TRUE(hbar->isEnabled());
    EXPECT_EQ(hbar->minimum(), 0);
    EXPECT_EQ(hbar->maximum(), hops - 1);
    // The file's start at the left edge of the view.
    const int32_t start = import_view_hop(graph_view.width.load(), INITIAL_X_SCALE, 441);
    // There are 100 hops a second, so this is the view's width in seconds turned into hops.
    // view_hop marks the right edge, which puts hop 0 at the left.
    EXPECT_EQ(start, static_cast<int32_t>(graph_view.width.load() * INITIAL_X_SCALE * 100));
    EXPECT_EQ(graph_view.view_hop.load(), start);
    // The view may reach past the end of a short file but the bar cannot: with a start of 450 and
    // 300 hops, view_hop is 450 and the bar stands at 299.
    EXPECT_EQ(hbar->value(), std::min(start, hops - 1));
    EXPECT_TRUE(panel->record_check()->isChecked());
    EXPECT_FALSE(panel->record_check()->isEnabled());
    EXPECT_TRUE(analysis.recording_enabled.load());
    EXPECT_TRUE(panel->play_button()->isEnabled());
    EXPECT_TRUE(window->action(ids::SAVE_AUDIO)->isEnabled());
    EXPECT_EQ(analysis.play_pos.load(), 0u);
    // Hop 150 is 1.5 s in, the middle of the file and well away from the silence around it.
    EXPECT_NEAR(analysis.pitch_history[150], 330.0, 2.0) << "the decoded file was analysed";
    EXPECT_EQ(window->windowTitle(),
              QFileInfo(QString::fromStdString(wav)).fileName() + QString::fromUtf8(" — Sorvana"));
    shell_test::save_screenshot("opened_330");

    // A file dropped on the window opens the same way; not while capturing.
    const std::string shorter = e2e::ffmpeg_sine_wav("drop_220.wav", 220.0, 1.0, 44100);
    // Sends the drop even when the enter event was refused, so the drop handler is tried on its
    // own as well. sendEvent delivers at once, so the MIME data on the stack outlives both events.
    auto drop = [&](const std::string& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(50, 200), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(window, &enter);
        QDropEvent dropped(QPointF(50, 200), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(window, &dropped);
        return enter.isAccepted();
    };
    EXPECT_TRUE(drop(shorter));
    EXPECT_EQ(analysis.recorded_len.load(), 44100u);
    EXPECT_EQ(analysis.hop_index.load(), 100u);

    panel->record_check()->setEnabled(true);
    click(ids::START);
    ASSERT_TRUE(analysis.capturing.load());
    EXPECT_FALSE(drop(wav));
    process_events(200);
    click(ids::START);
    // About 200 ms of capture is far less than the 132300 samples of the dropped file, so the
    // length shows which of the two is loaded.
    EXPECT_LT(analysis.recorded_len.load(), 3u * 44100) << "the drop during capture was refused";
}

// A WAV file of clicks at bpm, first click after offset_ms, mono 16-bit.
std::string click_track(const std::string& name, int bpm, int offset_ms, double seconds) {
    const std::string path = test_support::output_dir() + "/" + name;
    const auto n = static_cast<uint32_t>(seconds * 44100);
    std::vector<int16_t> samples(n, 0);
    // At 100 bpm with an offset of 150 ms the clicks start at 0.15, 0.75 and 1.35 s, and so on.
    // Each is 441 samples (10 ms) of a 1 kHz sine fading linearly to nearly nothing; the check
    // against n cuts off a click that would run past the end.
    for (double t = offset_ms / 1000.0; t < seconds; t += 60.0 / bpm)
        for (uint32_t i = 0; i < 441 && t * 44100 + i < n; ++i)
            samples[static_cast<uint32_t>(t * 44100) + i] = static_cast<int16_t>(
                20000 * std::sin(2 * M_PI * 1000 * i / 44100.0) * (1 - i / 441.0));
    const WavHeader header = wav_header(n, 44100);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(reinterpret_cast<const char*>(samples.data()), 2 * n);
    // The stream is closed when the function returns, so the file is complete before the caller
    // opens it.
    return path;
}

// Closes the next modal dialog of type D from a timer, after act(dialog).
template <class D> void answer_dialog(const std::function<void(D*)>& act) {
    // A timer works here because the modal dialog runs its own event loop while the command that
    // opened it is blocked. If no dialog appears, the timer keeps polling and would answer a later
    // one.
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before act runs, so a nested event loop cannot trigger it again. Deletion is
        // deferred because this lambda, with its captured act, belongs to the timer's connection
        // and is still executing.
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

// Runs look on the next file dialog shown, then cancels it.
void inspect_file_dialog(std::function<void(QFileDialog*)> look) {
    // look usually refers to locals of the test, so the dialog has to be opened and closed before
    // they go out of scope.
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, look] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        // Runs before the dialog is closed, so a size set in look is the size the program sees at
        // closing, even though the dialog is cancelled.
        look(dialog);
        dialog->reject();
    });
    timer->start();
}

TEST_F(Session, TheOpenDialogListsAudioFilesFirstAndBothStartInTheLastFolder) {
    // Cleared so that the folder checked below can only come from this opening.
    last_folder.clear();
    const std::string wav = e2e::ffmpeg_sine_wav("folder_330.wav", 330.0, 1.0, 44100);
    const QString folder = QFileInfo(QString::fromStdString(wav)).absolutePath();
    e2e::answer_file_dialog(QString::fromStdString(wav));
    window->command(ids::OPEN_AUDIO);
    EXPECT_EQ(last_folder, folder);

    QStringList open_filters, save_filters;
    QString open_dir, save_dir;
    QSize open_size, save_size;
    // An empty size makes the next dialog choose its own, whatever an earlier dialog left behind.
    file_dialog_size = {};
    inspect_file_dialog([&](QFileDialog* d) {
        open_filters = d->nameFilters();
        open_dir = d->directory().absolutePath();
        open_size = d->size();
        d->resize(900, 620); // as the user leaves it
    });
    window->command(ids::OPEN_AUDIO);
    inspect_file_dialog([&](QFileDialog* d) {
        save_filters = d->nameFilters();
        save_dir = d->directory().absolutePath();
        save_size = d->size();
    });
    window->command(ids::SAVE_AUDIO);
    // Opened large enough for their columns, then at the size the user left.
    EXPECT_GE(open_size.width(), 860);
    EXPECT_GE(open_size.height(), 560);
    // The size is shared by the open and save dialogs and is kept after a cancel.
    EXPECT_EQ(save_size, QSize(900, 620));
    EXPECT_EQ(file_dialog_size, QSize(900, 620));
    ASSERT_EQ(open_filters.size(), 3);
    EXPECT_EQ(open_filters[0], ui_text(res::FILE_DIALOG, text_key::AUDIO_FILES_FILTER));
    for (const char* ext : {"*.wav", "*.mp3", "*.ogg", "*.opus", "*.flac", "*.m4a", "*.aac",
                            "*.wma", "*.aiff", "*.mp4", "*.mkv"})
        EXPECT_TRUE(open_filters[0].contains(ext)) << ext;
    // The open dialog has the save dialog's filters in the same order, with the audio filter put
    // in front.
    EXPECT_EQ(open_filters.mid(1), save_filters);
    EXPECT_EQ(open_dir, folder);
    EXPECT_EQ(save_dir, folder);
}

TEST_F(Session, MenuAndToolbarDialogsOpenOverTheWindow) {
    // テンポ解析: the picked candidate's tempo and offset are written into the edits as typed.
    open_audio_path(QString::fromStdString(click_track("clicks_100.wav", 100, 150, 20.0)));
    answer_dialog<QDialog>([](QDialog* d) {
        auto* list = d->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->count(), 0);
        // A row has to be selected before accept(), since the selected candidate is the one
        // applied.
        list->setCurrentRow(0);
        d->accept();
    });
    window->command(ids::TEMPO_ANALYSIS);
    EXPECT_NEAR(settings.rhythm_bpm.load(), 100, 1);
    // The edits are compared with the settings rather than with fixed numbers, because the
    // detected tempo may be off by one.
    EXPECT_EQ(panel->bpm_edit()->text().toInt(), settings.rhythm_bpm.load());
    EXPECT_EQ(panel->ms_edit()->text().toInt(), settings.rhythm_ms.load());
    shell_test::save_screenshot("tempo_applied");

    // The other dialogs open modally over the main window and close again.
    QStringList titles;
    // Appends to titles by reference, so the final comparison checks both that each dialog opened
    // and in which order.
    auto close_and_note = [&titles](QDialog* d) {
        titles << d->windowTitle();
        EXPECT_EQ(d->parentWidget(), main_window);
        d->reject();
    };
    // Each armed timer answers one dialog, so it is set again before each opening. The three
    // dialogs are reached by different routes: a command, a menu action and a toolbar button.
    answer_dialog<QDialog>(close_and_note);
    window->command(ids::ABOUT);
    answer_dialog<QDialog>(close_and_note);
    window->action(ids::SETTINGS_DIALOG)->trigger();
    answer_dialog<QDialog>(close_and_note);
    click(ids::METRONOME_SETTINGS);
    EXPECT_EQ(titles, QStringList({ui_text(res::ABOUT_DIALOG, text_key::TITLE),
                                   ui_text(res::SETTINGS_DIALOG, text_key::TITLE),
                                   ui_text(res::METRONOME_DIALOG, text_key::TITLE)}));
}

TEST_F(Session, ShutdownStopsARunningCaptureAndARunningPlayback) {
    select_monitor();
    click(ids::START);
    ASSERT_TRUE(analysis.capturing.load());
    process_events(300);
    shell_test::stop_program();
    // The pointer is stale once the program has stopped; null keeps TearDown from stopping it
    // again.
    window = nullptr;
    EXPECT_FALSE(analysis.capturing.load());
    EXPECT_FALSE(render_thread_running());

    // Starting again in the same process also shows that the first shutdown left nothing that
    // blocks a new start.
    window = shell_test::start_program_for_test();
    ASSERT_NE(window, nullptr);
    // The old panel went with the old window, so it is fetched anew before click() uses it.
    panel = window->panel();
    // 10 s long, so playback is certainly still under way when the program is stopped 300 ms after
    // the click.
    open_audio_path(QString::fromStdString(e2e::ffmpeg_sine_wav("long.wav", 500.0, 10.0, 44100)));
    click(ids::PLAY);
    ASSERT_TRUE(analysis.playing.load());
    process_events(300);
    shell_test::stop_program();
    window = nullptr;
    EXPECT_FALSE(analysis.playing.load());
    EXPECT_FALSE(render_thread_running());
}

// One step and the enabled states expected after it. The step's text is both the command that
// run() matches and the label shown on failure, so the two must be spelled alike.
struct StateRow {
    const char* step;
    bool play, start, clear, record, open, save;
};

// The rows form one continuous session, each starting from the state the previous one left, so
// they cannot be reordered or removed singly.
TEST_F(Session, EnabledStatesFollowEachCommand) {
    const std::string wav = e2e::ffmpeg_sine_wav("states.wav", 300.0, 2.0, 44100);
    select_monitor();
    // Text that matches no branch does nothing, which is how the "start-up" row checks the
    // untouched program.
    auto run = [&](const std::string& step) {
        if (step == "tick record, start") {
            QTest::mouseClick(panel->record_check(), Qt::LeftButton);
            click(ids::START);
            process_events(1500);
        } else if (step == "start without record") {
            click(ids::START);
            process_events(500);
        } else if (step == "stop" || step == "stop playback") {
            // Start and play are toggles: a second click on the same button stops what the first
            // one started.
            click(step == "stop" ? ids::START : ids::PLAY);
        } else if (step == "play") {
            click(ids::PLAY);
            process_events(100);
        } else if (step == "clear") {
            click(ids::CLEAR);
            EXPECT_FALSE(window->draw()->horizontal_bar()->isEnabled());
            // -1 stands for an empty view, as 0 would already be the first hop.
            EXPECT_EQ(graph_view.view_hop.load(), -1);
            EXPECT_EQ(analysis.recorded_len.load(), 0u);
        } else if (step == "untick record") {
            QTest::mouseClick(panel->record_check(), Qt::LeftButton);
        } else if (step == "open file") {
            open_audio_path(QString::fromStdString(wav));
        }
    };
    // The record box stays locked from a start or an opened file until the next clear, even after
    // a stop. Play and save need recorded samples, so they stay disabled after a capture without
    // recording. During playback, start, clear and open are disabled while save remains available.
    const StateRow rows[] = {
        //  step                    play   start  clear  record open   save
        {"start-up", false, true, true, true, true, false},
        {"tick record, start", false, true, true, false, false, false},
        {"stop", true, true, true, false, true, true},
        {"play", true, false, false, false, false, true},
        {"stop playback", true, true, true, false, true, true},
        {"clear", false, true, true, true, true, false},
        {"untick record", false, true, true, true, true, false},
        {"start without record", false, true, true, false, false, false},
        {"stop", false, true, true, false, true, false},
        {"clear", false, true, true, true, true, false},
        {"open file", true, true, true, false, true, true},
        {"play", true, false, false, false, false, true},
        {"stop playback", true, true, true, false, true, true},
    };
    for (const StateRow& r : rows) {
        // Several steps occur more than once, so the label narrows a failure to a kind of step,
        // and the expected values tell the rows apart.
        SCOPED_TRACE(r.step);
        run(r.step);
        EXPECT_EQ(panel->play_button()->isEnabled(), r.play);
        EXPECT_EQ(panel->start_button()->isEnabled(), r.start);
        EXPECT_EQ(panel->clear_button()->isEnabled(), r.clear);
        EXPECT_EQ(panel->record_check()->isEnabled(), r.record);
        EXPECT_EQ(window->action(ids::OPEN_AUDIO)->isEnabled(), r.open);
        EXPECT_EQ(window->action(ids::SAVE_AUDIO)->isEnabled(), r.save);
        // Always enabled, whatever runs.
        for (int id : {ids::DEVICE, ids::KEY, ids::BPM_EDIT, ids::METRONOME, ids::ZOOM_X_IN})
            EXPECT_TRUE(panel->control(id)->isEnabled()) << id;
        EXPECT_TRUE(window->action(ids::TEMPO_ANALYSIS)->isEnabled());
        EXPECT_TRUE(window->action(ids::SETTINGS_DIALOG)->isEnabled());
    }
    shell_test::save_screenshot("states_end");
}

} // namespace
