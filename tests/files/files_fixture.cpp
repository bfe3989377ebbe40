// The files tests' fixture: catching presenter, fresh analysis state, ffmpeg-made files, runs of
// the command-line tool.
#include "tests/files/files_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/failure_report.h"
#include "engine/analysis_state.h"
#include "tests/support/test_support.h"

namespace {
// Gives the tests a known starting state and gathers failure reports. SetUp installs this function
// as the presenter; it reads code and line out of the message text and appends them to the single
// list behind caught_failures(). TearDown takes the presenter out again. Made files and captured
// error output go under files_dir().
void catch_failure(const std::string& message) {
    unsigned code = 0;
    int line = 0;
    // The line number follows the last colon, as in "(sorvana.cpp:2838)"; reading stops at the
    // bracket. A part that does not match stays 0.
    const size_t colon = message.rfind(':');
    std::sscanf(message.c_str(), "code : %x", &code);
    if (colon != std::string::npos) std::sscanf(message.c_str() + colon + 1, "%d", &line);
    caught_failures().push_back({code, line, message});
}
} // namespace

std::vector<CaughtFailure>& caught_failures() {
    static std::vector<CaughtFailure> failures;
    return failures;
}

void reset_recording() {
    analysis_free_recording();
    analysis_open_recording();
}

void FilesTest::SetUp() {
    failure_presenter = catch_failure;
    caught_failures().clear();
    analysis_reset(DECODE_RATE);
    analysis_open_recording();
}

void FilesTest::TearDown() {
    failure_presenter = nullptr;
}

std::string files_dir() {
    const std::filesystem::path dir = std::filesystem::path(test_support::output_dir()) / "files";
    std::filesystem::create_directories(dir);
    return dir.string();
}

void ffmpeg_make(const std::string& args, const std::string& out) {
    const std::string command = "ffmpeg -nostdin -v error -y " + args + " '" + out + "'";
    // ASSERT_EQ leaves only this function, so the caller carries on with its test marked as
    // failed.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CliRun run_cli(const std::string& program, const std::string& args) {
    // The pipe carries standard output only, so errors go to a file, named by process to keep
    // parallel runs apart.
    const std::string err_path = files_dir() + "/cli_stderr_" + std::to_string(::getpid()) + ".txt";
    const std::string command = "'" + program + "' " + args + " 2>'" + err_path + "'";
    CliRun run{-1, {}, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    // Waits for the program to end, so its error file is complete when read below.
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = read_bytes(err_path);
    return run;
}
