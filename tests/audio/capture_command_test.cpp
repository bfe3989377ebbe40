// The command-line tool's live commands against a private server: the device lists as
// tab-separated lines, and a capture from the sink's monitor printed as the per-hop CSV with
// the tone's pitch; rows timed by the source's own rate, printed as they are decided, until
// interrupted for --capture 0; without a server, when the server dies mid-capture or when the
// device goes, the capture fails with exit 1 and the message on stderr.
#include "tests/audio/audio_test_support.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using test_support::ChildProcess;
using test_support::PulseServer;
using test_support::run_command;

namespace {

// A final newline adds no empty last line, and empty text gives no lines at all, so callers check
// for output before they index the result.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The hop rows after the header: each row's hop index and time.
struct Row {
    uint32_t hop;
    double time;
};
std::vector<Row> rows_of(const std::string& out) {
    const std::vector<std::string> lines = lines_of(out);
    std::vector<Row> rows;
    // The time must have exactly two decimals; the pitch and note fields may be empty, as for a
    // hop without pitch.
    const std::regex row(R"((\d+),(\d+\.\d\d),\d+,[^,]*,[^,]*)");
    std::smatch m;
    for (size_t k = 1; k < lines.size(); ++k) {
        if (!std::regex_match(lines[k], m, row)) {
            ADD_FAILURE() << "not a hop row: " << lines[k];
            continue;
        }
        rows.push_back({static_cast<uint32_t>(std::stoul(m[1])), std::stod(m[2])});
    }
    return rows;
}

// A missing file reads as an empty string, so a search in the result then fails as an ordinary
// expectation.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Checks the listing first, because the capture below picks its device by the index listed there:
// 1 is the sink's monitor.
TEST(CaptureCommand, ListsDevicesAndCapturesCsv) {
    PulseServer server(44100, "cli_sink");
    ASSERT_TRUE(server.start()) << server.error();
    std::string out;
    ASSERT_EQ(run_command({SORVANA_ANALYZE, "--list-devices"}, &out, 20000), 0);
    const auto lines = lines_of(out);
    ASSERT_GE(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "capture\t0\tDefault Multimedia Device");
    EXPECT_EQ(lines[1], "capture\t1\tMonitor of Null Output");
    EXPECT_EQ(lines[2], "render\t0\tDefault Multimedia Device");
    EXPECT_EQ(lines[3], "render\t1\tNull Output");

    const std::string tone = server.folder() + "/tone.raw";
    audio_test::write_raw_stereo(tone, audio_test::tone(44100, 440.0, 6000, 0.3, 2.5));
    ChildProcess pacat;
    // Not waited for here: the tone has to play while the capture runs.
    ASSERT_TRUE(pacat.spawn({"pacat", "--playback", "--device=cli_sink", "--format=s16le",
                             "--rate=44100", "--channels=2", "--raw", tone}));
    ASSERT_EQ(run_command({SORVANA_ANALYZE, "--capture", "2", "--device", "1"}, &out, 30000), 0);
    const auto rows = lines_of(out);
    // Two seconds are about 200 hops of 10 ms; the bounds of 150 lines and 100 A4 rows leave room
    // for the start of the streams and the silence before the tone.
    ASSERT_GT(rows.size(), 150u);
    EXPECT_EQ(rows[0], "hop,time_s,level,pitch_hz,note");
    int a4 = 0;
    for (const auto& row : rows)
        a4 += row.size() > 3 && row.substr(row.size() - 3) == ",A4";
    EXPECT_GT(a4, 100) << out.substr(0, 2000);

    // Stopped on purpose, so that the next capture finds no server and must exit with 1.
    server.stop();
    ASSERT_EQ(run_command({SORVANA_ANALYZE, "--capture", "1"}, &out, 20000), 1);
}

TEST(CaptureCommand, PreciseMethodTimesEachRowAtTheMiddleOfItsHop) {
    PulseServer server(44100, "cli_sink");
    ASSERT_TRUE(server.start()) << server.error();
    const std::string tone = server.folder() + "/tone.raw";
    audio_test::write_raw_stereo(tone, audio_test::tone(44100, 440.0, 6000, 0.3, 2.5));
    ChildProcess pacat;
    ASSERT_TRUE(pacat.spawn({"pacat", "--playback", "--device=cli_sink", "--format=s16le",
                             "--rate=44100", "--channels=2", "--raw", tone}));
    std::string out;
    ASSERT_EQ(
        run_command({SORVANA_ANALYZE, "--method", "precise", "--capture", "2", "--device", "1"},
                    &out, 30000),
        0);
    const auto lines = lines_of(out);
    ASSERT_GT(lines.size(), 150u);
    // Unlike the pattern in rows_of, this one wants three decimals, since the middle of a hop
    // falls on half a hundredth of a second.
    const std::regex row(R"((\d+),(\d+\.\d\d\d),\d+,[^,]*,([^,]*))");
    std::smatch m;
    int a4 = 0;
    for (size_t k = 1; k < lines.size(); ++k) {
        ASSERT_TRUE(std::regex_match(lines[k], m, row)) << lines[k];
        // Hop 3 spans 0.03 to 0.04 s, so its row must say 0.035. A time taken at the start of the
        // hop would be off by 0.005, far beyond the tolerance.
        EXPECT_NEAR(std::stod(m[2]), (std::stoul(m[1]) + 0.5) * 0.01, 0.0006) << lines[k];
        a4 += m[3] == "A4";
    }
    EXPECT_GT(a4, 100) << out.substr(0, 2000);
    server.stop();
}

// Guards against hop times computed with a fixed 44100 Hz hop. With 441 samples per hop, hop 10
// would end up at 0.09 s instead of 0.10 at 48000 Hz, and hop 1 at 0.06 instead of 0.01 at 8000
// Hz, both outside the tolerance of 0.0051.
TEST(CaptureCommand, RowTimesFollowTheSourceRate) {
    for (const int rate : {48000, 8000}) {
        SCOPED_TRACE(rate);
        PulseServer server(rate, "cli_rate_sink");
        ASSERT_TRUE(server.start()) << server.error();
        std::string out;
        ASSERT_EQ(run_command({SORVANA_ANALYZE, "--capture", "1"}, &out, 20000), 0);
        server.stop();
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(lines_of(out)[0], "hop,time_s,level,pitch_hz,note");
        const std::vector<Row> rows = rows_of(out);
        ASSERT_GE(rows.size(), 50u);
        for (const Row& r : rows) // hops of 10 ms at any rate
            ASSERT_NEAR(r.time, r.hop * 0.01, 0.0051) << "hop " << r.hop;
    }
}

TEST(CaptureCommand, AServerThatDiesMidCaptureEndsItWithExit1AndTheRowsSoFar) {
    PulseServer server(44100, "cli_dying_sink");
    ASSERT_TRUE(server.start()) << server.error();
    // Stops the server from a second thread because run_command blocks this one until the tool
    // ends. The thread holds a reference to server, so it must be joined before server goes out of
    // scope.
    std::thread killer([&server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.stop();
    });
    const std::string err = server.folder() + "/capture_stderr.txt";
    std::string out;
    // The shell is there to send stderr to a file, apart from the rows in out. With exec the tool
    // replaces the shell, so the exit code is the tool's own.
    const int code = run_command(
        {"sh", "-c", std::string("exec '") + SORVANA_ANALYZE + "' --capture 4 2>'" + err + "'"},
        &out, 30000);
    // Joined before the first ASSERT that could return: destroying a thread that is still joinable
    // ends the whole process.
    killer.join();
    EXPECT_EQ(code, 1);
    EXPECT_NE(read_text(err).find("error: "), std::string::npos);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(lines_of(out)[0], "hop,time_s,level,pitch_hz,note");
    // The server lives about 1.5 s after the thread starts, at most some 150 hops; 50 leaves time
    // for the tool to start and connect.
    EXPECT_GE(rows_of(out).size(), 50u); // the hops before the server went
}

namespace {

// The capture entry of the source named name in --list-devices' order, or -1.
int capture_entry(const PulseServer& server, const std::string& description) {
    std::string out;
    if (run_command({SORVANA_ANALYZE, "--list-devices"}, &out, 20000) != 0) return -1;
    (void)server;
    for (const std::string& line : lines_of(out)) {
        const std::string head = "capture\t";
        if (line.rfind(head, 0) != 0) continue;
        const size_t tab = line.find('\t', head.size());
        if (line.substr(tab + 1) == description) return std::stoi(line.substr(head.size(), tab));
    }
    return -1;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// A source that goes away mid-capture (its sink unloaded) ends even a capture until interrupted
// at once, with one report and exit 1, the rows before it printed.
TEST(CaptureCommand, ALostDeviceEndsTheCaptureWithOneReportAndExit1) {
    PulseServer server(44100, "cli_sink");
    ASSERT_TRUE(server.start()) << server.error();
    const int module = server.load_null_sink("going_sink", 44100, "Going");
    ASSERT_GE(module, 0);
    const int entry = capture_entry(server, "Monitor of Going");
    ASSERT_GT(entry, 0);
    std::thread unloader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.unload_module(module);
    });
    const std::string err = server.folder() + "/lost_stderr.txt";
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    const int code =
        run_command({"sh", "-c",
                     std::string("exec '") + SORVANA_ANALYZE + "' --capture 0 --device " +
                         std::to_string(entry) + " 2>'" + err + "'"},
                    &out, 20000);
    const auto took = std::chrono::steady_clock::now() - start;
    unloader.join();
    EXPECT_EQ(code, 1) << read_text(err);
    EXPECT_LT(took, std::chrono::seconds(6)) << "the capture ended when its device went";
    EXPECT_EQ(count_of(read_text(err), "error: "), 1) << read_text(err);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(lines_of(out)[0], "hop,time_s,level,pitch_hz,note");
    EXPECT_GE(rows_of(out).size(), 50u);
}

// Rows reach a file while the capture runs (each flushed when its hop is decided), and --capture
// 0 runs until SIGINT or SIGTERM, which end it cleanly: exit 0, the rows continuous to the end.
TEST(CaptureCommand, ZeroSecondsCapturesUntilInterruptedPrintingRowsAsItGoes) {
    PulseServer server(44100, "cli_sink");
    ASSERT_TRUE(server.start()) << server.error();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string csv = server.folder() + "/live.csv";
        ChildProcess analyze;
        ASSERT_TRUE(analyze.spawn({SORVANA_ANALYZE, "--capture", "0"}, csv));
        size_t rows_while_running = 0;
        for (int i = 0; i < 100 && rows_while_running < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            rows_while_running = lines_of(read_text(csv)).size();
        }
        EXPECT_GE(rows_while_running, 100u) << "rows written while the capture runs";
        ::kill(analyze.pid, signal);
        EXPECT_EQ(analyze.wait(10000), 0);
        analyze.pid = -1;
        const std::vector<Row> rows = rows_of(read_text(csv));
        ASSERT_GE(rows.size(), rows_while_running - 1);
        for (size_t k = 0; k < rows.size(); ++k)
            ASSERT_EQ(rows[k].hop, k) << "every hop once, in order";
    }
}

// A device index the server does not list is said to be missing, without advice about the
// speaker; an index the list holds but whose capture cannot start is not taken for a missing
// click either.
TEST(CaptureCommand, CalibrationOnADeviceThatIsNotThereSaysSo) {
    PulseServer server(44100, "cli_sink");
    ASSERT_TRUE(server.start()) << server.error();
    const std::string err = server.folder() + "/calibrate_stderr.txt";
    std::string out;
    const int code = run_command({"sh", "-c",
                                  std::string("exec '") + SORVANA_ANALYZE +
                                      "' --calibrate-latency --device 7 2>'" + err + "'"},
                                 &out, 20000);
    EXPECT_EQ(code, 1);
    EXPECT_NE(read_text(err).find("capture device 7 does not exist"), std::string::npos)
        << read_text(err);
    EXPECT_EQ(read_text(err).find("Turn the output up"), std::string::npos);
    EXPECT_EQ(out, "");
}
