// sorvana-analyze's guide commands on real files: the guide printed as read, a take made with
// ffmpeg judged against it (CSV per note, the game rule), and the refusals.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/files/files_fixture.h"
#include "tests/files/guide_test_files.h"

namespace {

// A4 for a second from 0.5 s, then C5 for a second: the guide, and a take of two sines.
std::string make_files(std::string& take) {
    SmfTrack t;
    // With 480 ticks to the quarter and no tempo event, MIDI's default of 120 beats a minute
    // applies, so 480 ticks last 0.5 s and 960 last 1 s. The times are deltas: the notes span 0.5
    // to 1.5 s and 1.5 to 2.5 s.
    t.meta(0, 0x05, "la").on(480, 0, 69).off(960, 0, 69).on(0, 0, 72).off(960, 0, 72);
    const std::string guide = files_dir() + "/two_notes.mid";
    write_bytes(guide, smf_file(0, 480, {t}));
    take = files_dir() + "/two_notes.wav";
    // The commas inside the expression are escaped because a bare comma ends a filter in ffmpeg's
    // graph syntax. 523.2511 Hz is MIDI note 72, three semitones above 440.
    ffmpeg_make("-f lavfi -i 'aevalsrc=if(between(t\\,0.5\\,1.5)\\,0.6*sin(2*PI*440*t)\\,"
                "if(between(t\\,1.5\\,2.5)\\,0.6*sin(2*PI*523.2511*t)\\,0)):s=44100:d=3' "
                "-c:a pcm_s16le",
                take);
    return guide;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline yields no empty last line after a final newline, so a table of two notes counts as
    // three rows.
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(GuideCli, NotesAsReadAndATakeJudged) {
    std::string take;
    const std::string guide = make_files(take);
    const CliRun notes = run_cli(SORVANA_ANALYZE, "--guide-notes " + guide);
    ASSERT_EQ(notes.exit_code, 0) << notes.err;
    EXPECT_EQ(notes.out, "onset_s,offset_s,midi,lyric\n0.500000,1.500000,69,la\n"
                         "1.500000,2.500000,72,\n");

    const CliRun judged = run_cli(SORVANA_ANALYZE, "--guide " + guide + " " + take);
    ASSERT_EQ(judged.exit_code, 0) << judged.err;
    const auto rows = lines(judged.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "onset_s,offset_s,midi,lyric,voiced_pct,within_10c_pct,within_25c_pct,"
                       "within_50c_pct,median_cents,onset_ms,held_pct,vibrato_hz,vibrato_cents,"
                       "score");
    // A search from position 0 that returns 0 is a prefix test. The columns after it, such as the
    // median and the onset, are left open.
    EXPECT_EQ(rows[1].rfind("0.500,1.500,69,la,100.0,100.0,100.0,100.0,", 0), 0u) << rows[1];
    EXPECT_NE(judged.err.find("overall"), std::string::npos);

    const CliRun game = run_cli(SORVANA_ANALYZE, "--guide " + guide + " --usdx hard " + take);
    ASSERT_EQ(game.exit_code, 0) << game.err;
    EXPECT_EQ(game.out, "score\t10000\n");
    // A guide an octave above the take: right only with --octave-free.
    SmfTrack high;
    // 81 and 84 are 69 and 72 raised by 12 semitones.
    high.on(480, 0, 81).off(960, 0, 81).on(0, 0, 84).off(960, 0, 84);
    const std::string octave = files_dir() + "/octave_up.mid";
    write_bytes(octave, smf_file(0, 480, {high}));
    EXPECT_EQ(run_cli(SORVANA_ANALYZE, "--guide " + octave + " --usdx easy " + take).out,
              "score\t0\n");
    EXPECT_EQ(
        run_cli(SORVANA_ANALYZE, "--guide " + octave + " --usdx easy --octave-free " + take).out,
        "score\t10000\n");
}

TEST(GuideCli, BadGuidesAndUsageErrors) {
    std::string take;
    make_files(take);
    const std::string bad = files_dir() + "/bad.mid";
    write_bytes(bad, "MThd\x00\x00");
    const CliRun refused = run_cli(SORVANA_ANALYZE, "--guide-notes " + bad);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("bad.mid: "), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty());
    EXPECT_EQ(run_cli(SORVANA_ANALYZE, "--guide " + bad + " " + take).exit_code, 1);
    // Exit code 2 marks a wrong command line and 1 a guide that cannot be read. Here --usdx lacks
    // a guide; the next two calls lack a take and name an unknown level. Those two pass the bad
    // guide yet expect 2, so the arguments must be judged before the guide is.
    EXPECT_EQ(run_cli(SORVANA_ANALYZE, "--usdx hard " + take).exit_code, 2);
    EXPECT_EQ(run_cli(SORVANA_ANALYZE, "--guide " + bad).exit_code, 2);
    EXPECT_EQ(run_cli(SORVANA_ANALYZE, "--guide " + bad + " --usdx loud " + take).exit_code, 2);
}

} // namespace
