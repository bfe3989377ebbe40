#include "tests/support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace test_support {

std::string output_dir() {
    const char* env = std::getenv("SORVANA_TEST_OUT");
    std::filesystem::path dir = env && *env ? env : "test-output";
    std::filesystem::create_directories(dir);
    return dir.string();
}

long rss_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

} // namespace test_support
