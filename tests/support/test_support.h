#pragma once
// Helpers shared by the tests: an output folder for screenshots and files.
#include <chrono>
#include <functional>
#include <string>

namespace test_support {

// Folder for files a test leaves behind (screenshots, WAVs); made on first use.
std::string output_dir();

// Polls cond until it holds or timeout has passed; cond's last value. Between two polls it runs
// between (a Qt test pumps its events there) or, without one, sleeps 5 ms.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
                const std::function<void()>& between = {});

// Resident memory of this process in KiB (-1 when unknown).
long rss_kib();

// The address sanitizer keeps freed blocks (every recording growth step) in quarantine, so
// resident memory says nothing there; its leak check covers that build instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool RSS_MEANINGFUL = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool RSS_MEANINGFUL = false;
#else
constexpr bool RSS_MEANINGFUL = true;
#endif
#else
constexpr bool RSS_MEANINGFUL = true;
#endif

} // namespace test_support
