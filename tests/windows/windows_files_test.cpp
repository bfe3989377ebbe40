// File handling that differs on Windows: the WAV file is written in binary mode (text mode
// would turn each 0x0A byte into 0x0D 0x0A), names outside the ANSI code page work, the
// decoder's check tells folders and devices from files, and a rename replaces an existing file.
#include "audio/failure_report.h"
#include "engine/analysis_state.h"
#include "files/native_file.h"
#include "files/wav_writer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Messages caught while a test of the WindowsFiles fixture runs; SetUp empties it, so a message
// from one test cannot fail the next.
std::vector<std::string> reports;
void catch_report(const std::string& message) {
    reports.push_back(message);
}

std::string files_dir() {
    const std::string dir = test_support::output_dir() + "/windows-files";
    std::filesystem::create_directories(dir);
    return dir;
}
// The temporary stream is closed at the end of the statement, so the whole file is on disk when
// the call returns. An existing file is truncated first, which lets the tests run again in the
// same folder.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
// Takes the path as UTF-8 and reads in binary mode, so a CR added on writing stays visible. A file
// that cannot be opened gives an empty string, which the size and content checks then refuse.
std::string read_bytes(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class WindowsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        reports.clear();
        failure_presenter = catch_report;
    }
    // Unhooks catch_report, so that tests outside the fixture do not add to reports.
    void TearDown() override { failure_presenter = nullptr; }
};

TEST_F(WindowsFiles, WavBytesAreWrittenAsTheyAre) {
    // Every sample 0x0A0A, and the rate 2570 (0x0A0A) puts 0x0A bytes into the header too.
    analysis_setup(2570);
    analysis_open_recording();
    const uint32_t n = 1000;
    for (uint32_t k = 0; k < n; ++k)
        analysis.recording[k] = 0x0A0A;
    analysis.recorded_len.store(n);
    const std::string path = files_dir() + "/newlines.wav";
    ASSERT_TRUE(save_recording_to(path));
    const std::string b = read_bytes(path);
    // A 44-byte header and 2 bytes a sample make 2044 bytes. With a CR before each 0x0A the 2000
    // data bytes alone would grow to 4000.
    ASSERT_EQ(b.size(), 44u + 2 * n);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // Byte 24 is the low byte of the header's sample rate, stored low byte first: 2570 = 10 x 256
    // + 10.
    EXPECT_EQ(static_cast<uint8_t>(b[24]), 0x0A);
    EXPECT_EQ(b.find('\r'), std::string::npos);
    EXPECT_TRUE(reports.empty());
}

TEST_F(WindowsFiles, WavNameOutsideTheCodePageIsWrittenUnderThatName) {
    analysis_setup(44100);
    // No samples are needed to test the name: the file is then the bare header, the 44 bytes
    // checked below.
    analysis.recorded_len.store(0);
    const std::string name =
        "\xE9\x8C\xB2\xE9\x9F\xB3 \xD0\xB7\xD0\xB0\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C.wav";
    const std::filesystem::path dir(files_dir());
    // The name goes in as UTF-8 and is looked up through u8path. A save that read the bytes in the
    // ANSI code page would create a file under another name, and the check for existence would
    // fail.
    ASSERT_TRUE(save_recording_to(files_dir() + "/" + name));
    EXPECT_TRUE(std::filesystem::exists(dir / std::filesystem::u8path(name)));
    EXPECT_EQ(std::filesystem::file_size(dir / std::filesystem::u8path(name)), 44u);
}

TEST(WindowsNativeFile, CheckTellsFilesFromFoldersDevicesAndMissingNames) {
    const std::string dir = files_dir();
    write_bytes(dir + "/plain.bin", "abc");
    struct Case {
        std::string path;
        int error;
    };
    // The folder case relies on files_dir having created dir, and the missing name must not be
    // written by any test here.
    for (const Case& c : {Case{dir + "/plain.bin", 0}, Case{dir, EISDIR}, Case{"NUL", EINVAL},
                          Case{dir + "/missing.wav", ENOENT}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(native_check_regular_file(c.path), c.error);
    }
}

TEST(WindowsNativeFile, RenameReplacesAnExistingFile) {
    const std::filesystem::path dir(files_dir());
    write_bytes((dir / "new.tmp").string(), "new");
    write_bytes((dir / "old.wav").string(), "old contents");
    std::error_code error;
    // The overload with an error code does not throw when the rename fails, so the failure shows
    // as a test result with its message. The old contents are longer than the new, so leftovers of
    // the old file would show in the comparison.
    std::filesystem::rename(dir / "new.tmp", dir / "old.wav", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(read_bytes((dir / "old.wav").string()), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.tmp"));
}

} // namespace
