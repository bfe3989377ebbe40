// WAV writer: header bytes, file sizes, the declared rate, every failing write with its site and
// the old file kept, the modes of new and replaced files, and symbolic links written through.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>

#include "engine/analysis_state.h"
#include "files/wav_writer.h"
#include "tests/files/files_fixture.h"

namespace {

class WavWriterTest : public FilesTest {};

uint32_t u32_at(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | static_cast<uint8_t>(b[at + k]);
    return v;
}
uint16_t u16_at(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}

// n samples (at most the initial 1 MiB) in the recording.
void fill_recording(uint32_t n) {
    ASSERT_LE(2 * n, analysis.recording_capacity.load());
    for (uint32_t k = 0; k < n; ++k)
        analysis.recording[k] = static_cast<int16_t>(k * 37 - 20000);
    analysis.recorded_len.store(n);
}

TEST_F(WavWriterTest, HeaderFieldsAndFileSizesFollowTheSampleCount) {
    struct Case {
        uint32_t samples;
        uint32_t riff_size, data_size, file_size;
    };
    for (const Case c : {Case{0, 36, 0, 44}, Case{441000, 882036, 882000, 882044}}) {
        SCOPED_TRACE(c.samples);
        fill_recording(c.samples);
        const std::string path = files_dir() + "/header.wav";
        ASSERT_TRUE(save_recording_to(path));
        const std::string b = read_bytes(path);
        ASSERT_EQ(b.size(), c.file_size);
        EXPECT_EQ(b.substr(0, 4), "RIFF");
        EXPECT_EQ(u32_at(b, 4), c.riff_size);
        EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32_at(b, 16), 16u);
        EXPECT_EQ(u16_at(b, 20), 1);
        EXPECT_EQ(u16_at(b, 22), 1);
        EXPECT_EQ(u32_at(b, 24), 44100u);
        EXPECT_EQ(u32_at(b, 28), 88200u);
        EXPECT_EQ(u16_at(b, 32), 2);
        EXPECT_EQ(u16_at(b, 34), 16);
        EXPECT_EQ(b.substr(36, 4), "data");
        EXPECT_EQ(u32_at(b, 40), c.data_size);
        EXPECT_EQ(std::memcmp(b.data() + 44, analysis.recording, c.data_size), 0);
    }
    EXPECT_TRUE(caught_failures().empty());
}

TEST_F(WavWriterTest, DeclaresTheRateTheSamplesWereTakenAt) {
    analysis_setup(48000);
    fill_recording(480);
    const std::string path = files_dir() + "/rate48.wav";
    ASSERT_TRUE(save_recording_to(path));
    const std::string b = read_bytes(path);
    EXPECT_EQ(u32_at(b, 24), 48000u);
    EXPECT_EQ(u32_at(b, 28), 96000u);
    EXPECT_EQ(b.size(), 44u + 960u);
}

TEST_F(WavWriterTest, ReplacesAnExistingLongerFile) {
    const std::string path = files_dir() + "/replace.wav";
    write_bytes(path, std::string(5000, 'x'));
    fill_recording(10);
    ASSERT_TRUE(save_recording_to(path));
    EXPECT_EQ(read_bytes(path).size(), 64u);
}

TEST_F(WavWriterTest, UncreatableFileIsReportedWithTheCreateSite) {
    fill_recording(10);
    for (const std::string& path : {files_dir() + "/no/such/folder/x.wav", files_dir()}) {
        caught_failures().clear();
        EXPECT_FALSE(save_recording_to(path));
        ASSERT_EQ(caught_failures().size(), 1u) << path;
        EXPECT_EQ(caught_failures()[0].line, SITE_WAV_CREATE);
        EXPECT_NE(caught_failures()[0].code, 0u);
        const std::string name = path.substr(path.find_last_of('/') + 1);
        EXPECT_NE(caught_failures()[0].message.find(
                      std::string(std::strerror(int(caught_failures()[0].code))) + ": " + name +
                      "(sorvana.cpp:"),
                  std::string::npos)
            << caught_failures()[0].message;
    }
}

// /proc holds its files but takes no new one: the report names that cause, not the missing
// temporary file's "No such file or directory" as if the target were missing.
TEST_F(WavWriterTest, AFolderThatTakesNoNewFileIsNamedAsTheCause) {
    if (::geteuid() != 0) GTEST_SKIP() << "only a privileged user may write /proc/version";
    fill_recording(10);
    const std::string before = read_bytes("/proc/version");
    caught_failures().clear();
    EXPECT_FALSE(save_recording_to("/proc/version"));
    ASSERT_EQ(caught_failures().size(), 1u);
    EXPECT_EQ(caught_failures()[0].line, SITE_WAV_CREATE);
    EXPECT_NE(caught_failures()[0].message.find("The replacement file cannot be made in /proc ("),
              std::string::npos)
        << caught_failures()[0].message;
    EXPECT_EQ(read_bytes("/proc/version"), before);
}

TEST_F(WavWriterTest, FullDeviceFailsAtTheFirstWrite) {
    fill_recording(10);
    EXPECT_FALSE(save_recording_to("/dev/full"));
    ASSERT_EQ(caught_failures().size(), 1u);
    EXPECT_EQ(caught_failures()[0].line, SITE_WAV_RIFF);
    EXPECT_EQ(caught_failures()[0].code, uint32_t(ENOSPC));
}

// A fresh folder of its own below the test files, by its absolute path.
std::string fresh_dir(const std::string& name) {
    const std::string dir = std::filesystem::absolute(files_dir() + "/" + name).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The names in a folder (the temporary file of a save must not stay behind).
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A file-size limit makes the write that crosses it fail: the save reports that write's site
// and the file that was there before stays as it was, with nothing beside it.
TEST_F(WavWriterTest, EachFailingWriteHasItsSiteAndLeavesTheOldFile) {
    struct Case {
        rlim_t limit;
        int32_t site;
    };
    const Case cases[] = {
        {0, SITE_WAV_RIFF},     {12, SITE_WAV_FORMAT},   {36, SITE_WAV_DATA_HEAD},
        {44, SITE_WAV_SAMPLES}, {100, SITE_WAV_SAMPLES}, // cut inside the samples
    };
    fill_recording(1000);
    const std::string dir = fresh_dir("limited");
    const std::string path = dir + "/take.wav";
    const std::string previous = "the previous take";
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (const bool old_file : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.limit << (old_file ? " over a file" : " new"));
            std::filesystem::remove(path);
            if (old_file) write_bytes(path, previous);
            caught_failures().clear();
            rlimit limited = saved;
            limited.rlim_cur = c.limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
            const bool ok = save_recording_to(path);
            setrlimit(RLIMIT_FSIZE, &saved);
            EXPECT_FALSE(ok);
            ASSERT_EQ(caught_failures().size(), 1u);
            EXPECT_EQ(caught_failures()[0].line, c.site);
            EXPECT_EQ(caught_failures()[0].code, uint32_t(EFBIG));
            if (old_file) {
                EXPECT_EQ(read_bytes(path), previous);
                EXPECT_EQ(names_in(dir), std::set<std::string>{"take.wav"});
            } else {
                EXPECT_TRUE(names_in(dir).empty());
            }
        }
    }
    std::signal(SIGXFSZ, SIG_DFL);
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A new file gets the mode of any new file; a replaced one keeps the old file's mode.
TEST_F(WavWriterTest, ANewFileHasTheUsualModeAndAReplacedOneKeepsItsOwn) {
    fill_recording(10);
    const std::string dir = fresh_dir("modes");
    const mode_t saved_mask = ::umask(027);
    EXPECT_TRUE(save_recording_to(dir + "/new.wav"));
    ::umask(saved_mask);
    EXPECT_EQ(mode_of(dir + "/new.wav"), 0640u);

    const std::string old = dir + "/old.wav";
    write_bytes(old, "old");
    ASSERT_EQ(::chmod(old.c_str(), 0604), 0);
    EXPECT_TRUE(save_recording_to(old));
    EXPECT_EQ(mode_of(old), 0604u);
    EXPECT_EQ(read_bytes(old).size(), 64u);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"new.wav", "old.wav"}));
}

// A symbolic link is written through (the link stays, the file it names is replaced), as a
// file saved through the link in place would be; a link that leads nowhere creates its file.
TEST_F(WavWriterTest, SymbolicLinksAreWrittenThrough) {
    fill_recording(10);
    const std::string dir = fresh_dir("links");
    std::filesystem::create_directories(dir + "/takes");
    std::filesystem::create_directories(dir + "/links");
    write_bytes(dir + "/takes/real.wav", "the previous take");
    std::filesystem::create_symlink("../takes/real.wav", dir + "/links/relative.wav");
    std::filesystem::create_symlink(dir + "/links/relative.wav", dir + "/absolute_chain.wav");
    std::filesystem::create_symlink("takes/later.wav", dir + "/dangling.wav");

    for (const char* name : {"links/relative.wav", "absolute_chain.wav"}) {
        SCOPED_TRACE(name);
        write_bytes(dir + "/takes/real.wav", "the previous take");
        ASSERT_TRUE(save_recording_to(dir + "/" + name));
        EXPECT_TRUE(std::filesystem::is_symlink(dir + "/" + name));
        EXPECT_EQ(read_bytes(dir + "/takes/real.wav").size(), 64u);
    }
    ASSERT_TRUE(save_recording_to(dir + "/dangling.wav"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/dangling.wav"));
    EXPECT_EQ(read_bytes(dir + "/takes/later.wav").size(), 64u);
    EXPECT_EQ(names_in(dir + "/takes"), (std::set<std::string>{"later.wav", "real.wav"}));

    // Links that lead round in a circle are refused at the create step.
    std::filesystem::create_symlink("loop_b.wav", dir + "/loop_a.wav");
    std::filesystem::create_symlink("loop_a.wav", dir + "/loop_b.wav");
    caught_failures().clear();
    EXPECT_FALSE(save_recording_to(dir + "/loop_a.wav"));
    ASSERT_EQ(caught_failures().size(), 1u);
    EXPECT_EQ(caught_failures()[0].line, SITE_WAV_CREATE);
    EXPECT_EQ(caught_failures()[0].code, uint32_t(ELOOP));
}

TEST_F(WavWriterTest, SavingNeverChangesTheAnalysisState) {
    fill_recording(441);
    const uint32_t len = analysis.recorded_len.load(), cap = analysis.recording_capacity.load();
    EXPECT_FALSE(save_recording_to("/dev/full"));
    EXPECT_EQ(analysis.recorded_len.load(), len);
    EXPECT_EQ(analysis.recording_capacity.load(), cap);
}

} // namespace
