// The import: rate set-up before the pass, the offline pass over the new recording, the flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/analysis_state.h"
#include "files/file_import.h"
#include "tests/files/files_fixture.h"

namespace {

class FileImportTest : public FilesTest {
  protected:
    static std::string make(const std::string& name, double seconds) {
        const std::string path = files_dir() + "/" + name;
        ffmpeg_make("-f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=" +
                        std::to_string(seconds) + "' -af volume=4 -ac 2 -c:a pcm_s16le",
                    path);
        return path;
    }
};

TEST_F(FileImportTest, SetsTheAnalysisUpFor44100HzWhenItFollowsAnotherRate) {
    const std::string path = make("import10.wav", 10);
    struct Case {
        const char* name;
        int32_t rate; // 0: never set up
        bool stale;
    };
    for (const Case c : {Case{"not set up", 0, true}, Case{"48 kHz device", 48000, true},
                         Case{"44.1 kHz device", 44100, false}}) {
        SCOPED_TRACE(c.name);
        if (c.rate)
            analysis_setup(c.rate);
        else
            analysis.fft_size = 0;
        analysis.device_setup_stale.store(false);
        analysis.recording_enabled.store(false);
        analysis.play_pos.store(12345);
        import_audio_file(path);
        EXPECT_EQ(analysis.sample_rate, 44100);
        EXPECT_EQ(analysis.hop_size, 441);
        EXPECT_EQ(analysis.device_setup_stale.load(), c.stale);
        EXPECT_EQ(analysis.recorded_len.load(), 441000u);
        EXPECT_EQ(analysis.hop_index.load(), 1000u);
        EXPECT_TRUE(analysis.recording_enabled.load());
        EXPECT_EQ(analysis.play_pos.load(), 0u);
        EXPECT_TRUE(caught_failures().empty());
    }
}

TEST_F(FileImportTest, AnalysesEveryHopOfTheFile) {
    analysis.vol_threshold.store(7000);
    import_audio_file(make("import1.wav", 1));
    ASSERT_EQ(analysis.hop_index.load(), 100u);
    // Hops well inside the tone carry its level and a pitch near 220 Hz.
    for (uint32_t h = 30; h < 100; ++h) {
        EXPECT_GT(analysis.volume_history[h], 7000) << h;
        EXPECT_NEAR(analysis.pitch_history[h], 220.0, 2.0) << h;
    }
}

TEST_F(FileImportTest, ASecondShorterImportReplacesTheFirst) {
    import_audio_file(make("first.wav", 3));
    EXPECT_EQ(analysis.recorded_len.load(), 132300u);
    import_audio_file(make("second.wav", 1.5));
    EXPECT_EQ(analysis.recorded_len.load(), 66150u);
    EXPECT_EQ(analysis.hop_index.load(), 150u);
    EXPECT_EQ(analysis.hop_fill, 0);
}

// The import's down-mix averages the channels, so a full-scale stereo square keeps its sign
// instead of wrapping round as a plain 16-bit sum of the two channels would.
TEST_F(FileImportTest, AFullScaleStereoSquareKeepsItsSignInTheMonoMix) {
    const std::string path = files_dir() + "/square.wav";
    const std::string square = "0.9999*(2*lt(mod(t*100\\,1)\\,0.5)-1)";
    ffmpeg_make("-f lavfi -i 'aevalsrc=" + square + "|" + square + ":s=44100:d=0.2' -c:a pcm_s16le",
                path);
    import_audio_file(path);
    ASSERT_EQ(analysis.recorded_len.load(), 8820u);
    for (uint32_t k = 0; k < 8820; ++k) {
        const bool high_half = (k % 441) < 220;
        if (k % 441 == 220 || k % 441 == 0)
            continue; // the edges may fall either way after resampling
        ASSERT_GT(analysis.recording[k] * (high_half ? 1 : -1), 30000) << k;
    }
}

// A file that fails, or holds no sound, loses nothing: the recording, the histories and the
// counters stay sample for sample as they were, at 48 kHz too (no set-up for the file's rate).
TEST_F(FileImportTest, AFailedDecodeKeepsTheOldRecordingAndHistoriesAsTheyWere) {
    const std::string empty = files_dir() + "/no_sound.wav";
    ffmpeg_make("-f lavfi -i 'anullsrc=r=44100:cl=stereo' -t 0 -c:a pcm_s16le", empty);
    for (const bool at_44100 : {true, false}) {
        SCOPED_TRACE(at_44100 ? "after an import" : "a 48 kHz state");
        ASSERT_TRUE(import_audio_file(make("before.wav", 1)));
        if (!at_44100) analysis_setup(48000);
        analysis.play_pos.store(777);
        const std::vector<int16_t> samples(analysis.recording,
                                           analysis.recording + analysis.recorded_len.load());
        const std::vector<double> pitch = analysis.pitch_history;
        const std::vector<uint16_t> volume = analysis.volume_history;
        const uint32_t hops = analysis.hop_index.load();
        for (const std::string& bad : {files_dir() + "/does_not_exist.mp3", empty}) {
            SCOPED_TRACE(bad);
            caught_failures().clear();
            EXPECT_FALSE(import_audio_file(bad));
            EXPECT_LE(caught_failures().size(), 1u);
            ASSERT_EQ(analysis.recorded_len.load(), samples.size());
            EXPECT_TRUE(std::equal(samples.begin(), samples.end(), analysis.recording));
            ASSERT_EQ(analysis.pitch_history.size(), pitch.size());
            EXPECT_EQ(std::memcmp(analysis.pitch_history.data(), pitch.data(),
                                  pitch.size() * sizeof(double)),
                      0); // bit for bit: a hop without a lag holds NaN
            EXPECT_EQ(analysis.volume_history, volume);
            EXPECT_EQ(analysis.hop_index.load(), hops);
            EXPECT_EQ(analysis.play_pos.load(), 777u);
            EXPECT_EQ(analysis.sample_rate, at_44100 ? 44100 : 48000);
        }
    }
}

} // namespace
