#include "tests/support/test_support.h"

#include <cstdlib>
#include <filesystem>

namespace test_support {

std::string output_dir() {
    const char* env = std::getenv("SORVANA_TEST_OUT");
    std::filesystem::path dir = env && *env ? env : "test-output";
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace test_support
