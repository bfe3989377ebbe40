/*
 * Gives tests a folder for their output, a bounded poll for conditions and a reading of their own
 * resident memory.
 */
#include "tests/support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace test_support {

std::string output_dir() {
    const char* env = std::getenv("SORVANA_TEST_OUT");
    // An empty variable counts as unset; the fallback is relative to the working directory.
    std::filesystem::path dir = env && *env ? env : "test-output";
    std::filesystem::create_directories(dir);
    return dir.string();
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
                const std::function<void()>& between) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        // Asks once more at the deadline, so a condition that became true during the last pause
        // still counts.
        if (std::chrono::steady_clock::now() >= end) return cond();
        if (between)
            between();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

long rss_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

} // namespace test_support
