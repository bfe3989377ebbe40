// The command-line tool's live commands against a private server: the device lists as
// tab-separated lines, and a capture from the sink's monitor printed as the per-hop CSV with
// the tone's pitch; without a server the capture fails with exit 1 and the message on stderr.
#include "tests/audio/audio_test_support.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>
#include <sstream>

using test_support::ChildProcess;
using test_support::PulseServer;
using test_support::run_command;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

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
    ASSERT_TRUE(pacat.spawn({"pacat", "--playback", "--device=cli_sink", "--format=s16le",
                             "--rate=44100", "--channels=2", "--raw", tone}));
    ASSERT_EQ(run_command({SORVANA_ANALYZE, "--capture", "2", "--device", "1"}, &out, 30000), 0);
    const auto rows = lines_of(out);
    ASSERT_GT(rows.size(), 150u);
    EXPECT_EQ(rows[0], "hop,time_s,level,pitch_hz,note");
    int a4 = 0;
    for (const auto& row : rows)
        a4 += row.size() > 3 && row.substr(row.size() - 3) == ",A4";
    EXPECT_GT(a4, 100) << out.substr(0, 2000);

    server.stop();
    ASSERT_EQ(run_command({SORVANA_ANALYZE, "--capture", "1"}, &out, 20000), 1);
}
