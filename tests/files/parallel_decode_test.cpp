// The decode on several threads against the decode on one, on real files made by ffmpeg: the
// same samples, one by one, for every codec that takes the segmented path and for plain WAV
// files read directly, and the single-threaded decode for the streams that can take neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/analysis_state.h"
#include "files/audio_decoder.h"
#include "files/segmented_decode.h"
#include "files/wav_direct.h"
#include "tests/files/files_fixture.h"

namespace {

class ParallelDecodeTest : public FilesTest {};

// A glide with a pulsing level in one channel, a tone with noise in the other: every band of the
// coders carries something, and the two channels differ.
std::string source(int rate, int seconds) {
    const std::string r = std::to_string(rate), d = std::to_string(seconds);
    return "-f lavfi -i 'aevalsrc=0.4*sin(2*PI*(220+110*sin(2*PI*0.3*t))*t)*(0.6+0.4*lt(mod(t\\,"
           "0.5)\\,0.1))|0.3*sin(2*PI*330*t)+0.05*(random(0)-0.5):s=" +
           r + ":d=" + d + "'";
}

std::vector<int16_t> decode_on(const std::string& path, unsigned threads) {
    caught_failures().clear();
    const uint32_t bytes = decode_audio_file(path, RECORDING_CAPACITY_MAX, {}, threads);
    EXPECT_TRUE(caught_failures().empty());
    return {analysis.recording, analysis.recording + bytes / 2};
}

// The segmented decode of the file's best audio stream by itself, as decode_audio_file opens it.
struct Segmented {
    SegmentedOutcome outcome = SegmentedOutcome::Unsuitable;
    bool suits = false;
    std::vector<int16_t> samples;
};

// With forced, that pre-roll in place of the list's, for any decoder.
Segmented decode_in_segments_of(const std::string& path, unsigned threads,
                                std::optional<SegmentPreRoll> forced = std::nullopt) {
    Segmented out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    const AVCodec* codec = nullptr;
    const int stream = avformat_find_stream_info(format, nullptr) < 0
                           ? -1
                           : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    const std::optional<SegmentPreRoll> listed =
        stream >= 0 ? segment_pre_roll(format->streams[stream]->codecpar, codec) : std::nullopt;
    out.suits = listed.has_value();
    if (const std::optional<SegmentPreRoll> roll = forced ? forced : listed) {
        int read_error = 0;
        out.outcome = decode_in_segments(
            format, stream, codec, *roll, threads,
            [&](const int16_t* s, uint32_t len) {
                out.samples.insert(out.samples.end(), s, s + len / 2);
                return true;
            },
            {}, read_error);
        EXPECT_EQ(read_error, 0);
    }
    avformat_close_input(&format);
    return out;
}

TEST_F(ParallelDecodeTest, SegmentsGiveTheSamplesOfTheSingleDecode) {
    struct Case {
        const char* name;
        std::string args; // after the source
        bool segmented;   // takes the segmented path (else one thread decodes it)
        int rate = 44100, seconds = 20;
    };
    const Case cases[] = {
        {"cbr.mp3", "-c:a libmp3lame -b:a 128k", true},
        {"vbr.mp3", "-c:a libmp3lame -q:a 2", true},
        {"low.mp3", "-c:a libmp3lame -b:a 32k", true, 44100, 45}, // the reservoir spans frames
        {"mono.mp3", "-ac 1 -c:a libmp3lame -b:a 64k", true},
        {"layer2.mp2", "-c:a mp2 -b:a 192k", false}, // its decoder carries a rounding error
        {"vorbis.ogg", "-c:a libvorbis -q:a 4", true},
        {"flac.flac", "-c:a flac", true},
        {"alac.m4a", "-c:a alac", true},
        {"wavpack.wv", "-c:a wavpack", true},
        {"tta.tta", "-c:a tta", true},
        {"dts.dts", "-c:a dca -strict -2", false}, // its filters carry state across frames
        {"dts.mkv", "-c:a dca -strict -2", false},
        {"aac.m4a", "-c:a aac -b:a 128k", false}, // noise substitution keeps a state for ever
        {"rate48k.mp3", "-c:a libmp3lame -b:a 128k", false, 48000}, // the resampler's history
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files_dir() + "/" + c.name;
        ffmpeg_make(source(c.rate, c.seconds) + " " + c.args, path);
        const std::vector<int16_t> single = decode_on(path, 1);
        ASSERT_GT(single.size(), size_t(44100) * (c.seconds - 1));
        for (const unsigned threads : {3u, 8u}) {
            SCOPED_TRACE(threads);
            const Segmented direct = decode_in_segments_of(path, threads);
            EXPECT_EQ(direct.suits, c.segmented);
            if (c.segmented) {
                EXPECT_EQ(direct.outcome, SegmentedOutcome::Decoded);
                EXPECT_TRUE(direct.samples == single) << direct.samples.size() << " samples";
            }
            const std::vector<int16_t> through = decode_on(path, threads);
            EXPECT_TRUE(through == single) << through.size() << " samples";
        }
    }
}

bool reads_directly(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    WavData data;
    const bool direct =
        avformat_find_stream_info(format, nullptr) >= 0 && wav_direct_suits(format, 0, path, data);
    avformat_close_input(&format);
    return direct;
}

// Silence compresses to a few bytes per packet: the segments are cut by the packets'
// durations as well as their size (so a segment's output stays small), and give the samples of
// the single decode.
TEST_F(ParallelDecodeTest, AHighlyCompressedStreamIsCutByDuration) {
    const std::string path = files_dir() + "/silence.flac";
    ffmpeg_make("-f lavfi -i 'aevalsrc=0.001*sin(2*PI*440*t)*lt(mod(t\\,200)\\,0.01)|0:s=44100:"
                "d=1200' -c:a flac -frame_size 65535",
                path);
    ASSERT_LT(read_bytes(path).size(), size_t(1) << 20);
    const std::vector<int16_t> single = decode_on(path, 1);
    ASSERT_EQ(single.size(), size_t(44100) * 1200);
    for (const unsigned threads : {3u, 15u}) {
        SCOPED_TRACE(threads);
        const Segmented direct = decode_in_segments_of(path, threads);
        EXPECT_EQ(direct.outcome, SegmentedOutcome::Decoded);
        EXPECT_TRUE(direct.samples == single);
    }
}

// DTS at 44.1 kHz, whose decoder carries filter state from frame to frame although its codec is
// flagged intra-only: raw, in Matroska and as IEC 61937 in a 16-bit WAV (a DTS-CD rip). It
// decodes on one thread; forced into segments, the overlap check catches it.
TEST_F(ParallelDecodeTest, DtsDecodesOnOneThreadAndTheOverlapCheckCatchesItsSegments) {
    const std::string tone = "-f lavfi -i \"aevalsrc='0.4*sin(2*PI*t*(200+100*floor(mod(t\\,2))))|"
                             "0.4*sin(2*PI*t*330)':s=44100:d=6\" -c:a dca -strict -2";
    const std::string dts = files_dir() + "/tone.dts", mkv = files_dir() + "/tone.mkv";
    const std::string spdif = files_dir() + "/tone.spdif", wav = files_dir() + "/tone_dts.wav";
    ffmpeg_make(tone, dts);
    ffmpeg_make(tone, mkv);
    ffmpeg_make("-i '" + dts + "' -c copy -f spdif", spdif);
    ffmpeg_make("-f s16le -ar 44100 -ac 2 -i '" + spdif + "' -c:a pcm_s16le", wav);
    for (const std::string& path : {dts, mkv, wav}) {
        SCOPED_TRACE(path);
        const std::vector<int16_t> single = decode_on(path, 1);
        ASSERT_GT(single.size(), size_t(44100) * 5);
        for (const unsigned threads : {2u, 4u, 8u}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(decode_on(path, threads) == single);
            const Segmented unchecked = decode_in_segments_of(path, threads, SegmentPreRoll{});
            EXPECT_FALSE(unchecked.suits);
            EXPECT_FALSE(unchecked.samples == single) << "segments without a check go wrong";
            // One packet decoded by a fresh decoder differs: the segments are refused. Two
            // warm-up packets bring it to the single decode's state, which the check confirms.
            EXPECT_EQ(decode_in_segments_of(path, threads, SegmentPreRoll{1, 1}).outcome,
                      SegmentedOutcome::Unsuitable);
            const Segmented warmed = decode_in_segments_of(path, threads, SegmentPreRoll{4, 2});
            EXPECT_TRUE(warmed.outcome == SegmentedOutcome::Unsuitable || warmed.samples == single);
        }
    }
}

// Appends a chunk after the data chunk; the RIFF size is left as it was.
void append_chunk(const std::string& path) {
    write_bytes(path, read_bytes(path) + std::string("LIST\x06\0\0\0INFOxy", 14));
}

TEST_F(ParallelDecodeTest, PlainWavReadsDirectlyAsTheDecoderReadsIt) {
    // Full-scale noise in both channels: every pair of samples averages as the converter does.
    const std::string noise = "-f lavfi -i 'aevalsrc=2*random(0)-1|2*random(1)-1:s=44100:d=12'";
    struct Case {
        const char* name;
        std::string args;
        bool direct;
        size_t cut = 0; // bytes taken off the end (the data chunk then claims more than is there)
        bool chunk_after = false;
    };
    const Case cases[] = {
        {"stereo.wav", noise + " -c:a pcm_s16le", true},
        {"mono.wav", noise + " -ac 1 -c:a pcm_s16le", true},
        {"titled.wav", noise + " -metadata title=x -c:a pcm_s16le", true}, // LIST before data
        {"trailer.wav", noise + " -c:a pcm_s16le", true, 0, true},
        {"cut.wav", noise + " -c:a pcm_s16le", true, 1001},
        {"tone.wav", source(44100, 20) + " -c:a pcm_s16le", true},
        {"rate48k.wav", source(48000, 5) + " -c:a pcm_s16le", false},
        {"s24.wav", source(44100, 5) + " -c:a pcm_s24le", false},
        {"six.wav", source(44100, 5) + " -ac 6 -c:a pcm_s16le", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files_dir() + "/" + c.name;
        ffmpeg_make(c.args, path);
        if (c.cut) {
            const std::string bytes = read_bytes(path);
            write_bytes(path, bytes.substr(0, bytes.size() - c.cut));
        }
        if (c.chunk_after) append_chunk(path);
        EXPECT_EQ(reads_directly(path), c.direct);
        const std::vector<int16_t> single = decode_on(path, 1);
        ASSERT_GT(single.size(), size_t(44100) * 4);
        for (const unsigned threads : {3u, 8u}) {
            SCOPED_TRACE(threads);
            const std::vector<int16_t> through = decode_on(path, threads);
            EXPECT_TRUE(through == single) << through.size() << " of " << single.size();
        }
    }
}

// A 16-bit WAV at 44100 Hz whose data chunk holds these bytes.
std::string pcm16_wav(int channels, const std::string& data) {
    const auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const std::string fmt = u16(1) + u16(uint16_t(channels)) + u32(44100) +
                            u32(44100 * 2 * uint32_t(channels)) + u16(uint16_t(2 * channels)) +
                            u16(16);
    const std::string body =
        "WAVEfmt " + u32(16) + fmt + "data" + u32(uint32_t(data.size())) + data;
    return "RIFF" + u32(uint32_t(body.size())) + body;
}

// A data chunk that ends within a frame: the part frame holds no sample, on one thread (the
// decoder) as on several (the direct reader); no complete frame is an empty recording.
TEST_F(ParallelDecodeTest, APartFrameHoldsNoSampleOnEveryPath) {
    struct Case {
        const char* name;
        int channels;
        std::string data;
        uint32_t samples;
    };
    const Case cases[] = {
        {"none", 2, "", 0},
        {"one byte", 2, "\x01", 0},
        {"three bytes", 2, "abc", 0},
        {"one byte mono", 1, "\x01", 0},
        {"frame and three", 2, std::string("\x10\x00\x30\x00xyz", 7), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files_dir() + "/part_frame.wav";
        write_bytes(path, pcm16_wav(c.channels, c.data));
        for (const unsigned threads : {1u, 8u}) {
            SCOPED_TRACE(threads);
            reset_recording();
            caught_failures().clear();
            EXPECT_EQ(decode_audio_file(path, RECORDING_CAPACITY_MAX, {}, threads), c.samples * 2);
            EXPECT_TRUE(caught_failures().empty());
        }
    }
}

// A damaged stretch in the middle: a packet that does not decode makes the segments give up,
// and the file decodes on one thread with what the single decode makes of it.
TEST_F(ParallelDecodeTest, ADamagedStreamDecodesAsOnOneThread) {
    const std::string path = files_dir() + "/damaged.mp3";
    ffmpeg_make(source(44100, 30) + " -c:a libmp3lame -b:a 128k", path);
    std::string bytes = read_bytes(path);
    for (size_t k = bytes.size() / 2; k < bytes.size() / 2 + 3000; ++k)
        bytes[k] = static_cast<char>(k * 7919);
    write_bytes(path, bytes);
    const std::vector<int16_t> single = decode_on(path, 1);
    ASSERT_GT(single.size(), size_t(44100) * 29);
    EXPECT_TRUE(decode_on(path, 8) == single);
}

// The progress of a parallel decode rises to the end; a callback that says stop ends it with a
// part of the single decode's samples from the start, and no report.
TEST_F(ParallelDecodeTest, ProgressAndStopping) {
    for (const char* name : {"stopped.mp3", "stopped.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = files_dir() + "/" + name;
        ffmpeg_make(source(44100, 20), path);
        const std::vector<int16_t> single = decode_on(path, 1);
        std::vector<double> seen;
        decode_audio_file(
            path, RECORDING_CAPACITY_MAX,
            [&](double f) {
                seen.push_back(f);
                return true;
            },
            8);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_NEAR(seen.back(), 1.0, 0.01);
        for (const int calls : {1, 2, 50, 400}) {
            SCOPED_TRACE(calls);
            reset_recording();
            caught_failures().clear();
            int left = calls;
            const uint32_t bytes = decode_audio_file(
                path, RECORDING_CAPACITY_MAX, [&](double) { return --left > 0; }, 8);
            EXPECT_TRUE(caught_failures().empty());
            ASSERT_LE(bytes / 2, single.size());
            EXPECT_TRUE(
                std::equal(analysis.recording, analysis.recording + bytes / 2, single.begin()));
        }
    }
}

// The recording's limit cuts the parallel decodes where it cuts the single one, with one report.
TEST_F(ParallelDecodeTest, TheLimitStopsAtTheSameSample) {
    for (const char* name : {"long.flac", "long.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = files_dir() + "/" + name;
        ffmpeg_make(source(44100, 20), path);
        std::vector<int16_t> first;
        for (const unsigned threads : {1u, 8u}) {
            SCOPED_TRACE(threads);
            reset_recording();
            caught_failures().clear();
            EXPECT_EQ(decode_audio_file(path, RECORDING_STEP, {}, threads), RECORDING_STEP);
            EXPECT_EQ(caught_failures().size(), 1u);
            EXPECT_EQ(analysis.recording_capacity.load(), RECORDING_STEP);
            const std::vector<int16_t> got(analysis.recording,
                                           analysis.recording + RECORDING_STEP / 2);
            if (first.empty())
                first = got;
            else
                EXPECT_TRUE(got == first);
        }
    }
}

} // namespace
