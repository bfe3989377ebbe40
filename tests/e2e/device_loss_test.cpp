// Devices that go away mid-stream, on the private server through the real window: the source of
// a capture (its null sink unloaded) ends the capture as 停止 does, with one report, and the take
// plays and saves; the output stream ended by the server during a playback ends the playback as
// its end does, and during a capture the capture goes on without the click, one report each. An
// output sink unloaded under a playback only moves it to the server's fallback sink, so the
// output is lost when the server's last sink goes.
#include "app/control_ids.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "app/ui_text.h"
#include "display/graph_style.h"
#include "display/readouts.h"
#include "engine/analysis_state.h"
#include "engine/settings.h"
#include "tests/app/shell_fixture.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using shell_test::failures;
using shell_test::process_events;
using shell_test::wait_until;

class DeviceLoss : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        server = shell_test::server();
        ASSERT_NE(server, nullptr) << "private audio server did not start";
        shell_test::remove_settings();
    }
    void TearDown() override {
        tone.stop();
        if (window) shell_test::stop_program();
        if (module >= 0) server->unload_module(module);
        restore_sinks();
        server->pactl({"set-default-sink", server->sink_name()});
        shell_test::clear_failures();
    }
    void start_program() {
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
        panel = window->panel();
        ASSERT_TRUE(failures().empty()) << failures()[0];
    }
    void click(int id) { QTest::mouseClick(panel->control(id), Qt::LeftButton); }
    // A second null sink, the device that goes away.
    void load_going_sink() {
        module = server->load_null_sink("going_sink", 44100, "Going");
        ASSERT_GE(module, 0);
    }
    void unload_going_sink() {
        ASSERT_TRUE(server->unload_module(module));
        module = -1;
    }
    // Index of the first loaded module whose name and arguments hold both texts, or -1.
    int module_index(const std::string& name, const std::string& argument) {
        std::string out;
        if (server->pactl({"list", "short", "modules"}, &out) != 0) return -1;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.find(name) != std::string::npos && line.find(argument) != std::string::npos)
                return std::atoi(line.c_str());
        return -1;
    }
    // Removes the server's last sink with nothing to take its place, so that the server ends
    // our playback stream instead of moving it (the fixture's sink comes back in TearDown).
    void remove_every_sink() {
        const int always = module_index("module-always-sink", "");
        const int sink = module_index("module-null-sink", "sink_name=" + server->sink_name());
        ASSERT_GE(always, 0);
        ASSERT_GE(sink, 0);
        sinks_removed = true;
        ASSERT_TRUE(server->unload_module(always));
        ASSERT_TRUE(server->unload_module(sink));
    }
    void restore_sinks() {
        if (!sinks_removed) return;
        sinks_removed = false;
        EXPECT_GE(server->load_null_sink(server->sink_name(), server->rate()), 0);
        EXPECT_EQ(server->pactl({"load-module", "module-always-sink"}), 0);
    }
    // Exactly one report came (waiting a little longer for a second), naming code and site.
    void expect_one_report(const std::string& code, const std::string& site) {
        ASSERT_TRUE(wait_until([] { return !failures().empty(); }, 10000)) << "no report";
        process_events(500);
        ASSERT_EQ(failures().size(), 1u) << failures()[1];
        EXPECT_NE(failures()[0].find("code : " + code + " "), std::string::npos) << failures()[0];
        EXPECT_NE(failures()[0].find(":" + site + ")"), std::string::npos) << failures()[0];
        shell_test::clear_failures();
    }
    // The controls as after a stop with recording on, or at the end of a playback.
    void expect_idle_with_take() {
        EXPECT_EQ(panel->start_button()->text(), ui_text(res::PANEL, ids::START));
        EXPECT_EQ(panel->play_button()->text(), ui_text(res::PANEL, ids::PLAY));
        EXPECT_TRUE(panel->start_button()->isEnabled());
        EXPECT_TRUE(panel->play_button()->isEnabled());
        EXPECT_TRUE(panel->clear_button()->isEnabled());
        EXPECT_FALSE(panel->record_check()->isEnabled());
        EXPECT_TRUE(window->action(ids::OPEN_AUDIO)->isEnabled());
        EXPECT_TRUE(window->action(ids::SAVE_AUDIO)->isEnabled());
    }
    static bool meter_shows_a_level() {
        std::lock_guard lock(readout_mutex);
        for (int x = 0; x < meter_image.width(); ++x)
            if (meter_image.pixelColor(x, meter_image.height() / 2) == QColor(METER_RGB))
                return true;
        return false;
    }
    static bool pitch_readout_is_empty() {
        std::lock_guard lock(readout_mutex);
        for (int y = 0; y < pitch_text_image.height(); ++y)
            for (int x = 0; x < pitch_text_image.width(); ++x)
                if (pitch_text_image.pixel(x, y) != qRgb(255, 255, 255)) return false;
        return true;
    }
    void play_to_the_end() {
        click(ids::PLAY);
        ASSERT_TRUE(analysis.playing.load());
        ASSERT_TRUE(wait_until([&] { return !analysis.playing.load(); }, 15000));
        process_events(200);
        EXPECT_EQ(panel->play_button()->text(), ui_text(res::PANEL, ids::PLAY));
        EXPECT_EQ(analysis.play_pos.load(), 0u);
    }

    test_support::PulseServer* server = nullptr;
    test_support::ChildProcess tone;
    MainWnd* window = nullptr;
    ToolbarPanel* panel = nullptr;
    int module = -1;
    bool sinks_removed = false;
};

TEST_F(DeviceLoss, SourceGoneEndsTheCaptureAsStopDoesAndTheTakePlaysAndSaves) {
    load_going_sink();
    start_program();
    const int entry = e2e::capture_entry_of("going_sink.monitor");
    ASSERT_GT(entry, 0) << "the second sink's monitor is not listed";
    panel->device_combo()->setCurrentIndex(entry);
    QTest::mouseClick(panel->record_check(), Qt::LeftButton);
    const std::string raw = e2e::write_stereo_sine("loss_tone.raw", 440.0, 20.0, 44100, 6000);
    ASSERT_TRUE(tone.spawn({"pacat", "--playback", "--device=going_sink", "--format=s16le",
                            "--rate=44100", "--channels=2", "--raw", raw}));
    click(ids::START);
    ASSERT_TRUE(analysis.capturing.load());
    ASSERT_TRUE(wait_until([] { return analysis.hop_index.load() > 150; }, 10000));

    // The tone keeps sounding to the loss: the readouts show it until then.
    process_events(200);
    ASSERT_TRUE(meter_shows_a_level());
    unload_going_sink();
    expect_one_report("88890004", "1772");
    tone.stop();
    EXPECT_FALSE(analysis.capturing.load());
    expect_idle_with_take();
    EXPECT_FALSE(meter_shows_a_level()) << "the meter cleared after the loss";
    EXPECT_TRUE(pitch_readout_is_empty()) << "the readout cleared after the loss";
    const uint32_t hops = analysis.hop_index.load();
    EXPECT_GT(hops, 150u);
    EXPECT_EQ(analysis.recorded_len.load(), hops * analysis.hop_size) << "whole hops only";
    const std::vector<int16_t> recording(analysis.recording,
                                         analysis.recording + analysis.recorded_len.load());
    EXPECT_GT(e2e::peak(recording), 8000) << "the tone was recorded";

    play_to_the_end();
    const std::string path = test_support::output_dir() + "/device_loss_take.wav";
    std::filesystem::remove(path);
    e2e::answer_file_dialog(QString::fromStdString(path));
    window->command(ids::SAVE_AUDIO);
    std::vector<int16_t> saved;
    uint32_t rate = 0;
    ASSERT_TRUE(e2e::read_wav_samples(path, saved, rate));
    EXPECT_EQ(saved, recording);
    EXPECT_TRUE(failures().empty()) << failures()[0];

    // The default entry captures again.
    panel->device_combo()->setCurrentIndex(0);
    click(ids::START);
    ASSERT_TRUE(analysis.capturing.load());
    EXPECT_TRUE(wait_until([&] { return analysis.hop_index.load() > hops + 50; }, 10000));
    click(ids::START);
    EXPECT_FALSE(analysis.capturing.load());
    EXPECT_TRUE(failures().empty()) << failures()[0];
}

TEST_F(DeviceLoss, OutputLostDuringPlaybackEndsItAsItsEndDoes) {
    // The playback stream opens on the default sink, here the second one.
    load_going_sink();
    ASSERT_EQ(server->pactl({"set-default-sink", "going_sink"}), 0);
    start_program();
    open_audio_path(
        QString::fromStdString(e2e::ffmpeg_sine_wav("loss_long.wav", 500.0, 10.0, 44100)));
    click(ids::PLAY);
    ASSERT_TRUE(analysis.playing.load());
    ASSERT_TRUE(wait_until([] { return analysis.play_pos.load() > 8820; }, 10000));

    // Its sink unloaded: the server moves the stream to its fallback sink and it plays on.
    unload_going_sink();
    const uint32_t moved_at = analysis.play_pos.load();
    EXPECT_TRUE(wait_until([&] { return analysis.play_pos.load() > moved_at + 8820; }, 10000));
    EXPECT_TRUE(analysis.playing.load());
    EXPECT_TRUE(failures().empty()) << failures()[0];

    // No sink left to move it to: the server ends the stream. One report, and the playback
    // ends as at its end.
    remove_every_sink();
    expect_one_report("88890004", "2270");
    EXPECT_FALSE(analysis.playing.load());
    EXPECT_EQ(analysis.play_pos.load(), 0u);
    expect_idle_with_take();
    EXPECT_TRUE(panel->record_check()->isChecked());

    restore_sinks();
    play_to_the_end(); // on a stream opened again
    EXPECT_TRUE(failures().empty()) << failures()[0];
}

TEST_F(DeviceLoss, OutputLostDuringACaptureWithTheMetronomeLeavesTheCaptureRunning) {
    // The capture source is not a sink's monitor, so it stays when every sink goes.
    module = server->pactl({"load-module", "module-null-source", "source_name=loss_source"}) == 0
                 ? module_index("module-null-source", "source_name=loss_source")
                 : -1;
    ASSERT_GE(module, 0);
    start_program();
    const int entry = e2e::capture_entry_of("loss_source");
    ASSERT_GT(entry, 0) << "the null source is not listed";
    panel->device_combo()->setCurrentIndex(entry);
    QTest::mouseClick(panel->metronome_check(), Qt::LeftButton);
    ASSERT_TRUE(settings.metronome.load());
    QTest::mouseClick(panel->record_check(), Qt::LeftButton);
    click(ids::START);
    ASSERT_TRUE(analysis.capturing.load());
    ASSERT_TRUE(wait_until([] { return analysis.hop_index.load() > 100; }, 10000));

    remove_every_sink();
    expect_one_report("88890004", "2270");
    EXPECT_TRUE(analysis.capturing.load());
    EXPECT_EQ(panel->start_button()->text(),
              ui_text(res::PANEL, text_key::while_running(ids::START)));
    const uint32_t hops = analysis.hop_index.load();
    EXPECT_TRUE(wait_until([&] { return analysis.hop_index.load() > hops + 50; }, 10000))
        << "the capture stopped with the click";

    click(ids::START);
    EXPECT_FALSE(analysis.capturing.load());
    expect_idle_with_take();
    EXPECT_EQ(analysis.recorded_len.load(), analysis.hop_index.load() * analysis.hop_size);
    restore_sinks();
    play_to_the_end(); // the output is opened again
    EXPECT_TRUE(failures().empty()) << failures()[0];
}

} // namespace
