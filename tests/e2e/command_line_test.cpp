// The command line: the built programs started with arguments (help, version and usage errors
// end at once with their exit codes and texts, with or without a display, never opening a
// window), and the program's FILE and --lang taken after a real start-up.
#include "app/command_line.h"
#include "app/control_ids.h"
#include "app/main_window.h"
#include "app/settings_store.h"
#include "app/toolbar_panel.h"
#include "app/ui_language.h"
#include "display/draw_window.h"
#include "engine/analysis_state.h"
#include "engine/graph_view.h"
#include "sorvana_version.h"
#include "tests/app/shell_fixture.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

struct ProgramRun {
    int status;
    std::string out, err;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs program with args, with the offscreen platform or with no display at all (then env may
// name one), and no audio server to talk to; bounded, so a window left open shows as a
// time-out (-1).
ProgramRun run_program(const char* program, const std::vector<std::string>& args, bool display,
                       const std::vector<std::string>& env = {}, int timeout_ms = 10000) {
    const std::string err_path = test_support::output_dir() + "/command_line.stderr";
    std::string command = std::string(program);
    for (const auto& a : args)
        command += " " + quoted(a);
    command += " 2>" + quoted(err_path);
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
    if (!display) argv.insert(argv.end(), {"-u", "QT_QPA_PLATFORM"});
    argv.push_back("PULSE_SERVER=unix:/nonexistent/sorvana-none");
    if (display) argv.push_back("QT_QPA_PLATFORM=offscreen");
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"sh", "-c", command});
    ProgramRun run;
    run.status = test_support::run_command(argv, &run.out, timeout_ms);
    std::ifstream in(err_path);
    std::stringstream s;
    s << in.rdbuf();
    run.err = s.str();
    // Qt's note about a missing runtime folder is not the program's output.
    std::string kept, line;
    std::istringstream lines(run.err);
    while (std::getline(lines, line))
        if (line.rfind("QStandardPaths:", 0) != 0) kept += line + "\n";
    run.err = kept;
    return run;
}

struct ArgCase {
    std::vector<std::string> args;
    int status;
    const char* out; // expected in standard output ("" : nothing there)
    const char* err; // expected in standard error ("" : nothing there)
};

TEST(ProgramArguments, HelpVersionAndUsageErrorsEndAtOnce) {
    const std::string version = "sorvana " SORVANA_VERSION "\n" SORVANA_LICENSE_NOTICE;
    const ArgCase cases[] = {
        {{"--help"}, 0, "Usage: sorvana [options] [FILE]", ""},
        {{"-h"}, 0, "--lang <ja|en>", ""},
        {{"--version"}, 0, version.c_str(), ""},
        {{"-v"}, 0, version.c_str(), ""},
        {{"--bogus"}, 2, "", "Unknown option 'bogus'"},
        {{"-x", "song.wav"}, 2, "", "Unknown option 'x'"},
        {{"--lang", "fr"}, 2, "", "--lang takes ja or en, not \"fr\""},
        {{"--lang"}, 2, "", "Missing value after '--lang'"},
        {{"--lang", "xx", "--version"}, 2, "", "--lang takes ja or en, not \"xx\""},
        {{"--help", "--lang", "xx"}, 2, "", "--lang takes ja or en, not \"xx\""},
        {{"a.wav", "b.wav"}, 2, "", "more than one FILE"},
    };
    for (bool display : {true, false}) {
        for (const ArgCase& c : cases) {
            SCOPED_TRACE((display ? "offscreen: " : "no display: ") + c.args.front());
            const ProgramRun r = run_program(SORVANA_BINARY, c.args, display);
            EXPECT_EQ(r.status, c.status) << r.out << r.err;
            if (*c.out) {
                EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
            } else {
                EXPECT_EQ(r.out, "");
            }
            if (*c.err) {
                EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
                EXPECT_NE(r.err.find("Usage: sorvana"), std::string::npos) << r.err;
            } else {
                EXPECT_EQ(r.err, "");
            }
        }
    }
    EXPECT_EQ(run_program(SORVANA_BINARY, {"--version"}, true).out, version);
    // Help and version never connect to the display: one that cannot be reached is no matter.
    for (const char* arg : {"--help", "--version"}) {
        const ProgramRun r = run_program(SORVANA_BINARY, {arg}, false, {"DISPLAY=:97"});
        EXPECT_EQ(r.status, 0) << arg << r.err;
        EXPECT_NE(r.out.find(arg == std::string("--help") ? "Usage:" : version), std::string::npos);
    }
}

TEST(ProgramArguments, AnalyserVersion) {
    const ProgramRun r = run_program(SORVANA_ANALYZE, {"--version"}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "sorvana-analyze " SORVANA_VERSION "\n" SORVANA_LICENSE_NOTICE);
    EXPECT_EQ(r.err, "");
}

// The progress line goes to a terminal only: redirected standard error never holds it, and on a
// terminal (a pseudo-terminal from script(1)) a run long enough to show it ends with the line
// erased. The file is ten minutes of MP3 (two under a sanitizer, which is many times slower);
// how long it takes depends on the machine, so the line is required only of a run that took
// well over the half second after which it shows.
// Values outside their ranges are usage errors, before any file or device is touched.
TEST(ProgramArguments, AnalyserRejectsValuesOutOfRange) {
    const std::vector<std::string> cases[] = {{"--threshold", "-1", "song.wav"},
                                              {"--threshold", "65536", "song.wav"},
                                              {"--threshold", "x", "song.wav"},
                                              {"--capture", "-1"},
                                              {"--capture", "86401"},
                                              {"--capture", "nan"},
                                              {"--device", "-2", "--capture", "1"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const ProgramRun r = run_program(SORVANA_ANALYZE, args, false);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("usage: sorvana-analyze"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(ProgramArguments, AnalyserShowsProgressOnATerminalOnly) {
#ifdef SORVANA_SANITIZED
    const std::string seconds_of_audio = "120";
#else
    const std::string seconds_of_audio = "600";
#endif
    const std::string mp3 = test_support::output_dir() + "/progress_long.mp3";
    std::string ffmpeg_out;
    ASSERT_EQ(test_support::run_command({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=" + seconds_of_audio, "-ac",
                                         "1", "-b:a", "32k", mp3},
                                        &ffmpeg_out, 120000),
              0)
        << ffmpeg_out;

    // Minutes of audio: the sanitizer builds take longer than the 10 s a window gets.
    const ProgramRun redirected = run_program(SORVANA_ANALYZE, {mp3}, false, {}, 120000);
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(redirected.err, "");
    EXPECT_EQ(redirected.out.rfind("hop,time_s,level,pitch_hz,note\n", 0), 0u);

    std::string terminal;
    const auto start = std::chrono::steady_clock::now();
    const int status = test_support::run_command(
        {"script", "-q", "-e", "-c",
         std::string(SORVANA_ANALYZE) + " " + quoted(mp3) + " >/dev/null", "/dev/null"},
        &terminal, 120000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, 0) << terminal;
    const bool shown = terminal.find("decoding") != std::string::npos ||
                       terminal.find("analysing") != std::string::npos;
    if (seconds > 2.0) {
        EXPECT_TRUE(shown) << seconds << " s: " << terminal;
    }
    if (shown) {
        const size_t last = terminal.find_last_not_of("\r\n");
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(terminal[last], ' ') << "the line is erased at the end: " << terminal;
    }
}

// What a user can see of the window's state and what lies behind it.
struct WindowState {
    bool play, start, record_enabled, record_checked, open, save, hscroll, recording;
    int32_t view_hop;
    uint32_t hops, samples;
    bool operator==(const WindowState&) const = default;
};

WindowState window_state(MainWnd* w) {
    ToolbarPanel* p = w->panel();
    return {p->play_button()->isEnabled(),
            p->start_button()->isEnabled(),
            p->record_check()->isEnabled(),
            p->record_check()->isChecked(),
            w->action(ids::OPEN_AUDIO)->isEnabled(),
            w->action(ids::SAVE_AUDIO)->isEnabled(),
            w->draw()->horizontal_bar()->isEnabled(),
            analysis.recording_enabled.load(),
            graph_view.view_hop.load(),
            analysis.hop_index.load(),
            analysis.recorded_len.load()};
}

class CommandLineStart : public ::testing::Test {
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
        shell_test::clear_failures();
    }
    void TearDown() override {
        if (window) shell_test::stop_program();
    }
    CommandLine parsed(const QStringList& args) {
        CommandLine cl = parse_command_line(QStringList{"sorvana"} + args);
        EXPECT_EQ(cl.exit_code, -1);
        return cl;
    }
    MainWnd* window = nullptr;
};

TEST_F(CommandLineStart, FileThatCannotBeOpenedReportsOnceAndLeavesTheStartState) {
    const WindowState at_start = window_state(window);
    const std::string empty_wav = test_support::output_dir() + "/command_line_empty.wav";
    std::ofstream(empty_wav).close(); // no header, no sound
    for (const std::string& path : {std::string("/nonexistent/song.wav"), empty_wav}) {
        SCOPED_TRACE(path);
        apply_command_line(parsed({QString::fromStdString(path)}));
        EXPECT_EQ(shell_test::failures().size(), 1u);
        EXPECT_TRUE(window_state(window) == at_start);
        EXPECT_FALSE(window->panel()->play_button()->isEnabled());
        EXPECT_FALSE(analysis.recording_enabled.load());
        shell_test::clear_failures();
    }
    shell_test::save_screenshot("command_line_bad_file");

    const std::string wav = e2e::ffmpeg_sine_wav("command_line.wav", 440, 1, 44100);
    apply_command_line(parsed({QString::fromStdString(wav)}));
    EXPECT_TRUE(shell_test::failures().empty());
    EXPECT_EQ(analysis.recorded_len.load(), 44100u);
    EXPECT_TRUE(window->panel()->play_button()->isEnabled());
    EXPECT_TRUE(window->action(ids::SAVE_AUDIO)->isEnabled());
}

// The window closed while the FILE opens (before the progress dialog, whose window blocks a
// close): the settings are saved, the decode stops, and the program ends instead of waiting in
// a main loop that never hears of the close.
TEST_F(CommandLineStart, ClosingTheWindowWhileTheFileOpensEndsTheProgram) {
    const std::string wav = e2e::ffmpeg_sine_wav("command_line_close.wav", 440, 60, 44100);
    QTimer::singleShot(0, window, [this] { window->close(); });
    EXPECT_FALSE(apply_command_line(parsed({QString::fromStdString(wav)})))
        << "the program would go on running without its window";
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(shell_test::read_settings()["rhythm_bpm"], "120") << "the close saves";
    EXPECT_FALSE(analysis.recording_enabled.load()) << "the import ran on after the close";
    EXPECT_TRUE(shell_test::failures().empty());
}

// The first window is built in the chosen language: --lang over the stored value, the stored
// value otherwise; --lang holds for its run only (a desktop action's "--lang en" must not
// change later runs), and the settings dialog's choice is what is stored.
TEST_F(CommandLineStart, LangBuildsTheWindowInItsLanguageForThatRunOnly) {
    EXPECT_EQ(ui_language, UiLanguage::ja);
    EXPECT_EQ(window->menuBar()->actions().first()->text(), QString::fromUtf8("ファイル(&F)"));
    shell_test::stop_program();
    window = shell_test::start_program_for_test(parsed({"--lang", "en"}).language);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ui_language, UiLanguage::en);
    EXPECT_EQ(window->menuBar()->actions().first()->text(), "&File");
    EXPECT_EQ(window->panel()->start_button()->text(), "Start");
    shell_test::save_screenshot("main_window_en");
    window->close();
    EXPECT_EQ(shell_test::read_settings()["language"], "ja") << "the run's --lang is not kept";
    shell_test::stop_program();
    window = shell_test::start_program_for_test();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ui_language, UiLanguage::ja);
    stored_language = UiLanguage::en; // as the settings dialog's OK leaves it
    window->close();
    EXPECT_EQ(shell_test::read_settings()["language"], "en");
    shell_test::stop_program();
    window = shell_test::start_program_for_test();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ui_language, UiLanguage::en) << "loaded from the store";
    EXPECT_EQ(window->panel()->play_button()->text(), "Play");
    shell_test::stop_program();
    window = shell_test::start_program_for_test(parsed({"--lang", "ja"}).language);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ui_language, UiLanguage::ja);
    EXPECT_EQ(window->panel()->play_button()->text(), QString::fromUtf8("再生"));
}

} // namespace
