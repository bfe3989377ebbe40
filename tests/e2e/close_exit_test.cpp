// Closing the real program's window under a window manager (Xvfb, openbox, wmctrl -c): the
// settings file is written and the process ends soon after, when idle, with a capture or a
// playback running and without an audio server. The times are printed; the bound is a hang check
// only.
#include "tests/app/shell_fixture.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_support.h"

#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

bool installed(const char* program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Starts the program on the display, waits for its window (closing a start-up report box),
// optionally clicks 開始 or 再生 (ACTION capture or play) or waits for the progress dialog of the
// import of FILE (ACTION import), closes the window and waits for the process. Prints
// "status=S close_ms=C hidden_ms=H running=R": C from the close request to the exit, H from the
// window leaving the window manager's list to the exit, R 1 when the capture or the playback
// ran or the import dialog showed.
const char* const SESSION = R"(
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
openbox >/dev/null 2>&1 & wm=$!
sleep 0.5
"$PROGRAM" $FILE >/dev/null 2>"$ERR" & app=$!
for i in $(seq 400); do
  wmctrl -l 2>/dev/null | grep -q ' エラー$' && wmctrl -c エラー
  wmctrl -l 2>/dev/null | grep -q ' Sorvana$' && break
  sleep 0.05
done
sleep 1
running=0
w=$(wmctrl -l | awk '/ Sorvana$/ {print $1}')
if [ "$ACTION" = capture ]; then
  xdotool mousemove --window "$w" 202 60 click 1
  sleep 1
  pactl list short source-outputs | grep -q . && running=1
elif [ "$ACTION" = import ]; then
  # The file given on the command line opens with its progress dialog.
  for i in $(seq 200); do
    wmctrl -l 2>/dev/null | grep -q ' 音声を開く$' && { running=1; break; }
    sleep 0.05
  done
elif [ "$ACTION" = play ]; then
  # The window takes no input while it opens the file (slow under a sanitizer): a click that
  # started nothing within three seconds is made again.
  for attempt in $(seq 10); do
    xdotool mousemove --window "$w" 270 60 click 1
    for i in $(seq 30); do
      pactl list sink-inputs | grep -q 'Corked: no' && { running=1; break; }
      sleep 0.1
    done
    [ $running = 1 ] && break
  done
fi
now() { date +%s%N; }
t0=$(now)
wmctrl -c Sorvana
hidden=
while kill -0 $app 2>/dev/null; do
  [ -z "$hidden" ] && ! wmctrl -l 2>/dev/null | grep -q ' Sorvana$' && hidden=$(now)
  [ $(( ($(now) - t0) / 1000000 )) -gt 20000 ] && kill -9 $app
  sleep 0.005
done
t1=$(now)
wait $app; status=$?
[ -z "$hidden" ] && hidden=$t1
kill $wm
echo "status=$status close_ms=$(( (t1 - t0) / 1000000 )) hidden_ms=$(( (t1 - hidden) / 1000000 )) running=$running"
)";

struct CloseRun {
    int status = -1, close_ms = -1, hidden_ms = -1, running = 0;
};

CloseRun run_session(const std::string& config, const std::string& action,
                     const std::string& file) {
    const std::string err = test_support::output_dir() + "/close_exit.stderr";
    const std::string script = "export XDG_CONFIG_HOME='" + config +
                               "' PROGRAM='" SORVANA_BINARY "' ERR='" + err + "' ACTION=" + action +
                               " FILE='" + file + "'\n" + SESSION;
    std::string out;
    const int status = test_support::run_command(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh", "-c", script}, &out, 90000);
    CloseRun r;
    EXPECT_EQ(status, 0) << out;
    const size_t at = out.rfind("status=");
    if (at == std::string::npos) return r;
    std::sscanf(out.c_str() + at, "status=%d close_ms=%d hidden_ms=%d running=%d", &r.status,
                &r.close_ms, &r.hidden_ms, &r.running);
    return r;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CloseExit, TheSettingsAreWrittenAndTheProcessEndsSoonAfterTheWindowCloses) {
    for (const char* program : {"xvfb-run", "openbox", "wmctrl", "xdotool"})
        if (!installed(program)) GTEST_SKIP() << program << " is not installed";
    test_support::PulseServer* server = shell_test::server();
    ASSERT_NE(server, nullptr);
    const std::string address = server->address();

    const std::string wav = e2e::ffmpeg_sine_wav("close_exit.wav", 440.0, 10.0, 44100);
    // Long enough that its decode outlasts the test's wait: the close must cancel it.
    const std::string mp3 = test_support::output_dir() + "/close_exit_long.mp3";
    std::string made;
    ASSERT_EQ(test_support::run_command({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "sine=frequency=330:duration=7200", "-ac", "1", "-b:a",
                                         "32k", mp3},
                                        &made, 300000),
              0)
        << made;
    struct Case {
        const char* name;
        bool server;
        const char* action; // clicked before the close: none, capture or play
    };
    for (const Case& c : {Case{"idle", true, "none"}, Case{"capturing", true, "capture"},
                          Case{"playing", true, "play"}, Case{"importing", true, "import"},
                          Case{"no server", false, "none"}}) {
        SCOPED_TRACE(c.name);
        const std::string config = test_support::output_dir() + "/close_exit_config";
        std::filesystem::remove_all(config);
        setenv("PULSE_SERVER", c.server ? address.c_str() : "unix:/nonexistent/sorvana-none", 1);
        const std::string action = c.action;
        const CloseRun r = run_session(config, action,
                                       action == "play"     ? wav
                                       : action == "import" ? mp3
                                                            : "");
        setenv("PULSE_SERVER", address.c_str(), 1);
        std::printf("%s: close request to exit %d ms, window gone to exit %d ms\n", c.name,
                    r.close_ms, r.hidden_ms);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.running, action == "none" ? 0 : 1) << "the action started nothing";
        EXPECT_GE(r.close_ms, 0);
        EXPECT_LT(r.close_ms, 10000) << "the process lived on after its window closed";
        const std::string saved = read_text(config + "/Brenholt/sorvana.conf");
        EXPECT_NE(saved.find("rhythm_bpm="), std::string::npos) << saved;
        EXPECT_NE(saved.find("metronome="), std::string::npos) << saved;
    }
}

} // namespace
