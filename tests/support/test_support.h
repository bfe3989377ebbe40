#pragma once
// Helpers shared by the tests: an output folder for screenshots and files.
#include <string>

namespace test_support {

// Folder for files a test leaves behind (screenshots, WAVs); made on first use.
std::string output_dir();

} // namespace test_support
