// Files that name other files or streams to open (HLS playlists, concatenation lists) are
// refused as an unknown format, whatever their name. Each decode runs in a child process under a
// time limit and a memory limit, so a playlist that is followed fails the test instead of
// hanging ctest or filling the machine's memory.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavutil/error.h>
}

#include "files/audio_decoder.h"
#include "tests/files/files_fixture.h"

namespace {

constexpr auto TIME_LIMIT = std::chrono::seconds(10);
constexpr long MEMORY_LIMIT_KIB = 512 * 1024; // above the child's size at the fork

class PlaylistRefusal : public FilesTest {};

struct ChildResult {
    uint32_t bytes = 0;
    uint32_t reports = 0;
    uint32_t code = 0;
    int32_t site = 0;
};

enum class End { finished, time_limit, memory_limit, died };

const char* end_text(End e) {
    switch (e) {
    case End::finished:
        return "finished";
    case End::time_limit:
        return "killed at the time limit";
    case End::memory_limit:
        return "killed at the memory limit";
    case End::died:
        return "died";
    }
    return "";
}

long rss_kib_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Decodes path in a child process and hands back its result, or kills the child when it runs
// past the time limit or grows past the memory limit.
End decode_in_child(const std::string& path, ChildResult& result) {
    int fds[2];
    if (::pipe(fds) != 0) return End::died;
    const pid_t pid = ::fork();
    if (pid < 0) return End::died;
    if (pid == 0) {
        ::close(fds[0]);
        caught_failures().clear();
        ChildResult r;
        r.bytes = decode_audio_file(path);
        r.reports = static_cast<uint32_t>(caught_failures().size());
        if (!caught_failures().empty()) {
            r.code = caught_failures()[0].code;
            r.site = caught_failures()[0].line;
        }
        const bool sent = ::write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    const long start_kib = rss_kib_of(pid);
    const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    End end = End::died;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            end = ::read(fds[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result)
                      ? End::finished
                      : End::died;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            end = End::time_limit;
            break;
        }
        if (rss_kib_of(pid) > start_kib + MEMORY_LIMIT_KIB) {
            end = End::memory_limit;
            break;
        }
    }
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return end;
}

void write_text(const std::string& path, const std::string& text) {
    std::filesystem::remove(path);
    write_bytes(path, text);
}

void make_fifo(const std::string& path) {
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

TEST_F(PlaylistRefusal, PlaylistsAreRefusedAsAnUnknownFormatWithoutOpeningWhatTheyName) {
    const std::string dir = files_dir() + "/playlists";
    std::filesystem::create_directories(dir);
    // A real sound file for the playlists to point at: followed, it would decode.
    const std::string other = dir + "/other.wav";
    ffmpeg_make("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a pcm_s16le",
                other);
    make_fifo(dir + "/pipe.wav");
    const std::string ts_segment = dir + "/segment.ts";
    ffmpeg_make("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a mp2 -f mpegts",
                ts_segment);

    struct Case {
        const char* name; // the hostile file, named like a sound file
        std::string text;
    };
    const Case cases[] = {
        // A master playlist whose only variant is itself: memory grows without end.
        {"song.mp3", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nsong.mp3\n"},
        // A live media playlist (no end tag): reloaded and waited on for ever.
        {"live.wav",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\nsegment.ts\n"},
        // A FIFO named inside: opening it blocks until a writer comes.
        {"hls_fifo.mp3",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\npipe.wav\n#EXT-X-ENDLIST\n"},
        {"concat_fifo.wav", "ffconcat version 1.0\nfile 'pipe.wav'\n"},
        // Other local files, by relative and by absolute path.
        {"hls_relative.flac",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsegment.ts\n#EXT-X-ENDLIST\n"},
        {"hls_absolute.ogg",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + ts_segment + "\n#EXT-X-ENDLIST\n"},
        {"concat_relative.wav", "ffconcat version 1.0\nfile 'other.wav'\n"},
        {"concat_absolute.m4a", "ffconcat version 1.0\nfile '" + other + "'\n"},
        {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsegment.ts\n"},
        {"list.ffconcat", "ffconcat version 1.0\nfile 'other.wav'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        write_text(path, c.text);
        ChildResult r;
        const End end = decode_in_child(path, r);
        EXPECT_STREQ(end_text(end), "finished");
        if (end != End::finished) continue;
        EXPECT_EQ(r.bytes, 0u);
        EXPECT_EQ(r.reports, 1u);
        EXPECT_EQ(r.site, SITE_RENDER_STREAM);
        EXPECT_EQ(r.code, static_cast<uint32_t>(AVERROR_INVALIDDATA));
    }
    // What the playlists name decodes on its own through the same watchdog: the refusals above
    // are the format check, not a broken helper.
    for (const std::string& named : {other, ts_segment}) {
        SCOPED_TRACE(named);
        ChildResult r;
        ASSERT_STREQ(end_text(decode_in_child(named, r)), "finished");
        EXPECT_EQ(r.reports, 0u);
        EXPECT_GE(r.bytes, 2u * 44100);
    }
}

} // namespace
