// The command-line tool's live commands against a private server: the device lists as
// tab-separated lines, and a capture from the sink's monitor printed as the per-hop CSV with
// the tone's pitch; rows timed by the source's own rate; without a server, or when the server
// dies mid-capture, the capture fails with exit 1 and the message on stderr.
#include "tests/audio/audio_test_support.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <chrono>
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
