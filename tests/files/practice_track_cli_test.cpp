// sorvana-analyze's practice track: a span of the file slowed or sped up and transposed into a
// WAV file, and the errors that write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "tests/files/files_fixture.h"

namespace {

CliRun analyze(const std::string& args) {
    return run_cli(SORVANA_ANALYZE, args);
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// The median of the precise method's pitches over the voiced hops of a file.
double median_precise_hz(const std::string& path) {
    // The output is read as comma-separated rows, one per hop, under a header line.
    const CliRun run = analyze("--method precise " + quoted(path));
    // A gtest ASSERT can't be used in a function that returns a value, so a failed run is only
    // recorded here and the parsing goes on.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::istringstream in(run.out);
    std::vector<double> hz;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string field;
        // The empty body is intended: each pass overwrites field, so the loop ends with the row's
        // fourth column in it.
        for (int i = 0; i < 4 && std::getline(row, field, ','); ++i) {
        }
        // An empty or zero pitch marks a hop without a voice and would drag the median down.
        if (!field.empty() && std::stod(field) > 0) hz.push_back(std::stod(field));
    }
    // With no voiced hop the 0 becomes minus infinity in the caller's log2, so its cents check
    // fails.
    if (hz.empty()) return 0;
    // Only the middle element needs its sorted place; for an even count this is the upper of the
    // two middle values.
    std::nth_element(hz.begin(), hz.begin() + hz.size() / 2, hz.end());
    return hz[hz.size() / 2];
}

TEST(PracticeTrack, SpanAtSpeedAndTransposition) {
    const std::string in = files_dir() + "/practice_in.wav";
    ffmpeg_make("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -c:a pcm_s16le", in);
    struct Case {
        const char* args;
        size_t samples;
        double hz;
    };
    // The sample count is the span's length times 44100 divided by the speed: 1 s at 0.8 gives
    // 55125, the whole 3 s at 1.25 gives 105840, and 2 s to the end at 0.5 gives 88200. The pitch
    // follows the transposition alone, 2^(semitones/12).
    const Case cases[] = {
        {"--speed 0.8 --transpose -3 --from 0.5 --to 1.5", 55125, 440 * std::pow(2, -3 / 12.0)},
        {"--speed 1.25 --transpose 11.5", 105840, 440 * std::pow(2, 11.5 / 12)},
        {"--speed 0.5 --from 2", 88200, 440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = files_dir() + "/practice_out.wav";
        // All cases share one output path, so a file left by the last case could pass for this
        // one's.
        std::filesystem::remove(out);
        const CliRun run =
            analyze(std::string(c.args) + " --wav " + quoted(out) + " " + quoted(in));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(run.out.empty());
        // A 44-byte header, then two bytes for each mono 16-bit sample.
        EXPECT_EQ(read_bytes(out).size(), 44 + 2 * c.samples);
        // The ratio is turned into cents, so the tolerance is 2 cents at any pitch.
        EXPECT_NEAR(1200 * std::log2(median_precise_hz(out) / c.hz), 0.0, 2.0);
    }
}

TEST(PracticeTrack, BadRequestsWriteNothing) {
    const std::string in = files_dir() + "/practice_short.wav";
    ffmpeg_make("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a pcm_s16le", in);
    const std::string out = files_dir() + "/practice_none.wav";
    const std::string original = read_bytes(in);
    const std::string io = " --wav " + quoted(out) + " " + quoted(in);
    struct Case {
        std::string args;
        int exit_code;
        const char* in_err;
    };
    // Requests refused for their arguments exit with 2; a start at 5 s, past the end of the 1 s
    // input, exits with 1.
    const Case cases[] = {
        {"--speed 2" + io, 2, "--speed"},
        {"--speed 0.1" + io, 2, "--speed"},
        {"--speed fast" + io, 2, "--speed"},
        {"--transpose 13" + io, 2, "--transpose"},
        {"--speed 0.5 " + quoted(in), 2, "need --wav OUT"},
        {"--speed 0.5 --tempo" + io, 2, "need --wav OUT"},
        {"--from 0.2 --to 0.5" + io, 2, "go with --speed"},
        {"--speed 0.5 --from 0.6 --to 0.2" + io, 2, "--to must come after --from"},
        {"--speed 0.5 --from 5" + io, 1, "holds nothing"},
        {"--speed 0.5 --wav " + quoted(in) + " " + quoted(in), 2, "is the input FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::filesystem::remove(out);
        const CliRun run = analyze(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_NE(run.err.find(c.in_err), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // The last case names the input as its own output, so the input must still hold its first
    // bytes.
    EXPECT_EQ(read_bytes(in), original);
}

} // namespace
