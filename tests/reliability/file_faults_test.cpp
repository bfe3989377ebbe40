// Files under faults: saving to a read-only file system or folder, to a full one and over
// existing files (the report names the failing step, the recording stays as it was, the old file
// stays whole and no temporary file is left), and decoding a crafted file whose frames expand
// enormously (memory stays bounded).
#include "engine/analysis_state.h"
#include "files/audio_decoder.h"
#include "files/wav_writer.h"
#include "tests/files/files_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A tmpfs of its own (size in bytes, read-only or not); skipped when mounting is not allowed.
class Mount {
  public:
    bool make(size_t size, bool read_only) {
        dir_ = files_dir() + "/mnt-" + std::to_string(::getpid()) + "-" + std::to_string(++count_);
        fs::create_directories(dir_);
        const std::string options = "size=" + std::to_string(size);
        const unsigned long flags = read_only ? MS_RDONLY : 0;
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", flags, options.c_str()) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        mounted_ = true;
        return true;
    }
    // Remounts read-only (keeping what was written before).
    bool remount_read_only() {
        return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~Mount() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove(dir_, ignored);
    }
    const std::string& dir() const { return dir_; }
    const std::string& error() const { return error_; }

  private:
    static inline int count_ = 0;
    std::string dir_, error_;
    bool mounted_ = false;
};

// A recording of n samples with a recognisable pattern, analysed as a file import leaves it.
void make_recording(uint32_t n) {
    AnalysisState& a = analysis;
    while (a.recording_capacity.load() / 2 < n) {
        const uint32_t grown = a.recording_capacity.load() + RECORDING_STEP;
        a.recording = static_cast<int16_t*>(std::realloc(a.recording, grown));
        a.recording_capacity.store(grown);
    }
    for (uint32_t k = 0; k < n; ++k)
        a.recording[k] = static_cast<int16_t>(k * 7919u);
    analysis_scan_recording(n);
}

struct Snapshot {
    uint32_t len, hops, capacity;
    std::vector<int16_t> samples;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    const AnalysisState& a = analysis;
    const uint32_t len = a.recorded_len.load();
    return {len, a.hop_index.load(), a.recording_capacity.load(),
            std::vector<int16_t>(a.recording, a.recording + len)};
}

class SaveFaults : public FilesTest {};

TEST_F(SaveFaults, ReadOnlyFileSystemFailsAtCreateAndKeepsTheOldFile) {
    Mount m;
    if (!m.make(1 << 20, false)) GTEST_SKIP() << "mount not permitted: " << m.error();
    const std::string old_file = m.dir() + "/take.wav";
    write_bytes(old_file, "the previous take");
    ASSERT_TRUE(m.remount_read_only());
    make_recording(44100);
    const Snapshot before = snapshot();

    for (const std::string& path : {m.dir() + "/new.wav", old_file}) {
        caught_failures().clear();
        EXPECT_FALSE(save_recording_to(path)) << path;
        ASSERT_EQ(caught_failures().size(), 1u) << path;
        EXPECT_EQ(caught_failures()[0].line, SITE_WAV_CREATE);
        EXPECT_EQ(caught_failures()[0].code, static_cast<uint32_t>(EROFS));
        EXPECT_NE(caught_failures()[0].message.find(std::strerror(EROFS)), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(m.dir() + "/new.wav"));
    EXPECT_EQ(read_bytes(old_file), "the previous take");
    EXPECT_TRUE(snapshot() == before);
}

// The names in a folder: a failed save leaves no temporary file behind.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Which write fails depends on how much room is left: none at all fails the first header piece,
// a little room fails the samples. Either way the file that was there stays whole (a new name
// stays absent), nothing else is left in the folder, and once there is room the save succeeds.
TEST_F(SaveFaults, FullDiskReportsTheFailingWriteAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        bool fill_up;  // another file takes all the room left before the save
        bool old_file; // a previous take is at the path
        int32_t site;  // the write that fails
    };
    const Case cases[] = {
        {"no room, over a file", true, true, SITE_WAV_RIFF},
        {"no room, new file", true, false, SITE_WAV_RIFF},
        {"a little room, over a file", false, true, SITE_WAV_SAMPLES},
        {"a little room, new file", false, false, SITE_WAV_SAMPLES},
    };
    const std::string previous(20000, '\x5A'); // a previous take of 20 kB
    make_recording(441000);                    // 10 s: 882044 bytes, far above the room
    const Snapshot before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mount m;
        if (!m.make(64 * 1024, false)) GTEST_SKIP() << "mount not permitted: " << m.error();
        const std::string path = m.dir() + "/take.wav";
        std::set<std::string> names;
        if (c.old_file) {
            write_bytes(path, previous);
            names.insert("take.wav");
        }
        if (c.fill_up) {
            std::ofstream filler(m.dir() + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            for (int k = 0; k < 16 && filler; ++k)
                filler << block;
            names.insert("filler");
        }
        caught_failures().clear();
        EXPECT_FALSE(save_recording_to(path));
        ASSERT_EQ(caught_failures().size(), 1u);
        EXPECT_EQ(caught_failures()[0].line, c.site);
        EXPECT_EQ(caught_failures()[0].code, static_cast<uint32_t>(ENOSPC));
        EXPECT_EQ(names_in(m.dir()), names);
        if (c.old_file) {
            EXPECT_EQ(read_bytes(path), previous);
        }
        EXPECT_TRUE(snapshot() == before);

        // Room made: a shorter take saves over the same name.
        fs::remove(m.dir() + "/filler");
        AnalysisState& a = analysis;
        const uint32_t full_len = a.recorded_len.load();
        a.recorded_len.store(1000);
        caught_failures().clear();
        EXPECT_TRUE(save_recording_to(path));
        EXPECT_TRUE(caught_failures().empty());
        EXPECT_EQ(read_bytes(path).size(), 44u + 2000u);
        EXPECT_EQ(names_in(m.dir()), std::set<std::string>{"take.wav"});
        a.recorded_len.store(full_len);
    }
}

// The take a user opened, saved over itself on a nearly full disk: a 60 s MP3 on a 2 MiB file
// system, whose WAV would take 5 MiB. The save fails and the MP3 still opens as before.
TEST_F(SaveFaults, FileSavedOverItselfOnAFullDiskStaysWhole) {
    Mount m;
    if (!m.make(2 << 20, false)) GTEST_SKIP() << "mount not permitted: " << m.error();
    const std::string song = m.dir() + "/song.mp3";
    ffmpeg_make("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -c:a libmp3lame "
                "-b:a 128k",
                song);
    const std::string original = read_bytes(song);
    const uint32_t decoded = decode_audio_file(song);
    ASSERT_GT(decoded, 2u * 44100 * 59);
    analysis_scan_recording(decoded / 2);
    caught_failures().clear();
    EXPECT_FALSE(save_recording_to(song));
    ASSERT_EQ(caught_failures().size(), 1u);
    EXPECT_EQ(caught_failures()[0].line, SITE_WAV_SAMPLES);
    EXPECT_EQ(caught_failures()[0].code, static_cast<uint32_t>(ENOSPC));
    EXPECT_TRUE(read_bytes(song) == original) << "the MP3 was changed";
    EXPECT_EQ(names_in(m.dir()), std::set<std::string>{"song.mp3"});
    caught_failures().clear();
    EXPECT_EQ(decode_audio_file(song), decoded);
    EXPECT_TRUE(caught_failures().empty());
}

// A folder the saving user may not write into, or a file there that the user may not write:
// the save fails at the create step and the file stays (a writable file in a closed folder is
// not truncated in place, a read-only file in an open folder is not renamed over). Root may
// write anywhere, so as root each save runs in a child process as an unprivileged user.
TEST_F(SaveFaults, ClosedFolderOrReadOnlyFileFailsAtCreateAndKeepsTheFile) {
    struct Case {
        const char* name;
        mode_t folder_mode, file_mode;
    };
    const Case cases[] = {
        {"read-only folder", 0555, 0666},
        {"read-only file", 0777, 0444},
    };
    make_recording(44100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = fs::absolute(files_dir() + "/closed").string();
        if (fs::exists(dir)) ::chmod(dir.c_str(), 0755);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string old_file = dir + "/take.wav";
        write_bytes(old_file, "the previous take");
        ASSERT_EQ(::chmod(old_file.c_str(), c.file_mode), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.folder_mode), 0);

        const uid_t nobody = 65534;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(10);
            if (::access(old_file.c_str(), R_OK) != 0) ::_exit(11); // the folders above are closed
            caught_failures().clear();
            const bool ok = save_recording_to(old_file);
            const bool reported = caught_failures().size() == 1 &&
                                  caught_failures()[0].line == SITE_WAV_CREATE &&
                                  caught_failures()[0].code == static_cast<uint32_t>(EACCES);
            ::_exit(ok ? 1 : reported ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::chmod(dir.c_str(), 0755);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "cannot become an unprivileged user";
        if (WEXITSTATUS(status) == 11) GTEST_SKIP() << "the test folder is closed to that user";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save succeeded, 2: not one EACCES at create";
        EXPECT_TRUE(read_bytes(old_file) == "the previous take") << "the file was replaced";
        EXPECT_EQ(names_in(dir), std::set<std::string>{"take.wav"});
    }
}

TEST_F(SaveFaults, ExistingFileIsReplacedWholeAndAFolderIsRefused) {
    const std::string path = files_dir() + "/overwrite.wav";
    write_bytes(path, std::string(300000, '\xAA')); // longer than the new file
    make_recording(1000);
    const Snapshot before = snapshot();
    ASSERT_TRUE(save_recording_to(path));
    EXPECT_TRUE(caught_failures().empty());
    const std::string written = read_bytes(path);
    ASSERT_EQ(written.size(), 44u + 2000u);
    EXPECT_EQ(std::memcmp(written.data() + 44, before.samples.data(), 2000), 0);

    const std::string folder = files_dir() + "/a-folder.wav";
    fs::create_directories(folder);
    EXPECT_FALSE(save_recording_to(folder));
    ASSERT_EQ(caught_failures().size(), 1u);
    EXPECT_EQ(caught_failures()[0].line, SITE_WAV_CREATE);
    EXPECT_EQ(caught_failures()[0].code, static_cast<uint32_t>(EISDIR));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(snapshot() == before);
}

// Peak resident memory in KiB since the last reset_peak (false when the system cannot say).
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// A WAV file at 1 Hz: every frame of 2048 samples stands for 90 million output samples. The
// decode must fill the recording up to its limit without holding a frame's whole expansion.
TEST_F(SaveFaults, LowRateFileDecodesToTheLimitInBoundedMemory) {
    const uint32_t samples = 8192;
    const WavHeader h = wav_header(samples, 1);
    std::string wav(h.begin(), h.end());
    for (uint32_t k = 0; k < samples; ++k) {
        const int16_t v = (k % 2) ? 12000 : -12000;
        wav.append(reinterpret_cast<const char*>(&v), 2);
    }
    const std::string path = files_dir() + "/one-hertz.wav";
    write_bytes(path, wav);

    if (!reset_peak()) GTEST_SKIP() << "peak memory cannot be reset here";
    const long base = status_kib("VmRSS:");
    const uint32_t limit = 4 * RECORDING_STEP;
    const uint32_t bytes = decode_audio_file(path, limit);
    const long peak = status_kib("VmHWM:");
    ASSERT_GT(base, 0);
    EXPECT_EQ(bytes, limit);
    ASSERT_EQ(caught_failures().size(), 1u);
    EXPECT_EQ(caught_failures()[0].line, SITE_RECORDING_GROWTH);
    // The recording's own growth is 3 MiB; a frame held whole would be 180 MB.
    EXPECT_LT(peak - base, 64 * 1024) << "KiB above the start of the decode";
}

} // namespace
