// Every file of the bad-input set opened through the program's open command (the path the
// file dialog or a dropped file hands over): one report each, an empty recording ready to play
// and save as after any failed decode, and the program goes on working (a good file opens,
// plays and a capture runs afterwards). Playlists among them are refused at once (a watchdog
// ends the program if they are followed).
#include "app/file_commands.h"
#include "app/main_window.h"
#include "app/toolbar_panel.h"
#include "engine/analysis_state.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string corpus = SORVANA_SOURCE_DIR "/tests/fuzz/corpus/decode_analyse";

class BadInputOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_test::init_app();
        ASSERT_NE(shell_test::server(), nullptr);
        if (!shell_test::server()->running()) {
            ASSERT_TRUE(shell_test::server()->start());
        }
        shell_test::remove_settings();
        window = shell_test::start_program_for_test();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (window) shell_test::stop_program();
    }
    MainWnd* window = nullptr;
};

// A playlist file of the given text (playlists are recognised by content, whatever the name).
std::string playlist(const std::string& dir, const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

// Ends the test program when the opens take too long or memory grows far beyond the start: a
// playlist that is followed must fail the test, not hang it or fill the machine's memory.
class Watchdog {
  public:
    Watchdog(std::chrono::seconds limit, long max_growth_kib)
        : thread_([this, limit, max_growth_kib] { watch(limit, max_growth_kib); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        woken_.notify_all();
        thread_.join();
    }

  private:
    void watch(std::chrono::seconds limit, long max_growth_kib) {
        const long base = test_support::rss_kib();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mutex_);
        while (!woken_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; })) {
            const bool late = std::chrono::steady_clock::now() > deadline;
            const bool grown = base > 0 && test_support::rss_kib() > base + max_growth_kib;
            if (!late && !grown) continue;
            std::fprintf(stderr, "watchdog: the bad-input opens %s\n",
                         late ? "ran past their time limit" : "grew past their memory limit");
            std::_Exit(1);
        }
    }
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    std::thread thread_;
};

TEST_F(BadInputOpen, EachBadFileIsReportedOnceAndTheProgramStaysUsable) {
    const std::string dir = test_support::output_dir() + "/bad-input";
    fs::create_directories(dir);
    const std::string fifo = dir + "/a-pipe.wav";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir + "/a-folder.wav";
    fs::create_directories(folder);

    const std::string bad[] = {
        corpus + "/empty",
        corpus + "/random_1k.bin",
        corpus + "/text.txt",
        corpus + "/truncated_header.wav",
        dir + "/does-not-exist.wav",
        folder,
        fifo, // must not block on a reader that never comes
        playlist(dir, "self.mp3", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nself.mp3\n"),
        playlist(dir, "live.wav", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nx.ts\n"),
        playlist(dir, "names-a-pipe.ogg", "ffconcat version 1.0\nfile 'a-pipe.wav'\n"),
        playlist(dir, "names-a-file.flac",
                 "ffconcat version 1.0\nfile '" + corpus + "/tiny.mp3'\n"),
    };
    ToolbarPanel* panel = window->panel();
    const Watchdog watchdog(std::chrono::seconds(60), 1024 * 1024);
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        shell_test::clear_failures();
        open_audio_path(QString::fromStdString(path));
        shell_test::process_events(20);
        EXPECT_EQ(shell_test::failures().size(), 1u);
        EXPECT_EQ(analysis.recorded_len.load(), 0u);
        EXPECT_EQ(analysis.hop_index.load(), 0u);
        EXPECT_FALSE(analysis.capturing.load());
        // A failed open changes nothing: the window stays as a fresh start shows it.
        EXPECT_FALSE(panel->play_button()->isEnabled());
        EXPECT_FALSE(window->action(40005)->isEnabled());
        EXPECT_TRUE(window->action(40004)->isEnabled());
    }
    shell_test::save_screenshot("bad_input_after_failed_opens");

    // A good file opens without a report; playback of it runs to its end by itself.
    shell_test::clear_failures();
    open_audio_path(QString::fromStdString(corpus + "/tiny.mp3"));
    EXPECT_TRUE(shell_test::failures().empty()) << shell_test::failures()[0];
    EXPECT_GT(analysis.recorded_len.load(), 10000u);
    panel->play_button()->click();
    // The end of the recording stops the playback through the queued stop, which enables 開始.
    EXPECT_TRUE(shell_test::wait_until(
        [&] { return !analysis.playing.load() && panel->start_button()->isEnabled(); }, 10000));
    shell_test::save_screenshot("bad_input_then_good_file");

    // And a capture starts and stops.
    panel->start_button()->click();
    EXPECT_TRUE(analysis.capturing.load());
    EXPECT_TRUE(shell_test::wait_until([] { return analysis.hop_index.load() > 50; }, 10000));
    panel->start_button()->click();
    EXPECT_FALSE(analysis.capturing.load());
    EXPECT_TRUE(shell_test::failures().empty()) << shell_test::failures()[0];
    ::unlink(fifo.c_str());
}

} // namespace
