// sorvana-analyze --capture against a private audio server: the rows' times follow the source's
// own rate, and a capture ended by the server's death exits 1 with the rows it took.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/files/files_fixture.h"
#include "tests/support/pulse_server.h"

namespace {

using test_support::PulseServer;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Hop rows after the header; each row's hop index and time.
struct Row {
    uint32_t hop;
    double time;
};
std::vector<Row> rows_of(const std::string& out) {
    const std::vector<std::string> lines = lines_of(out);
    std::vector<Row> rows;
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

TEST(AnalyzeCapture, TimesFollowTheSourceRate) {
    for (const int rate : {48000, 8000}) {
        SCOPED_TRACE(rate);
        PulseServer server(rate, "analyze_sink");
        ASSERT_TRUE(server.start()) << server.error();
        const CliRun run = run_cli(SORVANA_ANALYZE, "--capture 1");
        server.stop();
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ASSERT_FALSE(run.out.empty());
        EXPECT_EQ(lines_of(run.out)[0], "hop,time_s,level,pitch_hz,note");
        const std::vector<Row> rows = rows_of(run.out);
        ASSERT_GE(rows.size(), 50u);
        for (const Row& r : rows) // hops of 10 ms at any rate
            ASSERT_NEAR(r.time, r.hop * 0.01, 0.0051) << "hop " << r.hop;
    }
}

TEST(AnalyzeCapture, AServerThatDiesMidCaptureEndsItWithExit1AndTheRowsSoFar) {
    PulseServer server(44100, "analyze_sink");
    ASSERT_TRUE(server.start()) << server.error();
    std::thread killer([&server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.stop();
    });
    const CliRun run = run_cli(SORVANA_ANALYZE, "--capture 4");
    killer.join();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("error: "), std::string::npos) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(lines_of(run.out)[0], "hop,time_s,level,pitch_hz,note");
    EXPECT_GE(rows_of(run.out).size(), 50u); // the hops before the server went
}

} // namespace
