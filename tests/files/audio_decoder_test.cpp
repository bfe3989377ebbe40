// Decoding real files made by ffmpeg: exact sample counts, conversion to 44100 Hz mono, the
// growth of the recording, and the bad-input set (each reported once with its site, 0 bytes).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>

extern "C" {
#include <libavutil/error.h>
}

#include "engine/analysis_state.h"
#include "files/audio_decoder.h"
#include "files/wav_writer.h"
#include "tests/files/files_fixture.h"

namespace {

// Runs generated sound files, damaged ones and inputs that are no sound at all through
// decode_audio_file, which leaves 16-bit mono samples in the global analysis.recording and returns
// their size in bytes. The tests build an input with ffmpeg_make, write_bytes or a file system
// call, decode it, then halve the byte count to get samples for crossing_rate and peak. Failure
// reports gather in caught_failures(), so a loop clears that list before each decode it checks.
// The recording is shared and overwritten, so its samples must be checked before the next decode.
class AudioDecoderTest : public FilesTest {};

// A stereo 440 Hz sine at half scale in both channels, so its mono average peaks at 16384.
std::string sine_source(int rate, double seconds) {
    const std::string wave = "0.5*sin(2*PI*440*t)";
    // The bar separates the expressions of the two channels, which makes the source stereo. The
    // single quotes keep a shell from acting on the bar and the parentheses.
    return "-f lavfi -i 'aevalsrc=" + wave + "|" + wave + ":s=" + std::to_string(rate) +
           ":d=" + std::to_string(seconds) + "'";
}

// Rises through zero per second of the decoded samples (with a margin against coding noise):
// the frequency at 44100 Hz.
double crossing_rate(uint32_t n) {
    const int16_t* s = analysis.recording;
    uint32_t rises = 0, first = 0, last = 0;
    bool below = false;
    for (uint32_t k = 0; k < n; ++k) {
        // A rise counts once the signal has been under -2000 and then passes 2000, so small noise
        // around zero cannot count twice. A sine that starts at zero has its first rise skipped,
        // because below is still false there.
        if (s[k] < -2000) below = true;
        if (below && s[k] > 2000) {
            below = false;
            if (rises++ == 0) first = k;
            last = k;
        }
    }
    // Between the first and last rise lie rises - 1 whole periods. Two seconds of 440 Hz give 879
    // counted rises about 88000 samples apart, and 878 * 44100 / 88000 is 440.0. Fewer than two
    // rises return 0, which avoids a division by zero and the wrap of rises - 1 when rises is 0.
    return rises < 2 ? 0.0 : (rises - 1) * 44100.0 / (last - first);
}

int16_t peak(uint32_t n) {
    // Takes the largest positive sample, not the largest magnitude.
    return *std::max_element(analysis.recording, analysis.recording + n);
}

TEST_F(AudioDecoderTest, EveryFormatArrivesAs44100HzMono16BitWithItsExactLength) {
    struct Case {
        const char* name;
        std::string args; // after the source
        uint32_t samples;
        uint32_t padding; // lossy formats may end on a whole frame
        // Half of full scale, used by the cases that give no value of their own. In six_ch.wav the
        // tone fills two of six channels, and the mix to mono leaves about 0.414 of it: 16384 *
        // 0.414 is near 6786.
        int16_t peak = 16384;
    };
    // Two seconds at the output rate, 2 * 44100, whatever rate the file itself has: the 48000 Hz
    // and 22050 Hz cases must come out at this length too.
    const uint32_t two_s = 88200;
    const Case cases[] = {
        {"wav_s16.wav", "-c:a pcm_s16le", two_s, 0},
        {"wav_u8.wav", "-c:a pcm_u8", two_s, 0},
        {"wav_s24.wav", "-c:a pcm_s24le", two_s, 0},
        {"wav_f32.wav", "-c:a pcm_f32le", two_s, 0},
        {"wav_f64.wav", "-c:a pcm_f64le", two_s, 0},
        {"six_ch.wav", "-ac 6 -c:a pcm_s16le", two_s, 0, 6786}, // front pair of six, mixed down
        {"rate48k.wav", "-ar 48000 -c:a pcm_s16le", two_s, 0},
        {"rate22k.flac", "-ar 22050 -c:a flac", two_s, 0},
        {"mp3.mp3", "-c:a libmp3lame -b:a 192k", two_s, 0},
        {"vorbis.ogg", "-c:a libvorbis", two_s, 0},
        {"opus.opus", "-c:a libopus -b:a 128k", two_s, 0},
        {"flac.flac", "-c:a flac", two_s, 0},
        {"aac.m4a", "-c:a aac -b:a 192k", two_s, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files_dir() + "/" + c.name;
        ffmpeg_make(sine_source(44100, 2) + " " + c.args, path);
        caught_failures().clear();
        const uint32_t bytes = decode_audio_file(path);
        EXPECT_TRUE(caught_failures().empty());
        EXPECT_EQ(bytes % 2, 0u);
        // With a padding of 0 this and the next check together demand exactly 88200 samples. The
        // AAC case may run to 89224, one frame of 1024 more.
        EXPECT_GE(bytes / 2, c.samples);
        EXPECT_LE(bytes / 2, c.samples + c.padding);
        EXPECT_NEAR(crossing_rate(bytes / 2), 440.0, 1.0);
        // The 700 leaves room for lossy coding and resampling, yet a mix that added the channels
        // instead of averaging them would come out near 32767 and fail.
        EXPECT_NEAR(peak(bytes / 2), c.peak, 700);
    }
}

// Every container format that holds audio directly opens (the decoder refuses all others).
TEST_F(AudioDecoderTest, EveryAudioContainerOpens) {
    struct Case {
        const char* name;
        const char* args; // after the source
    };
    const Case cases[] = {
        {"wavpack.wv", "-c:a wavpack"},
        {"pcm.aiff", "-c:a pcm_s16be"},
        {"pcm.au", "-c:a pcm_s16be"},
        {"alac.caf", "-c:a alac"},
        {"pcm.w64", "-c:a pcm_s16le"},
        {"tta.tta", "-c:a tta"},
        {"flac.mka", "-c:a flac"},
        {"opus.webm", "-c:a libopus"},
        {"wma.wma", "-c:a wmav2"},
        {"pcm.avi", "-c:a pcm_s16le"},
        {"mp2.mpg", "-c:a mp2"},
        {"mp2.ts", "-c:a mp2"},
        {"adts.aac", "-c:a aac"},
        {"ac3.ac3", "-c:a ac3"},
        {"mp3.flv", "-c:a libmp3lame"},
        {"mlp.mlp", "-strict -2 -c:a mlp"},
        {"dts.dts", "-strict -2 -ar 48000 -c:a dca"},
        {"gsm.gsm", "-ar 8000 -ac 1 -c:a libgsm"},
        {"pcm.voc", "-c:a pcm_u8"},
        {"pcm.nut", "-c:a pcm_s16le"},
        {"ac3.rm", "-c:a ac3"},
        {"speex.spx", "-ar 16000 -ac 1 -c:a libspeex -f ogg"},
        {"pcm.mov", "-c:a pcm_s16le"},
        {"aac.3gp", "-c:a aac"},
        {"pcm.sox", "-c:a pcm_s32le"},
        {"mp2.mp2", "-c:a mp2"},
        {"truehd.thd", "-strict -2 -ar 48000 -c:a truehd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files_dir() + "/" + c.name;
        ffmpeg_make(sine_source(44100, 1) + " " + c.args, path);
        caught_failures().clear();
        const uint32_t n = decode_audio_file(path) / 2;
        EXPECT_TRUE(caught_failures().empty());
        // The bounds are 41895 and 48510 samples, wide because containers and codecs may trim or
        // pad the ends by whole frames. The test is about opening the format; exact lengths are
        // checked in the test above.
        EXPECT_GE(n, 44100u * 95 / 100);
        EXPECT_LE(n, 44100u * 110 / 100);
        EXPECT_NEAR(crossing_rate(n), 440.0, 2.0);
    }
}

TEST_F(AudioDecoderTest, TenSecondsOfCdStereoGive882000Bytes) {
    const std::string path = files_dir() + "/ten.wav";
    ffmpeg_make(sine_source(44100, 10) + " -c:a pcm_s16le", path);
    // 10 s * 44100 samples * 2 bytes. The stereo source holds twice as much, 1764000 bytes, and
    // the mix to mono halves it.
    EXPECT_EQ(decode_audio_file(path), 882000u);
}

TEST_F(AudioDecoderTest, StereoIsAveragedIntoMono) {
    const std::string path = files_dir() + "/lr.wav";
    // Dividing by 32768 makes the 16-bit samples exactly 1000 on the left and 3000 on the right.
    // Their average is 2000, while a sum would be 4000 and a single channel 1000 or 3000.
    ffmpeg_make("-f lavfi -i 'aevalsrc=1000/32768|3000/32768:s=44100:d=0.1' -c:a pcm_s16le", path);
    const uint32_t n = decode_audio_file(path) / 2;
    // Must stop the test on a wrong length: with n at 0 the index n - 1 below would wrap to
    // 4294967295.
    ASSERT_EQ(n, 4410u);
    EXPECT_EQ(analysis.recording[0], 2000);
    EXPECT_EQ(analysis.recording[n - 1], 2000);
}

TEST_F(AudioDecoderTest, SoundTrackOfAVideoIsDecoded) {
    struct Case {
        const char* name;
        std::string args;
    };
    // The picture is the first input in both cases, so the decoder has to find the sound among
    // several streams. The second case also needs its 48000 Hz track resampled.
    const Case cases[] = {
        {"video.mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 " + sine_source(44100, 2) +
                          " -c:v mpeg4 -c:a aac -shortest"},
        {"video.mxf", "-f lavfi -i testsrc=size=720x576:rate=25:duration=2 " +
                          sine_source(48000, 2) + " -c:v mpeg2video -c:a pcm_s16le -shortest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files_dir() + "/" + c.name;
        ffmpeg_make(c.args, path);
        caught_failures().clear();
        const uint32_t n = decode_audio_file(path) / 2;
        EXPECT_TRUE(caught_failures().empty());
        // AAC works in frames of 1024 samples and -shortest cuts on packet bounds, so the length
        // may fall one frame short or run two over.
        EXPECT_GE(n, 88200u - 1024);
        EXPECT_LE(n, 88200u + 2048);
        EXPECT_NEAR(crossing_rate(n), 440.0, 1.0);
    }
}

TEST_F(AudioDecoderTest, TwentySecondsGrowTheRecordingOnceTo2MiB) {
    const std::string path = files_dir() + "/twenty.flac";
    ffmpeg_make(sine_source(48000, 20) + " -c:a flac", path);
    // 20 s at 48000 Hz are 960000 samples, which become 882000 at 44100 Hz, or 1764000 bytes. That
    // is more than the initial 1048576 and fits in 2097152, so one growth is enough.
    EXPECT_EQ(decode_audio_file(path), 1764000u);
    EXPECT_EQ(analysis.recording_capacity.load(), 2097152u);
}

TEST_F(AudioDecoderTest, AFileLongerThanTheLimitStopsThereWithOneReport) {
    const std::string path = files_dir() + "/long.wav";
    ffmpeg_make(sine_source(44100, 20) + " -c:a pcm_s16le", path);
    // The second argument caps the recording. The file needs 1764000 bytes, so the decoder fills
    // the first step, cannot grow past it, and keeps what it has: the result is the full limit,
    // not 0.
    EXPECT_EQ(decode_audio_file(path, RECORDING_STEP), RECORDING_STEP);
    ASSERT_EQ(caught_failures().size(), 1u);
    EXPECT_EQ(caught_failures()[0].code, uint32_t(EFBIG));
    EXPECT_EQ(caught_failures()[0].line, SITE_RECORDING_GROWTH);
    EXPECT_EQ(analysis.recording_capacity.load(), RECORDING_STEP);
}

TEST_F(AudioDecoderTest, NoRecordingBufferIsReported) {
    // The pointer is cleared after the free so that nobody uses or frees the old block again; the
    // null is what the decoder has to notice.
    std::free(analysis.recording);
    analysis.recording = nullptr;
    EXPECT_EQ(decode_audio_file(files_dir() + "/ten.wav"), 0u);
    ASSERT_EQ(caught_failures().size(), 1u);
    EXPECT_EQ(caught_failures()[0].line, SITE_CONSTRUCT_SINK);
    // Gives the shared analysis state a buffer again, since this test took it away.
    reset_recording();
}

// A WAV header for sample_count samples with the declared data size replaced.
std::string wav_with_data_size(uint32_t samples, uint32_t declared_bytes) {
    const WavHeader h = wav_header(samples, 44100);
    std::string b(h.begin(), h.end());
    // The size of the data chunk sits at offset 40 of the 44-byte header, lowest byte first.
    for (int k = 0; k < 4; ++k)
        b[40 + k] = static_cast<char>(declared_bytes >> (8 * k));
    // The RIFF size at offset 4 counts everything after the first 8 bytes, that is 36 header bytes
    // plus the data. The sum is 32-bit and wraps: a declared 0xFFFFFFF0 gives 20.
    for (int k = 0; k < 4; ++k)
        b[4 + k] = static_cast<char>((declared_bytes + 36) >> (8 * k));
    std::string data(2 * samples, '\0');
    // Sets the high byte of each sample, so the data is a repeating ramp from 0 to 63 * 256 =
    // 16128 and not silence.
    for (uint32_t k = 0; k < samples; ++k)
        data[2 * k + 1] = static_cast<char>(k % 64);
    return b + data;
}

TEST_F(AudioDecoderTest, BadInputIsReportedOnceWithItsSiteAndYieldsNothing) {
    const std::string dir = files_dir();
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::string noise(65536, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    write_bytes(dir + "/empty.wav", "");
    write_bytes(dir + "/noise.mp3", noise);
    write_bytes(dir + "/text.wav", "This is not a sound file.\nJust some text.\n");
    // 30 bytes end inside the format chunk, whose fields run from offset 20 to 35.
    write_bytes(dir + "/header_cut.wav", wav_with_data_size(0, 0).substr(0, 30));
    std::string zero_channels = wav_with_data_size(100, 200);
    zero_channels[22] = 0;
    write_bytes(dir + "/zero_channels.wav", zero_channels);
    std::string zero_rate = wav_with_data_size(100, 200);
    // Clears the sample rate at 24 to 27 and the byte rate at 28 to 31, so neither field offers a
    // usable rate.
    for (int k = 24; k < 32; ++k)
        zero_rate[k] = 0;
    write_bytes(dir + "/zero_rate.wav", zero_rate);
    std::string absurd_rate = wav_with_data_size(100, 200); // 1091236609 Hz
    // Stored lowest byte first, this reads as 0x410B2001, over a thousand million hertz. The
    // header still parses, so the refusal is expected later, when the format is set, with ERANGE.
    const unsigned char rate_bytes[4] = {0x01, 0x20, 0x0b, 0x41};
    for (int k = 0; k < 4; ++k)
        absurd_rate[24 + k] = static_cast<char>(rate_bytes[k]);
    write_bytes(dir + "/absurd_rate.wav", absurd_rate);
    ffmpeg_make("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4", dir + "/mute.mp4");
    std::filesystem::create_directories(dir + "/a_folder.wav");
    const std::string fifo = dir + "/fifo.wav";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string name;
        int32_t site;
        int error; // 0 when any error number will do
    };
    const Case cases[] = {
        {"empty.wav", SITE_RENDER_STREAM, AVERROR_INVALIDDATA},
        {"noise.mp3", SITE_RENDER_STREAM, 0},
        {"text.wav", SITE_RENDER_STREAM, AVERROR_INVALIDDATA},
        {"header_cut.wav", SITE_RENDER_STREAM, 0},
        {"zero_channels.wav", SITE_RENDER_STREAM, 0},
        {"zero_rate.wav", SITE_RENDER_STREAM, 0},
        {"absurd_rate.wav", SITE_SET_FORMAT, AVERROR(ERANGE)},
        {"mute.mp4", SITE_RENDER_STREAM, AVERROR_STREAM_NOT_FOUND},
        {"a_folder.wav", SITE_OPEN_SOURCE, AVERROR(EISDIR)},
        {"fifo.wav", SITE_OPEN_SOURCE, AVERROR(EINVAL)},
        {"missing.wav", SITE_OPEN_SOURCE, AVERROR(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caught_failures().clear();
        EXPECT_EQ(decode_audio_file(dir + "/" + c.name), 0u);
        ASSERT_EQ(caught_failures().size(), 1u);
        EXPECT_EQ(caught_failures()[0].line, c.site);
        // The text names the file: "...: empty.wav(sorvana.cpp:2838)".
        EXPECT_NE(caught_failures()[0].message.find(std::string(": ") + c.name + "(sorvana.cpp:"),
                  std::string::npos)
            << caught_failures()[0].message;
        if (c.error) {
            // FFmpeg's error numbers are negative while the reported code is unsigned, hence the
            // cast: AVERROR(ENOENT), -2 on Linux, is compared as 4294967294.
            EXPECT_EQ(caught_failures()[0].code, static_cast<uint32_t>(c.error));
        }
        EXPECT_EQ(analysis.recording_capacity.load(), RECORDING_STEP);
    }
}

// A constant-bitrate MP3 made free-format: every frame header's bitrate index set to 0 (the
// frames stay where they are, as a free-format encoder lays them out).
std::string free_format(const std::string& mp3) {
    static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    std::string bytes = mp3;
    for (size_t k = 0; k + 4 <= bytes.size();) {
        const auto b2 = static_cast<unsigned char>(bytes[k + 2]);
        const int index = b2 >> 4;
        // Stops at the first place that does not look like a frame start. Index 0 would give a
        // wrong step, and index 15 lies past the end of the 15-entry table.
        if (static_cast<unsigned char>(bytes[k]) != 0xFF || index == 0 || index == 15) break;
        bytes[k + 2] = static_cast<char>(b2 & 0x0F);
        // Frame length in bytes, with the padding bit taken from the header byte as it was read.
        // At 128 kbit/s, index 9, 144000 * 128 / 44100 is 417, so the next frame is 417 or 418
        // bytes on. The formula holds for 44100 Hz files.
        k += size_t(144000 * kbps[index] / 44100 + ((b2 >> 1) & 1));
    }
    return bytes;
}

TEST_F(AudioDecoderTest, FreeFormatMp3IsReportedAsAFormatNotSupported) {
    const std::string dir = files_dir();
    // No Xing frame and no ID3 tag, so that byte 0 is the first audio frame; free_format starts
    // there and would stop at once on a tag.
    ffmpeg_make(sine_source(44100, 3) + " -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0",
                dir + "/cbr.mp3");
    const std::string free = free_format(read_bytes(dir + "/cbr.mp3"));
    write_bytes(dir + "/free.mp3", free);
    // An empty ID3 tag in front: a 10-byte header whose last byte gives a body of 10 zero bytes.
    // The explicit length 10 is needed because the literal contains NULs.
    write_bytes(dir + "/free_tagged.mp3",
                std::string("ID3\x03\0\0\0\0\0\x0a", 10) + std::string(10, '\0') + free);
    for (const char* name : {"free.mp3", "free_tagged.mp3"}) {
        // One thread and eight must give the same single report.
        for (const unsigned threads : {1u, 8u}) {
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(threads));
            caught_failures().clear();
            EXPECT_EQ(decode_audio_file(dir + "/" + name, RECORDING_CAPACITY_MAX, {}, threads), 0u);
            ASSERT_EQ(caught_failures().size(), 1u);
            EXPECT_NE(caught_failures()[0].message.find(std::string("Free-format MP3 is not "
                                                                    "supported: ") +
                                                        name),
                      std::string::npos)
                << caught_failures()[0].message;
        }
    }
    caught_failures().clear();
    // Shows that the refusal comes from the changed bitrate index: the untouched file yields more
    // than two of its three seconds, 176400 bytes.
    EXPECT_GT(decode_audio_file(dir + "/cbr.mp3"), 44100u * 2 * 2) << "the file it was made from";
    EXPECT_TRUE(caught_failures().empty());
}

TEST_F(AudioDecoderTest, TruncatedOrOverclaimingFilesGiveWhatTheyHold) {
    const std::string dir = files_dir();
    // Headers that claim gigabytes over 1000 samples, and a cut in the middle of a sample.
    write_bytes(dir + "/claims_4g.wav", wav_with_data_size(1000, 0xFFFFFFF0u));
    write_bytes(dir + "/claims_2g.wav", wav_with_data_size(1000, 0x7FFFFFF0u));
    // One byte follows the 1000 whole samples, and it must not add half a sample to the result.
    write_bytes(dir + "/cut_sample.wav", wav_with_data_size(1000, 2000) + "\x01");
    const std::string mp3 = dir + "/whole.mp3";
    ffmpeg_make(sine_source(44100, 2) + " -c:a libmp3lame", mp3);
    const std::string whole = read_bytes(mp3);
    // The extra 77 bytes make it unlikely that the cut falls between two frames. Half of two
    // seconds is about 44100 samples, hence the range of 40000 to 48000 below.
    write_bytes(dir + "/cut.mp3", whole.substr(0, whole.size() / 2 + 77));

    struct Case {
        const char* name;
        uint32_t min_samples, max_samples;
    };
    const Case cases[] = {
        {"claims_4g.wav", 1000, 1000},
        {"claims_2g.wav", 1000, 1000},
        {"cut_sample.wav", 1000, 1000},
        {"cut.mp3", 40000, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caught_failures().clear();
        const uint32_t n = decode_audio_file(dir + "/" + c.name) / 2;
        EXPECT_GE(n, c.min_samples);
        EXPECT_LE(n, c.max_samples);
        EXPECT_TRUE(caught_failures().empty());
    }
}

TEST_F(AudioDecoderTest, RandomDamageToARealFileNeverCrashes) {
    const std::string dir = files_dir();
    const std::string source = dir + "/damage_source.ogg";
    ffmpeg_make(sine_source(44100, 1) + " -c:a libvorbis", source);
    const std::string clean = read_bytes(source);
    std::mt19937 random(777);
    for (int round = 0; round < 20; ++round) {
        std::string damaged = clean;
        for (int hit = 0; hit < 30; ++hit)
            damaged[random() % damaged.size()] = static_cast<char>(random());
        write_bytes(dir + "/damaged.ogg", damaged);
        caught_failures().clear();
        const uint32_t bytes = decode_audio_file(dir + "/damaged.ogg");
        EXPECT_LE(bytes, analysis.recording_capacity.load());
        EXPECT_LE(caught_failures().size(), 1u);
        // A failure reported at SITE_WAIT_COMPLETION may leave the sound decoded up to then. One
        // from another site must come with 0 bytes.
        if (!caught_failures().empty() && caught_failures()[0].line != SITE_WAIT_COMPLETION) {
            EXPECT_EQ(bytes, 0u);
        }
    }
}

} // namespace
