// sorvana-analyze as a user runs it: CSV rows, the tempo table, the WAV copy, exit codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>

#include "engine/analysis_state.h"
#include "files/audio_decoder.h"
#include "tests/files/files_fixture.h"
#include "tools/analysis_csv.h"

namespace {

CliRun analyze(const std::string& args) {
    return run_cli(SORVANA_ANALYZE, args);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string tone(const std::string& name, const std::string& source) {
    const std::string path = files_dir() + "/" + name;
    ffmpeg_make("-f lavfi -i '" + source + "' -c:a pcm_s16le", path);
    return "'" + path + "'";
}

TEST(AnalyzeCli, PrintsOneRowPerCompleteHop) {
    // 0.5 s of silence, then 0.5 s of a loud 440 Hz tone, then a partial hop.
    const std::string file =
        tone("cli_tone.wav", "aevalsrc=if(gte(t\\,0.5)\\,0.6*sin(2*PI*440*t)\\,0):s=44100:d=1.005");
    const CliRun run = analyze(file);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[0], "hop,time_s,level,pitch_hz,note");
    EXPECT_EQ(lines[1], "0,0.00,0,0,");
    const std::regex voiced(R"((\d+),(\d+\.\d\d),(\d+),(\d+\.\d{6}),A4)");
    std::smatch m;
    for (int h = 70; h < 100; ++h) {
        ASSERT_TRUE(std::regex_match(lines[h + 1], m, voiced)) << lines[h + 1];
        EXPECT_EQ(std::stoi(m[1]), h);
        EXPECT_NEAR(std::stod(m[2]), h * 0.01, 0.006);
        EXPECT_NEAR(std::stod(m[4]), 440.0, 3.0);
    }
    EXPECT_TRUE(run.err.empty());
}

class AnalyzeCliFile : public FilesTest {};

// The CSV of the first n recorded samples pushed one by one, each row printed from the
// histories as its hop ends.
std::string sample_by_sample_rows(uint32_t n) {
    AnalysisState& a = analysis;
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return "open_memstream failed";
    print_hop_header(out);
    HopRange range;
    for (uint32_t k = 0; k < n; ++k) {
        const bool ends_hop = a.hop_fill + 1 == a.hop_size;
        analysis_push_sample(range, a.recording[k], false);
        if (ends_hop) print_hop_row(out, a.hop_index - 1);
    }
    std::fclose(out);
    std::string rows(text, size);
    std::free(text);
    return rows;
}

// Long enough for the threaded pass: the command's rows equal those of the sample-by-sample
// pass over the same decoded samples, each row printed from the histories as its hop ends.
TEST_F(AnalyzeCliFile, ThreadedRowsEqualTheSampleBySamplePass) {
    const std::string path = files_dir() + "/cli_glide.wav";
    ffmpeg_make(
        "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*(200+150*t)*t)+0.05*sin(2*PI*3*t):s=44100:d=6.3'"
        " -c:a pcm_s16le",
        path);
    const CliRun run = analyze("'" + path + "'");
    ASSERT_EQ(run.exit_code, 0) << run.err;

    analysis_setup(44100);
    const uint32_t n = decode_audio_file(path) / 2;
    ASSERT_GT(n, 6u * 44100);
    const std::string want = sample_by_sample_rows(n);
    EXPECT_EQ(lines_of(want).size(), 631u);
    EXPECT_EQ(run.out, want);
}

// The row formatter writes every number as printf's %.Nf does: exact halves (which round to
// even), values next to them, the hop times, large and tiny values, and random pitches.
TEST(AnalyzeCli, FixedFormatIsPrintfs) {
    std::vector<double> values = {
        0.0,        0.5,         1.5,        2.5,         0.125,   0.375,
        0.0078125,  100.0078125, 1e-7,       123456789.0, 1e300,   -2.5,
        -0.0078125, 4.9999995,   99.9999995, 441.0,       22050.0, std::nextafter(0.125, 1.0),
        5e-324};
    for (uint32_t k = 1; k < 4096; ++k) {
        values.push_back(k / 128.0);            // a tie at the seventh decimal for some k
        values.push_back(44100.0 / (k + 0.25)); // pitches of fractional lags
        values.push_back(k * 441.0 / 44100);    // hop times
        values.push_back((k + 0.5) * 441.0 / 44100);
    }
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> pitch(20.0, 22050.0);
    for (int k = 0; k < 200000; ++k)
        values.push_back(pitch(gen));
    for (const double v : values) {
        for (const int decimals : {2, 3, 6}) {
            char want[400], got[400];
            std::snprintf(want, sizeof want, "%.*f", decimals, v);
            const size_t n = format_fixed(got, sizeof got, v, decimals);
            ASSERT_EQ(std::string(got, n), std::string(want)) << decimals;
        }
    }
}

// Files that the command decodes on several threads (an MP3 in segments, a WAV read directly):
// its rows equal those of the single-threaded decode and the sample-by-sample pass.
TEST_F(AnalyzeCliFile, ParallelDecodesGiveTheRowsOfTheSingleDecode) {
    const std::string source =
        "-f lavfi -i 'aevalsrc=0.4*sin(2*PI*(220+110*sin(2*PI*0.3*t))*t)*(0.6+0.4*lt(mod(t\\,0.5)"
        "\\,0.1))|0.3*sin(2*PI*330*t):s=44100:d=40'";
    for (const char* name : {"cli_long.mp3", "cli_long.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = files_dir() + "/" + name;
        ffmpeg_make(source + (std::string(name).ends_with(".mp3") ? " -b:a 128k" : ""), path);
        const CliRun run = analyze("'" + path + "'");
        ASSERT_EQ(run.exit_code, 0) << run.err;

        analysis_reset(44100); // a fresh start for each file, as the command has
        analysis_open_recording();
        const uint32_t n = decode_audio_file(path) / 2;
        ASSERT_GT(n, 39u * 44100);
        const std::string want = sample_by_sample_rows(n);
        EXPECT_EQ(lines_of(want).size(), n / 441 + 1);
        EXPECT_TRUE(run.out == want);
    }
}

TEST(AnalyzeCli, ThresholdDecidesWhichHopsGetAPitch) {
    const std::string file = tone("cli_quiet.wav", "aevalsrc=0.1*sin(2*PI*440*t):s=44100:d=0.5");
    struct Case {
        const char* args;
        std::regex row;
    };
    const Case cases[] = {
        {"", std::regex(R"(\d+,\d+\.\d\d,\d+,0,)")},                   // default 7000: too quiet
        {"--threshold 65535 ", std::regex(R"(\d+,\d+\.\d\d,\d+,0,)")}, // the largest level
        {"--threshold 1000 ", std::regex(R"(\d+,\d+\.\d\d,\d+,4\d\d\.\d{6},A4)")},
        // The automatic gate opens over the silence before the tone.
        {"--threshold auto ", std::regex(R"(\d+,\d+\.\d\d,\d+,4\d\d\.\d{6},A4)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = analyze(c.args + file);
        ASSERT_EQ(run.exit_code, 0);
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), 51u);
        for (size_t k = 30; k < lines.size(); ++k)
            EXPECT_TRUE(std::regex_match(lines[k], c.row)) << lines[k];
    }
}

// --reference names the notes of another tuning and --cents adds the deviation; without them
// the rows are the plain command's byte for byte, and the other columns never change.
TEST(AnalyzeCli, ReferenceAndCentsColumns) {
    const std::string file =
        tone("cli_tuning.wav", "aevalsrc=if(gte(t\\,0.3)\\,0.6*sin(2*PI*440*t)\\,0):s=44100:d=0.8");
    const CliRun plain = analyze(file);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const CliRun at_440 = analyze("--reference 440 " + file);
    EXPECT_EQ(at_440.out, plain.out) << "the default reference changes nothing";
    const std::vector<std::string> rows = lines_of(plain.out);
    struct Case {
        const char* args;
        const char* header;
        const char* note;
        double cents_lo, cents_hi; // the default method reads 440 Hz a little high
    } cases[] = {
        {"--cents ", "hop,time_s,level,pitch_hz,note,cents", "A4", 0.0, 8.0},
        {"--reference 415 --cents ", "hop,time_s,level,pitch_hz,note,cents", "A#4", 1.0, 9.0},
        {"--reference 442.5 --cents ", "hop,time_s,level,pitch_hz,note,cents", "A4", -10.0, -1.0},
        {"--reference 466 ", "hop,time_s,level,pitch_hz,note", "G#4", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = analyze(c.args + file);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), rows.size());
        EXPECT_EQ(lines[0], c.header);
        const bool cents = std::string(c.args).find("--cents") != std::string::npos;
        for (size_t k = 1; k < lines.size(); ++k) {
            const std::string& plain_row = rows[k];
            const std::string common = plain_row.substr(0, plain_row.rfind(',') + 1);
            ASSERT_EQ(lines[k].substr(0, common.size()), common) << lines[k];
            const std::string rest = lines[k].substr(common.size());
            const bool voiced = plain_row.back() != ',';
            if (!voiced) {
                EXPECT_EQ(rest, cents ? "," : "") << "no note, no cents";
                continue;
            }
            if (k < 40) continue; // the estimate settles once the window holds the tone
            const std::string note = rest.substr(0, rest.find(','));
            EXPECT_EQ(note, c.note) << lines[k];
            if (!cents) continue;
            std::smatch m;
            const std::string tail = rest.substr(note.size());
            ASSERT_TRUE(std::regex_match(tail, m, std::regex(R"(,(-?\d+\.\d))"))) << lines[k];
            EXPECT_GE(std::stod(m[1]), c.cents_lo) << lines[k];
            EXPECT_LE(std::stod(m[1]), c.cents_hi) << lines[k];
        }
    }
    for (const char* bad :
         {"--reference 414.9 ", "--reference 467 ", "--reference x ", "--reference "}) {
        const CliRun run = analyze(bad + file);
        EXPECT_EQ(run.exit_code, 2) << bad;
        EXPECT_NE(run.err.find("--reference"), std::string::npos) << run.err;
    }
}

TEST(AnalyzeCli, SilenceAtThresholdZeroHasNoLag) {
    const std::string file = tone("cli_silence.wav", "anullsrc=r=44100:cl=stereo:d=0.2");
    const CliRun run = analyze("--threshold 0 " + file);
    ASSERT_EQ(run.exit_code, 0);
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[5], "4,0.04,0,nan,");
}

TEST(AnalyzeCli, TempoTableAndWavCopy) {
    // A click every 0.5 s, 0.1 s after each multiple of half a second, for 30 s.
    const std::string file =
        tone("cli_clicks.wav", "aevalsrc=if(lt(mod(t-0.1\\,0.5)\\,0.03)\\,0.8\\,0):s=44100:d=30");
    const std::string copy = files_dir() + "/cli_copy.wav";
    const CliRun run = analyze("--tempo --wav '" + copy + "' " + file);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "rank,bpm,offset_ms,magnitude");
    const std::regex row(R"(1,120,(-?\d+),[0-9.e+-]+)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, row)) << lines[1];
    EXPECT_NEAR(std::stoi(m[1]), -400, 11);
    EXPECT_LE(lines.size(), 6u);
    EXPECT_EQ(read_bytes(copy).size(), 44u + 2u * 30 * 44100);
}

TEST(AnalyzeCli, OnsetsAgainstAGrid) {
    // A click every 0.5 s at 0.112 s past each half second: 12 ms late on a 120 BPM grid, and
    // 12 ms late on its eighths and sixteenths too.
    const std::string file = tone(
        "cli_onsets.wav", "aevalsrc=if(lt(mod(t-0.112\\,0.5)\\,0.01)\\,0.8*sin(2*PI*2000*t)\\,0)"
                          ":s=44100:d=3");
    const CliRun plain = analyze("--onsets " + file);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    std::vector<std::string> lines = lines_of(plain.out);
    ASSERT_EQ(lines.size(), 7u) << plain.out;
    EXPECT_EQ(lines[0], "time_s,strength,kind");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(0\.11[12]\d,[0-9.]+,attack)")))
        << lines[1];
    for (const char* sub : {"4", "8", "16"}) {
        const CliRun run = analyze("--onsets --bpm 120 --offset-ms -400 --subdivision " +
                                   std::string(sub) + " " + file);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), 7u) << run.out;
        EXPECT_EQ(lines[0], "time_s,strength,kind,grid_s,offset_ms");
        for (size_t i = 1; i < lines.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(
                lines[i], m, std::regex(R"([0-9.]+,[0-9.]+,attack,([0-9.]+),(-?[0-9.]+))")))
                << lines[i];
            EXPECT_NEAR(std::stod(m[1]), 0.1 + 0.5 * double(i - 1), 1e-9) << lines[i];
            EXPECT_NEAR(std::stod(m[2]), 12.0, 1.0) << lines[i];
        }
    }
    for (const std::string args :
         {"--onsets --subdivision 8 " + file, "--onsets --bpm 120 --subdivision 6 " + file,
          "--onsets --tempo " + file, "--onsets --notes " + file}) {
        SCOPED_TRACE(args);
        const CliRun run = analyze(args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(AnalyzeCli, ExitCodesAndMessages) {
    const std::string text = files_dir() + "/cli_text.txt";
    write_bytes(text, "not audio\n");
    const std::string ok = tone("cli_ok.wav", "sine=frequency=440:sample_rate=44100:duration=0.1");
    struct Case {
        std::string args;
        int exit_code;
        const char* in_err; // expected in standard error
    };
    const Case cases[] = {
        {"", 2, "usage:"},
        {"--bogus " + ok, 2, "unknown option"},
        {"--threshold abc " + ok, 2, "--threshold"},
        {"--threshold", 2, "--threshold"},
        {"--threshold 99999999999 " + ok, 2, "--threshold"},
        {"--threshold automatic " + ok, 2, "--threshold"},
        {ok + " " + ok, 2, "more than one FILE"},
        {"--tempo --list-devices", 2, "go with a FILE"},
        {"--wav", 2, "--wav"},
        {"'" + files_dir() + "/none.wav'", 1, ":2796)"},
        {"'" + text + "'", 1, ":2838)"},
        {"'" + files_dir() + "'", 1, ":2796)"},
        {"--wav /no/such/dir/x.wav " + ok, 1, ":2597)"},
        {"--threshold -5 " + ok, 2, "--threshold"},
        {"--threshold 65536 " + ok, 2, "--threshold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = analyze(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_NE(run.err.find(c.in_err), std::string::npos) << run.err;
        if (c.exit_code == 1 && c.args.rfind("--wav", 0) != 0) {
            EXPECT_TRUE(run.out.empty());
        }
    }
    const CliRun help = analyze("--help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: sorvana-analyze"), std::string::npos);
}

// --wav never replaces the input, by whatever name it is reached (refused before decoding as a
// usage error), and a decode that reported a failure writes no copy at all.
TEST(AnalyzeCli, WavCopyNeverReplacesTheInputNorFollowsAFailedDecode) {
    const std::string dir = files_dir() + "/cli_same";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/sub");
    const std::string input = dir + "/input.wav";
    ffmpeg_make("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 -c:a pcm_s16le",
                input);
    const std::string original = read_bytes(input);
    std::filesystem::create_hard_link(input, dir + "/hard.wav");
    std::filesystem::create_symlink("input.wav", dir + "/soft.wav");
    for (const std::string& out :
         {input, dir + "/sub/../input.wav", dir + "/hard.wav", dir + "/soft.wav"}) {
        SCOPED_TRACE(out);
        const CliRun run = analyze("--wav '" + out + "' '" + input + "'");
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find("--wav OUT is the input FILE"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(read_bytes(input), original);
    }

    // A WavPack file whose second block is damaged: one block decodes, then the read fails.
    const std::string wv = dir + "/damaged.wv";
    ffmpeg_make("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -c:a wavpack", wv);
    std::string bytes = read_bytes(wv);
    const size_t second_block = bytes.find("wvpk", 4);
    ASSERT_NE(second_block, std::string::npos);
    bytes.replace(second_block, 4, "xxxx");
    write_bytes(wv, bytes);
    // A playlist naming the good file: refused, so nothing of that file is copied out.
    const std::string playlist = dir + "/playlist.mp3";
    write_bytes(playlist, "ffconcat version 1.0\nfile 'input.wav'\n");
    struct Case {
        std::string file;
        const char* site;
        bool rows; // the hops decoded before the failure are printed
    };
    for (const Case& c : {Case{wv, ":2989)", true}, Case{playlist, ":2838)", false}}) {
        SCOPED_TRACE(c.file);
        const std::string copy = dir + "/copy.wav";
        const CliRun run = analyze("--wav '" + copy + "' '" + c.file + "'");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(c.site), std::string::npos) << run.err;
        EXPECT_EQ(lines_of(run.out).size() > 1, c.rows);
        EXPECT_FALSE(std::filesystem::exists(copy));
    }
}

} // namespace
