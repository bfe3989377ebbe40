#pragma once
// Shared by the files tests: a catcher of failure reports, a fresh 44100 Hz analysis state,
// test files made with the ffmpeg command-line tool, small file helpers and runs of a
// command-line program.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct CaughtFailure {
    uint32_t code;
    int32_t line;
    std::string message;
};

// Failures reported since the last reset (the presenter parses code and line from the message).
std::vector<CaughtFailure>& caught_failures();

// Installs the catching presenter, sets the analysis state up for 44100 Hz with an empty
// recording of the initial 1 MiB, and clears the caught failures.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// A folder of its own for the files of one test binary.
std::string files_dir();
// Runs ffmpeg with the given arguments (output file last); fails the test when it fails.
void ffmpeg_make(const std::string& args, const std::string& out);
// A file of the given bytes.
void write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);
// Resets the recording to 1 MiB and empties it, as at program start.
void reset_recording();

// One run of a command-line program: exit code (-1 when it did not exit), both outputs.
struct CliRun {
    int exit_code;
    std::string out, err;
};
// Runs program with args (a shell word list) to its end.
CliRun run_cli(const std::string& program, const std::string& args);
