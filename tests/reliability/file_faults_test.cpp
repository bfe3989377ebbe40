// Files under faults: saving to a read-only file system, to a full one and over existing files
// (the report names the failing write, the recording stays as it was, a partial file stays as
// written), and decoding a crafted file whose frames expand enormously (memory stays bounded).
#include "engine/analysis_state.h"
#include "files/audio_decoder.h"
#include "files/wav_writer.h"
#include "tests/files/files_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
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

// Which write fails depends on how much room is left: none at all fails the first header
// piece (an empty file stays), a little room fails the samples (the header and what fitted stay).
TEST_F(SaveFaults, FullDiskReportsTheFailingWriteAndLeavesThePartialFile) {
    struct Case {
        const char* name;
        size_t fill;     // bytes taken by another file before the save
        int32_t site;    // the write that fails
        bool empty_file; // what remains
    };
    const Case cases[] = {
        {"no room", 64 * 1024, SITE_WAV_RIFF, true},
        {"a little room", 0, SITE_WAV_SAMPLES, false},
    };
    make_recording(441000); // 10 s
    const Snapshot before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mount m;
        if (!m.make(64 * 1024, false)) GTEST_SKIP() << "mount not permitted: " << m.error();
        if (c.fill) {
            std::ofstream filler(m.dir() + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            for (size_t k = 0; k < c.fill / block.size() && filler; ++k)
                filler << block;
        }
        caught_failures().clear();
        const std::string path = m.dir() + "/take.wav";
        EXPECT_FALSE(save_recording_to(path));
        ASSERT_EQ(caught_failures().size(), 1u);
        EXPECT_EQ(caught_failures()[0].line, c.site);
        EXPECT_EQ(caught_failures()[0].code, static_cast<uint32_t>(ENOSPC));
        ASSERT_TRUE(fs::exists(path));
        const std::string written = read_bytes(path);
        if (c.empty_file) {
            EXPECT_TRUE(written.empty());
        } else {
            ASSERT_GT(written.size(), 44u);
            EXPECT_LT(written.size(), 44u + 882000u);
            const WavHeader h = wav_header(441000, 44100);
            EXPECT_EQ(written.substr(0, 44), std::string(h.begin(), h.end()));
            // What reached the disk are the first samples, unchanged.
            const size_t whole = (written.size() - 44) / 2;
            EXPECT_EQ(std::memcmp(written.data() + 44, before.samples.data(), whole * 2), 0);
        }
        EXPECT_TRUE(snapshot() == before);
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
